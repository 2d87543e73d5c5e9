/*
 * Tests that set_update_status both announces each status to a listening page and records it for
 * get_update_status, and that update_install with nothing pending stays silent. Each test starts
 * an app on a fake world and sends a listen request from the page of window "main".
 */
#include <gtest/gtest.h>

#include "app_fixture.hpp"
#include "desktop/updater.hpp"

namespace desktop {
namespace {

// The "quibly:update" events that reached the page of window "main".
std::vector<std::string> update_events(fw::testing::FakeWorld& world) {
    std::vector<std::string> events;
    // Matches by substring and keeps every matching message so far, so the error call below brings
    // the count to three.
    for (const std::string& message : world.delivered("main")) {
        if (message.find("quibly:update") != std::string::npos) {
            events.push_back(message);
        }
    }
    return events;
}

TEST(SetUpdateStatus, EveryCallAnnouncesItsValues) {
    auto world = std::make_shared<fw::testing::FakeWorld>();
    fw::App app = fw::testing::start(fw::AppBuilder(), world);
    const auto listen = world->send(
        "main",
        fw::testing::request("plugin:event|listen",
                             {{"event", "quibly:update"}, {"target", {{"kind", "Any"}}}, {"handler", 3}}),
        "https://app.test/");
    world->drain();
    // The listen request must resolve before any status is set, so the page has a handler for the
    // events.
    ASSERT_EQ(world->read(listen).kind, fw::testing::Answer::Kind::Resolved);

    set_update_status(app.handle(), update_status::downloading, "1.2.3\"\\");
    // Repeating the same values still announces, giving two equal events.
    set_update_status(app.handle(), update_status::downloading, "1.2.3\"\\");
    const std::vector<std::string> events = update_events(*world);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0], events[1]);
    // The payload's version is escaped as JSON.
    EXPECT_NE(events[0].find(R"(1.2.3\"\\)"), std::string::npos) << events[0];
    EXPECT_EQ(update_payload_json(get_update_status()), R"({"status":"downloading","version":"1.2.3\"\\"})");

    // With nullopt the payload carries only the status, with no version field.
    set_update_status(app.handle(), update_status::error, std::nullopt);
    EXPECT_EQ(update_events(*world).size(), 3u);
    EXPECT_EQ(update_payload_json(get_update_status()), R"({"status":"error"})");
}

TEST(UpdateInstall, NothingPendingAnnouncesNothing) {
    auto world = std::make_shared<fw::testing::FakeWorld>();
    fw::App app = fw::testing::start(fw::AppBuilder(), world);
    update_install(app.handle());
    EXPECT_TRUE(update_events(*world).empty());
    EXPECT_EQ(get_update_status(), UpdatePayload{});
    EXPECT_FALSE(PENDING_UPDATE.lock()->has_value());
}

}  // namespace
}  // namespace desktop
