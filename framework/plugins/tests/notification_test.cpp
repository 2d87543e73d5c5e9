/*
 * Tests the notification plugin against a scripted notification service. ServiceScript is shared
 * between the test and each ScriptedService the plugin's factory builds. It records what the
 * plugin shows and closes, and it keeps the plugin's event callbacks so the test can report
 * closes, actions and the service going away. The Notifications fixture runs the plugin in an app
 * whose main page is granted ten commands, calling them through FakeWorld; value() and error()
 * check the answer kind. The last test drives a standalone plugin through Recorder calls that come
 * from no document.
 */
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "../../core/tests/app_fixture.hpp"
#include "framework/plugins/notification.hpp"
#include "reply_recorder.hpp"

namespace fw::testing {
namespace {

using nlohmann::json;

// A notification service whose answers the test scripts and whose reports the test raises.
struct ServiceScript {
    // What capabilities() reports. Without "actions", the plugin shows notifications with no
    // actions.
    std::vector<std::string> capabilities = {"actions", "body"};
    // Every notification passed to show(), including ones whose show fails.
    std::vector<ServiceNotification> shown;
    std::vector<std::uint32_t> closed;  // what the plugin asked to close
    // The callbacks the plugin gave the service. Tests call closed, gone and action_invoked on
    // them to play the service's part, and a later service overwrites them.
    NotificationService::Events events;
    // Service-side ids handed out by show(), starting at 1. The first notification shown gets
    // service id 1, whatever id the page gave it.
    std::uint32_t next_id = 1;
};

class ScriptedService final : public NotificationService {
  public:
    // Passes the plugin's event callbacks to the shared script at construction, so the test can
    // raise events as soon as the service exists.
    ScriptedService(Events events, std::shared_ptr<ServiceScript> script) : script_(std::move(script)) {
        script_->events = std::move(events);
    }
    void capabilities(CapabilitiesDone done) override { done(script_->capabilities); }
    void show(const ServiceNotification& notification, ShowDone done) override {
        script_->shown.push_back(notification);
        // A title of "fails" makes show report an error. The notification is still recorded in
        // shown, and no id is used up.
        if (notification.title == "fails") {
            done(Error{"no service"});
            return;
        }
        // A replacing show answers with the id it replaces; otherwise it takes a fresh one, e.g.
        // 1, 2, 3 for three new notifications.
        done(notification.replaces != 0 ? notification.replaces : script_->next_id++);
    }
    void close(std::uint32_t id) override { script_->closed.push_back(id); }

  private:
    std::shared_ptr<ServiceScript> script_;
};

// The factory captures script by shared pointer, so the test keeps reading it after the plugin
// owns the service.
NotificationServiceFactory scripted(const std::shared_ptr<ServiceScript>& script) {
    return [script](NotificationService::Events events) {
        return std::make_unique<ScriptedService>(std::move(events), script);
    };
}

struct Notifications : ::testing::Test {
    // Grants each command the page-level tests call. The rest are exercised only in the standalone
    // test.
    void SetUp() override {
        AppBuilder builder;
        builder.plugin(std::make_unique<NotificationPlugin>(scripted(script)));
        std::vector<std::string> keys;
        for (const char* command :
             {"notify", "batch", "get_active", "remove_active", "register_action_types", "create_channel",
              "delete_channel", "list_channels", "register_listener", "remove_listener"}) {
            keys.push_back(std::string("plugin:notification|") + command);
        }
        Context context = make_context();
        context.authority = make_authority(keys);
        app.emplace(start(std::move(builder), world, std::move(context)));
    }

    Answer call(const std::string& command, const json& args, const std::string& token = {}) {
        return world->call("main", request("plugin:notification|" + command, args), "https://app.test/",
                           page_key(), token);
    }
    // Returns null json on rejection, so a test can continue after the failed expectation.
    json value(const std::string& command, const json& args, const std::string& token = {}) {
        const Answer answer = call(command, args, token);
        EXPECT_EQ(answer.kind, Answer::Kind::Resolved) << command << ": " << answer.text;
        return answer.kind == Answer::Kind::Resolved ? json::parse(answer.text) : json();
    }
    std::string error(const std::string& command, const json& args, const std::string& token = {}) {
        const Answer answer = call(command, args, token);
        EXPECT_EQ(answer.kind, Answer::Kind::Rejected) << command << ": " << answer.text;
        return answer.text;
    }
    // Ids of get_active's entries, in the order the plugin lists them.
    std::vector<json> active_ids() {
        std::vector<json> ids;
        for (const json& open : value("get_active", json::object())) {
            ids.push_back(open.at("id"));
        }
        return ids;
    }

    std::shared_ptr<ServiceScript> script = std::make_shared<ServiceScript>();
    std::shared_ptr<FakeWorld> world = std::make_shared<FakeWorld>();
    std::optional<App> app;
};

TEST_F(Notifications, ShownOnesAreListedUntilTheServiceClosesThemOrThePageRemovesThem) {
    value("notify", {{"options", {{"id", 7}, {"title", "Seven"}, {"body", "b"}, {"tag", "t"}}}});
    value("notify", {{"options", {{"title", "No id"}}}});
    // Id 7 got service id 1 and the id-less one got service id 2, which get_active lists as its
    // id. Absent body and tag are left out, while groupSummary, data, extra and attachments get
    // defaults.
    EXPECT_EQ(value("get_active", json::object()),
              json::parse(R"([{"id":7,"title":"Seven","body":"b","tag":"t","groupSummary":false,"data":{},
                              "extra":{},"attachments":[]},
                             {"id":2,"title":"No id","groupSummary":false,"data":{},"extra":{},
                              "attachments":[]}])"));
    // The same id again takes the place of the open one.
    value("notify", {{"options", {{"id", 7}, {"title", "Seven again"}}}});
    // The plugin asks the service to replace service id 1, the one it showed for page id 7, and 7
    // moves to the end of the list.
    EXPECT_EQ(script->shown.back().replaces, 1u);
    EXPECT_EQ(active_ids(), (std::vector<json>{2, 7}));

    // The service reports service id 2 closed, which drops the id-less notification.
    script->events.closed(2);
    EXPECT_EQ(active_ids(), (std::vector<json>{7}));
    value("notify", {{"options", {{"id", 8}, {"title", "Eight"}, {"tag", "x"}}}});
    // By id and tag: a tag that differs keeps it.
    value("remove_active", {{"notifications", {{{"id", 8}, {"tag", "y"}}, {{"id", 7}}}}});
    // Eight took service id 3. Only 7 is closed, through its service id 1; Eight stays because its
    // tag x differs from y.
    EXPECT_EQ(script->closed, (std::vector<std::uint32_t>{1}));
    EXPECT_EQ(active_ids(), (std::vector<json>{8}));
    // An empty request removes everything, closing Eight's service id 3.
    value("remove_active", json::object());
    EXPECT_EQ(script->closed, (std::vector<std::uint32_t>{1, 3}));
    EXPECT_EQ(active_ids(), std::vector<json>{});

    // When the service goes, so does everything it showed.
    value("notify", {{"options", {{"title", "a"}}}});
    // After the service reports itself gone, the notification just shown is no longer listed.
    script->events.gone();
    EXPECT_EQ(active_ids(), std::vector<json>{});
}

TEST_F(Notifications, ActionsOfThePagesTypesReachItsListeners) {
    value("register_action_types",
          {{"types",
            {{{"id", "message"},
              {"actions", {{{"id", "reply"}, {"title", "Reply"}}, {{"id", "read"}, {"title", "Read"}}}}}}}});
    // Listeners are named by handler. Handler 6 gets the notification's own fields, and handler 5
    // gets the action id together with the notification.
    value("register_listener", {{"event", "actionPerformed"}, {"handler", 5}});
    value("register_listener", {{"event", "notification"}, {"handler", 6}});
    value("notify", {{"options", {{"id", 3}, {"title", "Hi"}, {"actionTypeId", "message"}}}});
    ASSERT_EQ(script->shown.size(), 1u);
    // The type's actions reach the service as (id, title) pairs in registration order, because the
    // service reports "actions".
    EXPECT_EQ(script->shown[0].actions,
              (std::vector<std::pair<std::string, std::string>>{{"reply", "Reply"}, {"read", "Read"}}));
    // Service id 1 is the notification with page id 3. Service id 99 was never shown, so its
    // action delivers nothing.
    script->events.action_invoked(1, "read");
    script->events.action_invoked(99, "read");  // not one of ours
    EXPECT_EQ(
        world->delivered("main"),
        (std::vector<std::string>{
            R"({"callback":6,"payload":{"actionTypeId":"message","id":3,"title":"Hi"}})",
            R"({"callback":5,"payload":{"actionId":"read","notification":{"actionTypeId":"message","id":3,"title":"Hi"}}})"}));

    // A service that shows no actions shows the notification without them.
    script->capabilities = {"body"};
    // With "actions" missing from capabilities, the registered type is still accepted but its
    // actions are dropped. An unregistered type is refused outright.
    value("notify", {{"options", {{"title", "Plain"}, {"actionTypeId", "message"}}}});
    EXPECT_TRUE(script->shown.back().actions.empty());
    EXPECT_EQ(error("notify", {{"options", {{"title", "x"}, {"actionTypeId", "unknown"}}}}),
              "no action type \"unknown\" is registered by this page (register it with registerActionTypes)");

    // A removed listener hears nothing more; a new page has neither the types nor the listeners.
    value("remove_listener", {{"event", "actionPerformed"}, {"channelId", 5}});
    script->events.action_invoked(1, "reply");
    EXPECT_EQ(world->delivered("main").size(), 3u);  // and "Plain" shown
    // A Started load of a new URL clears the page's action types and listeners, so the next page's
    // notify reaches no listener and "message" is unknown to it.
    world->window("main")->host->page_load("main", {PageLoadEvent::Kind::Started, "https://app.test/next"});
    value("notify", {{"options", {{"id", 9}, {"title", "after"}}}}, "next page");
    EXPECT_EQ(world->delivered("main").size(), 3u);
    EXPECT_EQ(error("notify", {{"options", {{"title", "x"}, {"actionTypeId", "message"}}}}, "next page"),
              "no action type \"message\" is registered by this page (register it with registerActionTypes)");
    // The notifications shown by the earlier page are still the program's.
    std::vector<json> ids;
    // 3 from the first page, then Plain with service id 2, then 9 from the new page.
    for (const json& open : value("get_active", json::object(), "next page")) {
        ids.push_back(open.at("id"));
    }
    EXPECT_EQ(ids, (std::vector<json>{3, 2, 9}));
}

TEST_F(Notifications, ChannelsAreThePagesAndGiveCategoryAndUrgency) {
    const json quiet = {{"id", "quiet"}, {"name", "Quiet"}, {"importance", 2}};
    value("create_channel", quiet);
    value("create_channel", {{"id", "loud"}, {"name", "Loud"}, {"importance", 4}, {"description", "d"}});
    EXPECT_EQ(value("list_channels", json::object()).size(), 2u);
    value("notify", {{"options", {{"title", "q"}, {"channelId", "quiet"}}}});
    // The channel id becomes the category, and importance maps to urgency: 2 gives 0 and 4 gives
    // 1.
    EXPECT_EQ(script->shown.back().category, "quiet");
    EXPECT_EQ(script->shown.back().urgency, 0);
    value("notify", {{"options", {{"title", "l"}, {"channelId", "loud"}}}});
    EXPECT_EQ(script->shown.back().urgency, 1);
    value("delete_channel", {{"id", "loud"}});
    // Only quiet is left, listed exactly as it was created.
    EXPECT_EQ(value("list_channels", json::object()), json::array({quiet}));
    // An unknown channel shows the notification without a category.
    value("notify", {{"options", {{"title", "l"}, {"channelId", "loud"}}}});
    // A deleted or unknown channel is not an error: category is empty and urgency is -1.
    EXPECT_EQ(script->shown.back().category, "");
    EXPECT_EQ(script->shown.back().urgency, -1);
    world->window("main")->host->page_load("main", {PageLoadEvent::Kind::Started, "https://app.test/next"});
    // Channels belong to the document, so the next page lists none.
    EXPECT_EQ(value("list_channels", json::object(), "next page"), json::array());
}

TEST_F(Notifications, WhatAPageRegistersIsBounded) {
    json types = json::array();
    // Builds kMaxActionTypes + 1 types, with i running from 0 through the limit.
    for (std::size_t i = 0; i <= NotificationPlugin::kMaxActionTypes; ++i) {
        types.push_back({{"id", "t" + std::to_string(i)}, {"actions", json::array()}});
    }
    EXPECT_EQ(error("register_action_types", {{"types", types}}),
              "too many notification action types: a page registers at most 64");
    json actions = json::array();
    for (std::size_t i = 0; i <= NotificationPlugin::kMaxActionsPerType; ++i) {
        actions.push_back({{"id", "a"}, {"title", "A"}});
    }
    const std::string bad_types =
        "invalid args `types` for command `register_action_types`: expected an array of action types {id, "
        "actions: [{id, title}]} with at most 16 actions each";
    // Too many actions in one type, a type with an overlong id and no actions, and an action
    // without a title all get the same argument text.
    EXPECT_EQ(error("register_action_types", {{"types", {{{"id", "t"}, {"actions", actions}}}}}), bad_types);
    EXPECT_EQ(error("register_action_types", {{"types", {{{"id", std::string(1025, 'x')}}}}}), bad_types);
    EXPECT_EQ(error("register_action_types", {{"types", {{{"id", "t"}, {"actions", {{{"id", "a"}}}}}}}}),
              bad_types);

    // Fills the page's channels to kMaxChannels. A new id beyond that is refused, but re-creating
    // c0 replaces it and fits.
    for (std::size_t i = 0; i < NotificationPlugin::kMaxChannels; ++i) {
        value("create_channel", {{"id", "c" + std::to_string(i)}, {"name", "C"}});
    }
    EXPECT_EQ(error("create_channel", {{"id", "one more"}, {"name", "C"}}),
              "too many notification channels: a page makes at most 64");
    value("create_channel", {{"id", "c0"}, {"name", "again"}});  // replacing one fits
    EXPECT_EQ(
        error("create_channel", {{"id", "big"}, {"name", "C"}, {"description", std::string(5000, 'x')}}),
        "invalid args `channel` for command `create_channel`: expected a channel {id, name, ...} of at most "
        "4 "
        "KiB");

    for (std::size_t i = 0; i < NotificationPlugin::kMaxListeners; ++i) {
        // Handlers 1 to kMaxListeners fill the listener limit.
        value("register_listener", {{"event", "notification"}, {"handler", i + 1}});
    }
    EXPECT_EQ(error("register_listener", {{"event", "notification"}, {"handler", 100}}),
              "too many notification listeners: a page registers at most 64");
    EXPECT_EQ(error("register_listener", {{"event", "closed"}, {"handler", 1}}),
              "the notification plugin raises no event \"closed\" (only actionPerformed and notification)");

    // 2^40 does not fit 32 bits. None of the refusals above reached the service.
    EXPECT_EQ(error("notify", {{"options", {{"title", "x"}, {"id", 1ll << 40}}}}),
              "invalid args `options` for command `notify`: expected an object whose id is a 32-bit integer");
    EXPECT_TRUE(script->shown.empty());

    // The program keeps at most 256 open: one more closes the oldest.
    json many = json::array();
    for (std::size_t i = 0; i < 64; ++i) {
        many.push_back({{"title", "n"}});
    }
    // Four batches of 64 make 256 open notifications, with service ids 1 to 256.
    for (int i = 0; i < 4; ++i) {
        value("batch", {{"notifications", many}});
    }
    // The 257th closes the oldest, service id 1, and keeps the count at kMaxActive.
    value("notify", {{"options", {{"title", "last"}}}});
    EXPECT_EQ(script->closed, (std::vector<std::uint32_t>{1}));
    EXPECT_EQ(active_ids().size(), NotificationPlugin::kMaxActive);
}

TEST(NotificationPlugin, AnswersWhatTheDesktopHasAndRefusesTheRest) {
    auto script = std::make_shared<ServiceScript>();
    // A plugin outside any app handles Recorder calls directly. Each handle returns true, and the
    // reply text is the JSON answer or the error.
    NotificationPlugin plugin(scripted(script));
    // show acts like notify, and a batch stops at the first failing show, answering with its
    // error, so "never" is not shown. Scheduled and oversized notifications are refused before the
    // service sees them, and the permission commands all answer granted. list_channels answers an
    // empty list, while registering from no document is refused.
    const std::vector<std::tuple<std::string, json, std::string>> calls = {
        {"notify", {{"options", {{"title", "Hi"}, {"body", "there"}}}}, "null"},
        {"show", {{"options", {{"title", "Only title"}}}}, "null"},
        {"notify", {{"options", "text"}}, "invalid args `options` for command `notify`: expected an object"},
        {"batch", {{"notifications", {{{"title", "a"}}, {{"title", "b"}}}}}, "null"},
        {"batch", {{"notifications", {{{"title", "fails"}}, {{"title", "never"}}}}}, "no service"},
        {"notify",
         {{"options", {{"title", "later"}, {"schedule", {{"at", 1}}}}}},
         "a scheduled notification is unsupported on this platform"},
        {"notify",
         {{"options", {{"title", std::string(70 * 1024, 'x')}}}},
         "a notification's options take at most 64 KiB"},
        {"get_pending", nullptr, "[]"},
        {"cancel", {{"notifications", {1}}}, "null"},
        {"is_permission_granted", nullptr, "true"},
        {"request_permission", nullptr, "\"granted\""},
        {"check_permissions", nullptr, R"({"display":"granted"})"},
        {"permission_state", nullptr, "\"granted\""},
        {"list_channels", nullptr, "[]"},
        // What a page registers belongs to its document: a call from none has none.
        {"register_listener",
         {{"event", "actionPerformed"}, {"handler", 1u}},
         "notification action types, channels and listeners belong to a page's document, and this call comes "
         "from none"},
        {"create_channel",
         {{"id", "c"}, {"name", "C"}},
         "notification action types, channels and listeners belong to a page's document, and this call comes "
         "from none"},
    };
    for (const auto& [command, args, expected] : calls) {
        Recorder recorder;
        EXPECT_TRUE(plugin.handle(recorder.invoke(command, args)));
        EXPECT_EQ(recorder.text(), expected) << command;
    }
    std::vector<std::string> titles;
    // An absent body shows as an empty string. Only the five notifications that reached show()
    // appear.
    for (const ServiceNotification& shown : script->shown) {
        titles.push_back(shown.title + "|" + shown.body);
    }
    EXPECT_EQ(titles, (std::vector<std::string>{"Hi|there", "Only title|", "a|", "b|", "fails|"}));
}

}  // namespace
}  // namespace fw::testing
