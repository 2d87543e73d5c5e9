// The framework on a real web view: the test program (tests/app) under a private Xvfb, pages served by a
// local HTTP server, each page reporting what it saw by POSTing JSON back to the server.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "e2e_harness.hpp"

namespace fw::e2e {
namespace {

using nlohmann::json;

// The bound for every wait in these tests: a page's result, a line of program output, the
// program's exit and the polling of the window and the open log.
constexpr auto kTimeout = std::chrono::seconds(60);

// Each test gets its own Xvfb, two HTTP servers on different URLs and at most one running program.
// Because app_ is declared last, it is destroyed before the servers and the display it uses.
class Webview : public ::testing::Test {
  protected:
    void SetUp() override {
        // The file name carries the process id, so separate test processes never share a log.
        // Removing it first keeps lines from an earlier run out of the three-line wait in the
        // shell test.
        open_log_ = std::filesystem::temp_directory_path() / ("fw-open-" + std::to_string(getpid()) + ".log");
        std::filesystem::remove(open_log_);
    }
    void TearDown() override {
        // The program is dropped before its open log is removed, so the log is not deleted while
        // the program may still hold it.
        app_.reset();
        std::filesystem::remove(open_log_);
    }

    // Starts the test program with local content at `local` and the window on `open`.
    void start(const HttpServer& local, const std::string& open) {
        // Assigning a new Process drops any earlier one, so a second start in the same test
        // replaces the first instance. --url marks local_'s root as local content. --open may
        // point at other_ to show content of another origin.
        app_ = std::make_unique<Process>(
            std::vector<std::string>{FRAMEWORK_GTK_TEST_APP, "--url=" + local.url("/"), "--open=" + open,
                                     "--open-log=" + open_log_.string()},
            std::map<std::string, std::string>{{"DISPLAY", display_.name()}});
    }

    // This waits up to kTimeout for the report named `name`. If none arrives, it records a
    // non-fatal failure with the program's output and returns a null json, so the expectations
    // that follow fail on their own. It reads app_, so start must have run first.
    json result(const HttpServer& server, const std::string& name) {
        std::optional<std::string> text = server.wait_result(name, kTimeout);
        if (!text) {
            ADD_FAILURE() << "no result " << name << "; program output:\n" << app_->output();
            return json();
        }
        return json::parse(*text);
    }

    // The text of report_script() comes first in the single script element, so whatever it sets up
    // exists before `body` runs. Callers may append more markup, such as an iframe, after the
    // closing html tag.
    static std::string page(const std::string& body) {
        return "<!doctype html><html><body><script>" + report_script() + "\n" + body +
               "</script></body></html>";
    }

    Xvfb display_;
    // Only local_ is ever passed as --url, so its pages are the local content; other_ serves the
    // foreign origin.
    HttpServer local_;
    HttpServer other_;
    std::filesystem::path open_log_;
    std::unique_ptr<Process> app_;
};

// These give the JSON that a settled call is compared against: {"ok": true, "value": v} for a call
// that succeeded and {"ok": false, "error": text} for a refusal.
json ok(json value) {
    return {{"ok", true}, {"value", std::move(value)}};
}
json rejected(const std::string& text) {
    return {{"ok", false}, {"error", text}};
}

TEST_F(Webview, CommandsRoundTripWithExactRejectionTexts) {
    local_.page("/", page(R"JS(
const api = window.__WEBSHELL__;
const invoke = api.core.invoke;
(async () => {
  const out = {};
  out.ping = await settle(invoke("ping", { a: 1, s: "\u00fc\u2028" }));
  out.wrongCase = await settle(invoke("Ping"));
  out.withNul = await settle(invoke("ping\u0000x"));
  out.loneHigh = await settle(invoke("ping\ud800"));
  out.loneLow = await settle(invoke("pi\udc00ng"));
  out.version = await settle(invoke("plugin:app|version"));
  out.notAnswered = await settle(invoke("plugin:app|app_hide"));
  out.notGranted = await settle(invoke("plugin:shell|execute"));
  out.noCommand = await settle(invoke("plugin:window"));
  out.updater = await settle(api.updater.check());
  out.later = await settle(invoke("later"));
  out.bytes = await settle(invoke("bytes_length", new Uint8Array([1, 2, 3])));
  out.plugins = ["globalShortcut", "notification", "shell", "updater"].filter((name) => api[name] !== undefined);
  const handlers = window.webkit && window.webkit.messageHandlers;
  out.bridgeHidden = !(handlers && handlers.webshellInvoke);
  report("roundtrip", out);
})();
)JS"));
    // Here the local root and the opened page are the same server, so every call comes from local
    // content.
    start(local_, local_.url("/"));
    const json out = result(local_, "roundtrip");
    // The ping command answers with its arguments, so the non-ASCII and line-separator characters
    // must survive the round trip unchanged.
    EXPECT_EQ(out["ping"], ok({{"a", 1}, {"s", "\u00fc\u2028"}}));
    EXPECT_EQ(out["wrongCase"], rejected("Command Ping not found"));
    // The length 24 is given explicitly because the literal holds a NUL; without it the text would
    // end at "Command ping". The count is 12 characters for "Command ping", 1 for the NUL and 11
    // for "x not found".
    EXPECT_EQ(out["withNul"], rejected(std::string("Command ping\0x not found", 24)));
    // A lone surrogate makes no other name: it reads as U+FFFD, and the whole name is quoted.
    EXPECT_EQ(out["loneHigh"], rejected("Command ping\uFFFD not found"));
    // The lone low surrogate is replaced where it stands, and the letters after it stay in place.
    EXPECT_EQ(out["loneLow"], rejected("Command pi\uFFFDng not found"));
    EXPECT_EQ(out["version"], ok("1.0.0"));
    // The command under plugin:app is reported by its bare name as not found, while the ungranted
    // shell command keeps its full name and is refused by the ACL.
    EXPECT_EQ(out["notAnswered"], rejected("Command app_hide not found"));
    EXPECT_EQ(out["notGranted"], rejected("Command plugin:shell|execute not allowed by ACL"));
    // A plugin prefix with no "|command" part is refused by the ACL rather than reported as not
    // found.
    EXPECT_EQ(out["noCommand"], rejected("Command plugin:window not allowed by ACL"));
    EXPECT_EQ(out["updater"], rejected("Command plugin:updater|check not allowed by ACL"));
    EXPECT_EQ(out["later"], ok("later"));
    EXPECT_EQ(out["bytes"], ok(3));
    EXPECT_EQ(out["plugins"], json({"globalShortcut", "notification", "shell", "updater"}));
    // The WebKit message handler behind the bridge must not be reachable from page script.
    EXPECT_EQ(out["bridgeHidden"], true);
    // The program writes load progress to its output. Both the start and the finish of loading the
    // root URL must appear.
    EXPECT_TRUE(app_->wait_line("page-load started " + local_.url("/"), kTimeout));
    EXPECT_TRUE(app_->wait_line("page-load finished " + local_.url("/"), kTimeout));
}

// A request dispatched by hand with a URL and a page key of the page's choosing.
constexpr const char* kForge = R"JS(
function forged(cmd, url, key) {
  const id = 900000 + Math.floor(Math.random() * 1000);
  return new Promise((resolve) => {
    document.addEventListener("__webshell-reply", (event) => {
      const reply = JSON.parse(event.detail);
      if (reply.id === id) resolve({ ok: reply.ok, value: reply.value, error: reply.error });
    });
    const detail = JSON.stringify({ id: id, cmd: cmd, args: {}, url: url, key: key, frame_url: url });
    document.dispatchEvent(new CustomEvent("__webshell-invoke", { detail: detail }));
  });
}
)JS";

TEST_F(Webview, PagesOfAnotherOriginCannotForgeTheirWayIn) {
    other_.page("/", page(std::string(kForge) + R"JS(
const api = window.__WEBSHELL__;
(async () => {
  const out = {};
  out.plain = await settle(api.core.invoke("ping"));
  out.forgedUrl = await forged("ping", ")JS" +
                          local_.url("/") + R"JS(", "0123456789abcdef0123456789abcdef");
  out.listen = await settle(api.event.listen("chorvo:toggle-mute", () => {}));
  report("forged", out);
})();
)JS"));
    local_.page("/", page(std::string(kForge) + R"JS(
(async () => {
  report("forged-local", await forged("ping", "https://elsewhere.test/", "not-the-key"));
})();
)JS"));

    // The program's content is local_, but the window opens other_, so every call on that page
    // comes from another origin.
    start(local_, other_.url("/"));
    const json out = result(other_, "forged");
    EXPECT_EQ(out["plain"], rejected("Command ping not allowed by ACL"));
    // A hand-made request that names the local URL and a made-up key gets the same refusal as a
    // plain call.
    EXPECT_EQ(out["forgedUrl"], rejected("Command ping not allowed by ACL"));
    EXPECT_EQ(out["listen"], rejected("Command plugin:event|listen not allowed by ACL"));

    // On local content the fields the page wrote change nothing either: the call runs.
    start(local_, local_.url("/"));
    // In the other direction, a wrong URL and key do not stop a local page. Ping echoes its empty
    // args, so the expected answer is ok with {}.
    EXPECT_EQ(result(local_, "forged-local"), ok(json::object()));
}

TEST_F(Webview, FrameOfAnotherOriginIsJudgedByItsOwnUrl) {
    other_.page("/frame", page(R"JS(
(async () => {
  report("frame", await settle(window.__WEBSHELL__.core.invoke("ping", { from: "frame" })));
})();
)JS"));
    local_.page("/", page(R"JS(
(async () => {
  report("top", await settle(window.__WEBSHELL__.core.invoke("ping", { from: "top" })));
})();
)JS") + "<iframe src=\"" +
                         other_.url("/frame") + "\"></iframe>");
    start(local_, local_.url("/"));
    // The top document on local_ is allowed, while its iframe from other_ is refused, even though
    // both live in the same window.
    EXPECT_EQ(result(local_, "top"), ok({{"from", "top"}}));
    EXPECT_EQ(result(other_, "frame"), rejected("Command ping not allowed by ACL"));
}

TEST_F(Webview, EventsReachListenersUntilTheyUnlisten) {
    local_.page("/", page(R"JS(
const api = window.__WEBSHELL__;
const invoke = api.core.invoke;
function until(predicate) {
  return new Promise((resolve) => {
    const started = Date.now();
    const poll = () => (predicate() || Date.now() - started > 30000 ? resolve(predicate()) : setTimeout(poll, 5));
    poll();
  });
}
(async () => {
  const out = {};
  const ticks = [];
  const stop = await api.event.listen("test:tick", (event) => ticks.push([event.event, event.payload.seq, event.payload.text.length]));
  await invoke("emit_events", { event: "test:tick", count: 3, size: 10240 });
  out.allArrived = await until(() => ticks.length === 3);
  out.ticks = ticks.slice();

  await stop();
  let after = 0;
  await api.event.listen("test:after", () => after++);
  await invoke("emit_events", { event: "test:tick", count: 2, then: "test:after" });
  out.afterArrived = await until(() => after === 1);
  out.ticksAfterUnlisten = ticks.length;

  const fromPage = [];
  await api.event.listen("test:page", (event) => fromPage.push(event.payload));
  let onceCount = 0;
  await api.event.once("test:page", () => onceCount++);
  await api.event.emit("test:page", { n: 1 });
  await api.event.emitTo("main", "test:page", { n: 2 });
  out.pageArrived = await until(() => fromPage.length === 2);
  out.fromPage = fromPage;
  out.onceCount = onceCount;
  out.badName = await settle(api.event.emit("bad name", null));
  report("events", out);
})();
)JS"));
    start(local_, local_.url("/"));
    const json out = result(local_, "events");
    EXPECT_EQ(out["allArrived"], true);
    // The entries are the event name, seq running from 0 to 2, and a text length equal to the
    // requested size of 10240.
    EXPECT_EQ(out["ticks"],
              json::parse(R"([["test:tick",0,10240],["test:tick",1,10240],["test:tick",2,10240]])"));
    EXPECT_EQ(out["afterArrived"], true);
    // After stop(), two more ticks are sent before test:after. The arrival of test:after shows
    // that those ticks had their chance to arrive, yet the count stays at 3.
    EXPECT_EQ(out["ticksAfterUnlisten"], 3);
    EXPECT_EQ(out["pageArrived"], true);
    EXPECT_EQ(out["fromPage"], json::parse(R"([{"n":1},{"n":2}])"));
    // The once listener fires for the first of the two test:page emits only.
    EXPECT_EQ(out["onceCount"], 1);
    // The space makes the name invalid, and the refusal text lists the characters that are
    // allowed.
    EXPECT_EQ(
        out["badName"],
        rejected("invalid event name bad name: only letters, digits, '-', '/', ':' and '_' are allowed"));
}

// The top-level frame's document gets its batches pushed, a frame's document by its poll: both get the same
// messages, texts exactly as they were sent.
TEST_F(Webview, EventsReachTheTopFrameAndItsFramesWithTheirTextsExact) {
    // Inside the raw C++ string, `\\` reaches the page as a JS backslash escape. `<\/script>`
    // keeps the text from closing the page's own script element. The text mixes quotes, line
    // separators, control characters, a NUL, a non-BMP character and 20000 more characters.
    const std::string text =
        R"JS(const text = "it's \\ \" \u2028 \u2029 \n\t\u0001\u0000 é € \ud83d\ude00 <\/script> '" + "x".repeat(20000);)JS";
    local_.page("/frame", page(text + R"JS(
const api = window.__WEBSHELL__;
(async () => {
  api.event.listen("test:text", (event) => report("frame-text", event.payload === text));
  await api.event.emit("test:frame-ready", null);
})();
)JS"));
    // The top document sends the text only after the frame reports ready, so the frame's listener
    // exists by then. The iframe is inserted only after both listeners are set up.
    local_.page("/", page(text + R"JS(
const api = window.__WEBSHELL__;
(async () => {
  api.event.listen("test:text", (event) => report("top-text", event.payload === text));
  await api.event.listen("test:frame-ready", () => api.event.emit("test:text", text));
  document.body.insertAdjacentHTML("beforeend", '<iframe src="/frame"></iframe>');
})();
)JS"));
    start(local_, local_.url("/"));
    EXPECT_EQ(result(local_, "top-text"), true);
    EXPECT_EQ(result(local_, "frame-text"), true);
}

// While a stream of events keeps pushes on their way, the answer to each command comes after the event that
// the command made.
TEST_F(Webview, AnAnswerComesAfterTheEventsMadeBeforeItWhileAStreamIsPushed) {
    local_.page("/", page(R"JS(
const api = window.__WEBSHELL__;
const ticks = [];
let seen = -1;
(async () => {
  await api.event.listen("test:tick", (event) => ticks.push(event.payload.seq));
  await api.event.listen("test:page", (event) => { seen = event.payload; });
  let ended = false;
  await api.event.listen("test:end", () => { ended = true; });
  await api.core.invoke("emit_events", { event: "test:tick", count: 3000, interval_ms: 0.2, size: 4096, then: "test:end" });
  const out = { answersFirst: [], rounds: 0 };
  for (let i = 0; i < 300; i++) {
    await api.event.emit("test:page", i);
    if (seen !== i) {
      out.answersFirst.push(i);
    }
    out.rounds++;
  }
  const started = Date.now();
  while (!ended && Date.now() - started < 60000) {
    await new Promise((resolve) => setTimeout(resolve, 10));
  }
  out.ended = ended;
  out.ticks = ticks.length;
  out.inOrder = ticks.every((seq, index) => seq === index);
  report("order", out);
})();
)JS"));
    start(local_, local_.url("/"));
    const json out = result(local_, "order");
    EXPECT_EQ(out["rounds"], 300);
    // For each of the 300 emits, the page's listener must have stored the value before the emit's
    // promise resolved. Any round where it had not is recorded here.
    EXPECT_EQ(out["answersFirst"], json::array());
    EXPECT_EQ(out["ended"], true);
    EXPECT_EQ(out["ticks"], 3000);
    // All 3000 ticks, sent 0.2 ms apart, must arrive and arrive in seq order, even with the 300
    // emits mixed in.
    EXPECT_EQ(out["inOrder"], true);
}

// A navigation in the middle of a stream: whatever was on its way to the old document never reaches the next
// one, which gets its own events.
TEST_F(Webview, ANavigationInTheMiddleOfAStreamLandsNoBatchInTheNextDocument) {
    // The page navigates on its 200th tick, while most of the 4000 ticks are still being sent.
    local_.page("/", page(R"JS(
const api = window.__WEBSHELL__;
(async () => {
  let ticks = 0;
  await api.event.listen("test:tick", () => {
    if (++ticks === 200) {
      location.href = "/next";
    }
  });
  await api.core.invoke("emit_events", { event: "test:tick", count: 4000, interval_ms: 0.25, size: 2048 });
})();
)JS"));
    // Listening to the raw DOM event shows every delivered message, including callback replies
    // that have no event name. Any message that is not test:own counts as a stray.
    local_.page("/next", page(R"JS(
const stray = [];
document.addEventListener("__webshell-events", (event) => {
  for (const message of JSON.parse(event.detail)) {
    if (message.event !== "test:own") {
      stray.push(message.event || "callback");
    }
  }
});
const api = window.__WEBSHELL__;
(async () => {
  // What was on its way to the old document was sent before these, and would come first.
  let own = 0;
  await api.event.listen("test:own", () => own++);
  await api.core.invoke("emit_events", { event: "test:own", count: 3 });
  const started = Date.now();
  while (own < 3 && Date.now() - started < 60000) {
    await new Promise((resolve) => setTimeout(resolve, 10));
  }
  report("next", { own: own, stray: stray.slice(0, 5), strays: stray.length });
})();
)JS"));
    start(local_, local_.url("/"));
    const json out = result(local_, "next");
    EXPECT_EQ(out["own"], 3);
    // The first five strays are printed to help diagnose a failure.
    EXPECT_EQ(out["strays"], 0) << out["stray"].dump();
}

TEST_F(Webview, CloseRequestHidesAndNewWindowLinksGoToTheShell) {
    local_.page("/", page(R"JS(
const api = window.__WEBSHELL__;
const invoke = api.core.invoke;
(async () => {
  const out = {};
  out.closed = await settle(invoke("close_main"));
  out.visible = await settle(invoke("is_main_visible"));
  const link = document.createElement("a");
  link.href = "https://example.org/from-link";
  link.target = "_blank";
  document.body.appendChild(link);
  link.click();
  out.windowOpen = window.open("mailto:someone@example.org");
  out.file = await settle(api.shell.open("file:///etc/passwd"));
  out.tel = await settle(api.shell.open("tel:+10"));
  report("shell", out);
})();
)JS"));
    start(local_, local_.url("/"));
    const json out = result(local_, "shell");
    EXPECT_EQ(out["closed"], ok(nullptr));
    EXPECT_EQ(out["visible"], ok(false));
    // window.open hands the mailto link to the shell and gives the page no window.
    EXPECT_EQ(out["windowOpen"], nullptr);
    EXPECT_EQ(out["file"],
              rejected("not allowed to open file:///etc/passwd: only http, https, mailto and tel "
                       "targets are opened"));
    EXPECT_EQ(out["tel"], ok(nullptr));
    std::vector<std::string> opened;
    // The log is read afresh on each poll until it has three lines: one from the _blank link, one
    // from window.open and one from shell.open with tel.
    EXPECT_TRUE(wait_until(
        [&] {
            std::ifstream log(open_log_);
            opened.clear();
            for (std::string line; std::getline(log, line);) {
                opened.push_back(line);
            }
            return opened.size() >= 3;
        },
        kTimeout));
    // The lines are sorted, so the order in which the three targets were written to the log is not
    // checked.
    std::sort(opened.begin(), opened.end());
    EXPECT_EQ(opened, (std::vector<std::string>{"https://example.org/from-link", "mailto:someone@example.org",
                                                "tel:+10"}));
    EXPECT_FALSE(app_->wait_exit(std::chrono::milliseconds(0)).has_value()) << "the program ended on close";
}

TEST_F(Webview, ExitEndsWithItsCodeWithoutDestroyingWindowsAndRestartStartsAgain) {
    // The page calls exit with code 7 as soon as it loads, and the program must end with that
    // code.
    local_.page("/", page("window.__WEBSHELL__.core.invoke('exit', { code: 7 });"));
    start(local_, local_.url("/"));
    EXPECT_EQ(app_->wait_exit(kTimeout), 7);
    // Exiting must not destroy windows, so the program's output must not contain "window
    // destroyed".
    EXPECT_EQ(app_->output().find("window destroyed"), std::string::npos) << app_->output();

    // The first instance asks for a restart; the one that follows only reports that it loaded.
    other_.page("/", page(R"JS(
(async () => {
  const earlier = await fetch("/result/restarting");
  if (earlier.status === 404) {
    await report("restarting", true);
    window.__WEBSHELL__.core.invoke("restart");
  } else {
    report("loaded-again", true);
  }
})();
)JS"));
    // The first instance finds no "restarting" result (the fetch returns 404), reports one and
    // then restarts. The next instance finds that result and reports "loaded-again" instead.
    start(other_, other_.url("/"));
    // The exit code checked here belongs to the first instance; only that instance is the tracked
    // app_.
    EXPECT_EQ(app_->wait_exit(kTimeout), 0);
    // The program started again (same arguments) and loaded its page once more.
    EXPECT_EQ(result(other_, "loaded-again"), true);
}

TEST_F(Webview, WindowHasItsSizeTitleAndMinimumSize) {
    local_.page("/", page("report('loaded', true);"));
    start(local_, local_.url("/"));
    ASSERT_EQ(result(local_, "loaded"), true);
    // This waits for the tool to exit and for its output to end before reading, so the text is
    // complete.
    const auto x_tool = [&](const std::vector<std::string>& argv) {
        Process tool(argv, {{"DISPLAY", display_.name()}});
        tool.wait_exit(kTimeout);
        tool.wait_output_end(kTimeout);
        return tool.output();
    };
    // Without a window manager the window gets the size it asked for. The page may report before the
    // window is mapped: ask until it is viewable.
    std::string info;
    wait_until(
        [&] {
            info = x_tool({"xwininfo", "-name", "Framework Test App"});
            return info.find("Map State: IsViewable") != std::string::npos;
        },
        kTimeout);
    EXPECT_NE(info.find("Width: 1280"), std::string::npos) << info;
    EXPECT_NE(info.find("Height: 820"), std::string::npos) << info;
    EXPECT_NE(info.find("Map State: IsViewable"), std::string::npos) << info;
    const std::string hints = x_tool({"xprop", "-name", "Framework Test App", "WM_NORMAL_HINTS"});
    // WM_NORMAL_HINTS must carry the 940 by 600 minimum size that the window asked for.
    EXPECT_NE(hints.find("minimum size: 940 by 600"), std::string::npos) << hints;
}

}  // namespace
}  // namespace fw::e2e
