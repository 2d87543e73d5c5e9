// A small program on the framework for the web-view tests: one window "main" on --open (or the start URL
// --url), the shell and notification plugins, and a few own commands. It prints one line per page load
// ("page-load started|finished <url> <monotonic microseconds>") on standard output.
//
//   framework_gtk_test_app --url=<start URL, which decides local content> [--open=<URL the window opens>]
//                          [--open-log=<file>]
//
// Its web view keeps no data on disk. The shell plugin opens nothing: it appends each URL it would open as
// one line to the file of --open-log (nothing without the option).
//
// Own commands: ping (answers its arguments), later (answers "later" from a task), bytes_length (the length
// of a raw-bytes payload), emit_events {event, count, interval_ms, size} (emits count events from a thread;
// payload {seq, sent_ms, text}, then one event `then` if given), close_main (a close request to window
// "main"), is_main_visible.

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "framework/access.hpp"
#include "framework/app.hpp"
#include "framework/failure.hpp"
#include "framework/page_scripts.hpp"
#include "framework/plugins/notification.hpp"
#include "framework/plugins/shell.hpp"
#include "framework/task.hpp"

namespace {

using nlohmann::json;

std::shared_ptr<fw::AccessAuthority> make_authority(const std::string& start_url) {
    const char* keys[] = {
        "plugin:event|listen",
        "plugin:event|unlisten",
        "plugin:event|emit",
        "plugin:event|emit_to",
        "plugin:app|version",
        "plugin:app|name",
        "plugin:app|app_hide",
        "plugin:window|is_visible",
        "plugin:shell|open",
        "plugin:notification|notify",
        "plugin:notification|is_permission_granted",
    };
    fw::PermissionSet permissions;
    for (const char* key : keys) {
        fw::AccessGrant grant;
        grant.window_labels.push_back(*fw::GlobPattern::compile("main"));
        permissions.allowed[key].push_back(std::move(grant));
    }
    return std::make_shared<fw::AccessAuthority>(
        fw::build_access_authority(fw::CatalogueTable{}, std::move(permissions), fw::parse_url(start_url)));
}

double now_ms() {
    return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

long long monotonic_us() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void emit_events(const fw::AppHandle& app, json args) {
    const std::string event = args.value("event", "test:tick");
    const int count = args.value("count", 1);
    const std::string then = args.value("then", "");
    const double interval_ms = args.value("interval_ms", 0.0);
    const std::string text(args.value("size", 0), 'x');
    fw::spawn_thread([app, event, count, interval_ms, text, then] {
        auto next = std::chrono::steady_clock::now();
        for (int seq = 0; seq < count; ++seq) {
            app.emit(event, {{"seq", seq}, {"sent_ms", now_ms()}, {"text", text}});
            next += std::chrono::microseconds(static_cast<long long>(interval_ms * 1000));
            std::this_thread::sleep_until(next);
        }
        if (!then.empty()) {
            app.emit(then, nullptr);
        }
    });
}

bool dispatch(fw::Invoke invoke) {
    const std::string& command = invoke.command();
    if (command == "ping") {
        return invoke.resolve(invoke.json());
    }
    if (command == "clock") {
        return invoke.resolve(now_ms());
    }
    if (command == "later") {
        fw::spawn([invoke = std::move(invoke)]() mutable {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            invoke.resolve("later");
        });
        return true;
    }
    if (command == "bytes_length") {
        if (!invoke.has_bytes()) {
            return invoke.reject("expected raw bytes");
        }
        return invoke.resolve(std::get<std::vector<std::uint8_t>>(invoke.args()).size());
    }
    if (command == "emit_events") {
        emit_events(invoke.app(), invoke.json());
        return invoke.resolve(nullptr);
    }
    if (command == "close_main") {
        invoke.app().get_window("main")->close();
        return invoke.resolve(nullptr);
    }
    if (command == "exit") {
        invoke.resolve(nullptr);
        invoke.app().exit(invoke.json().value("code", 0));
    }
    if (command == "restart") {
        invoke.resolve(nullptr);
        invoke.app().restart();
    }
    if (command == "is_main_visible") {
        return invoke.resolve(invoke.app().get_window("main")->is_visible().value());
    }
    return false;
}

// The shell plugin's launcher of this program: one line per URL in the log file.
fw::ShellPlugin::Launcher logging_launcher(std::string log) {
    return [log = std::move(log)](const std::string& url, fw::ServiceDone done) {
        if (log.empty()) {
            done(fw::Error{"no open log"});
            return;
        }
        std::ofstream file(log, std::ios::app);
        file << url << '\n';
        done(file ? fw::Status(fw::ok()) : fw::Status(fw::Error{"cannot write the open log"}));
    };
}

std::string option(int argc, char** argv, const std::string& name) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind(name, 0) == 0) {
            return arg.substr(name.size());
        }
    }
    return {};
}

}  // namespace

int main(int argc, char** argv) {
    return fw::run_main([&] {
        const std::string start_url = option(argc, argv, "--url=");
        const std::string open_url = option(argc, argv, "--open=");
        const std::string open_log = option(argc, argv, "--open-log=");

        fw::Context context;
        context.package = {"test.framework.app", "Framework Test App", "1.0.0"};
        context.start_url = start_url;
        fw::WindowSpec main_window;
        main_window.label = "main";
        main_window.title = "Framework Test App";
        main_window.url = open_url;
        main_window.width = 1280;
        main_window.height = 820;
        main_window.min_width = 940;
        main_window.min_height = 600;
        context.windows.push_back(main_window);
        context.authority = make_authority(start_url);
        context.ephemeral_web_data = true;
        for (std::string_view script : fw::page_scripts()) {
            context.page_scripts.push_back(script);
        }

        fw::AppBuilder builder;
        builder.plugin(std::make_unique<fw::ShellPlugin>(logging_launcher(open_log)))
            .plugin(std::make_unique<fw::NotificationPlugin>())
            .invoke_handler(dispatch)
            .on_page_load([](const fw::Webview&, const fw::PageLoadEvent& event) {
                std::printf("page-load %s %s %lld\n",
                            event.kind == fw::PageLoadEvent::Kind::Started ? "started" : "finished",
                            event.url.c_str(), monotonic_us());
                std::fflush(stdout);
            })
            .on_window_event([](const fw::Window& window, fw::WindowEvent& event) {
                if (event.kind() == fw::WindowEvent::Kind::CloseRequested) {
                    window.hide();
                    event.prevent_close();
                }
                if (event.kind() == fw::WindowEvent::Kind::Destroyed) {
                    std::printf("window destroyed %s\n", window.label().c_str());
                    std::fflush(stdout);
                }
            });
        fw::Result<fw::App> app = std::move(builder).build(std::move(context));
        if (!app) {
            fw::fail("error while running the test app: " + app.error().message);
        }
        app->run();
    });
}
