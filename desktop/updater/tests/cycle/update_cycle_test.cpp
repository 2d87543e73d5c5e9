// The update cycle and installation with the real update plugin against the local release server, on the
// scripted backend, with a scripted clock. The status and the pending slot are process-wide: the tests of
// this program run in order, each leaving the slot empty.

#include <gtest/gtest.h>

#include "desktop/in_call.hpp"
#include "desktop/updater.hpp"
#include "update_fixture.hpp"

namespace desktop {
namespace {

using namespace std::chrono_literals;
using fw::testing::UpdateServer;

const auto started = std::chrono::steady_clock::time_point(1000h);

// The application with the update plugin, a page listening to "quibly:update" and a clock that the test sets.
struct Cycle {
    UpdateServer server;
    std::optional<fw::testing::UpdaterApp> app;
    std::chrono::steady_clock::duration elapsed{};
    UpdateTimer timer;
    std::size_t events_seen = 0;

    Cycle() {
        app.emplace(server.settings({server.https("latest.json")}), fw::testing::trusting(server));
        timer.now = [this] { return started + elapsed; };
        const auto listen = app->world->send(
            "main",
            fw::testing::request("plugin:event|listen",
                                 {{"event", "quibly:update"}, {"target", {{"kind", "Any"}}}, {"handler", 3}}),
            "https://app.test/");
        app->world->drain();
        EXPECT_EQ(app->world->read(listen).kind, fw::testing::Answer::Kind::Resolved);
    }

    // Serves a manifest of version for a package signed with the test key (prehashed unless legacy).
    void publish(const std::string& version, const std::string& content = "package", bool legacy = false) {
        const std::string signature =
            fw::testing::publish(server, "package.bin", content, "timestamp:1\tfile:package", legacy);
        announce(version, signature);
    }

    // Serves a manifest of version for package.bin with the signature text given.
    void announce(const std::string& version, const std::string& signature) {
        UpdateServer::write(server.www("latest.json"), nlohmann::json{{"version", version},
                                                                      {"url", server.https("package.bin")},
                                                                      {"signature", signature}}
                                                           .dump());
    }

    // Runs one cycle; what it wrote on standard error.
    std::string run(std::chrono::steady_clock::duration since_start) {
        elapsed = since_start;
        ::testing::internal::CaptureStderr();
        run_update_cycle(app->handle(), started, timer);
        return ::testing::internal::GetCapturedStderr();
    }

    std::string install() {
        ::testing::internal::CaptureStderr();
        update_install(app->handle());
        return ::testing::internal::GetCapturedStderr();
    }

    // The payloads of the "quibly:update" events since the last call.
    std::vector<std::string> events() {
        app->world->drain();
        std::vector<std::string> payloads;
        const auto& scripts = app->world->window("main")->delivered;
        for (std::size_t i = 0; i < scripts.size(); ++i) {
            const std::string& script = scripts[i];
            const std::size_t at = script.find("{\"status\"");
            if (script.find("quibly:update") == std::string::npos || at == std::string::npos) {
                continue;
            }
            if (i >= events_seen) {
                payloads.push_back(script.substr(at, script.find('}', at) + 1 - at));
            }
        }
        events_seen = scripts.size();
        return payloads;
    }

    std::size_t requests() const { return server.requests().size(); }
};

using Events = std::vector<std::string>;
const std::string no_installer =
    "update install failed: this Linux build has no installer: it checks, downloads and verifies updates but "
    "does "
    "not install them\n";

TEST(UpdateCycle, AnnouncesKeepsAndInstallsWithinTheFirstMinute) {
    Cycle cycle;
    EXPECT_EQ(update_payload_json(get_update_status()), R"({"status":"idle"})");

    // No newer release: no event, no output.
    cycle.publish("2.3.2");
    EXPECT_EQ(cycle.run(1s), "");
    EXPECT_EQ(cycle.events(), Events{});

    // Found at 59.9 s: downloading, ready, then the automatic installation, which fails on Linux.
    cycle.publish("v2.4.0");
    EXPECT_EQ(cycle.run(59900ms), no_installer);
    EXPECT_EQ(cycle.events(), (Events{R"({"status":"downloading","version":"2.4.0"})",
                                      R"({"status":"ready","version":"2.4.0"})", R"({"status":"error"})"}));
    EXPECT_FALSE(PENDING_UPDATE.lock()->has_value());

    // The next cycle checks again; at 60.0 s the update stays pending.
    const std::size_t before = cycle.requests();
    EXPECT_EQ(cycle.run(60s), "");
    EXPECT_EQ(cycle.requests(), before + 2);
    EXPECT_EQ(cycle.events(), (Events{R"({"status":"downloading","version":"2.4.0"})",
                                      R"({"status":"ready","version":"2.4.0"})"}));
    EXPECT_TRUE(PENDING_UPDATE.lock()->has_value());

    // While it is pending the cycles ask nothing and announce nothing.
    EXPECT_EQ(cycle.run(4h), "");
    EXPECT_EQ(cycle.run(8h), "");
    EXPECT_EQ(cycle.requests(), before + 2);
    EXPECT_EQ(cycle.events(), Events{});

    // update_install takes it; the installation fails: "error", the slot is empty, the next cycle checks
    // again.
    EXPECT_EQ(cycle.install(), no_installer);
    EXPECT_EQ(cycle.events(), Events{R"({"status":"error"})"});
    EXPECT_EQ(cycle.install(), "");
    EXPECT_EQ(cycle.events(), Events{});

    // A failed check leaves "error" as it is, without an event.
    std::filesystem::remove(cycle.server.www("latest.json"));
    EXPECT_EQ(cycle.run(12h), "update check failed: Could not fetch a valid release JSON from the remote\n");
    EXPECT_EQ(cycle.events(), Events{});
    EXPECT_EQ(update_payload_json(get_update_status()), R"({"status":"error"})");

    // A download whose signature fails.
    cycle.publish("2.4.1", "signed bytes");
    UpdateServer::write(cycle.server.www("package.bin"), "other bytes");
    EXPECT_EQ(cycle.run(16h), "update download failed: The signature verification failed\n");
    EXPECT_EQ(cycle.events(),
              (Events{R"({"status":"downloading","version":"2.4.1"})", R"({"status":"error"})"}));
    EXPECT_FALSE(PENDING_UPDATE.lock()->has_value());
}

TEST(UpdateCycle, LargeLegacyPackagesAndLongTrustedComments) {
    Cycle cycle;
    std::string large(700'000, '\0');
    for (std::size_t i = 0; i < large.size(); ++i) {
        large[i] = static_cast<char>(i * 7 + i / 251);
    }

    // A prehashed signature whose trusted comment is 70 KB long is refused, and the next cycle runs as ever.
    cycle.publish("2.6.0", large);
    std::string minisig = UpdateServer::read(cycle.server.www("package.bin.minisig"));
    minisig.insert(minisig.find("\ntrusted comment: ") + 18, std::string(70'000, 'c'));
    cycle.announce("2.6.0", fw::base64_encode(minisig));
    EXPECT_EQ(cycle.run(1h), "update download failed: Invalid encoding in minisign data\n");
    EXPECT_EQ(cycle.events(),
              (Events{R"({"status":"downloading","version":"2.6.0"})", R"({"status":"error"})"}));

    // The same package signed over its whole bytes is downloaded, verified and ready.
    cycle.publish("2.6.0", large, true);
    EXPECT_EQ(cycle.run(2h), "");
    EXPECT_EQ(cycle.events(), (Events{R"({"status":"downloading","version":"2.6.0"})",
                                      R"({"status":"ready","version":"2.6.0"})"}));
    {
        auto pending = PENDING_UPDATE.lock();
        ASSERT_TRUE(pending->has_value());
        EXPECT_EQ((*pending)->package.size(), large.size());
    }
    EXPECT_EQ(cycle.install(), no_installer);
    EXPECT_EQ(cycle.events(), Events{R"({"status":"error"})"});
}

TEST(UpdateCycle, ACallInProgressKeepsTheUpdateWaiting) {
    Cycle cycle;
    cycle.publish("2.5.0");
    IN_CALL.store(true);
    EXPECT_EQ(cycle.run(10s), "");
    EXPECT_EQ(cycle.events(), (Events{R"({"status":"downloading","version":"2.5.0"})",
                                      R"({"status":"ready","version":"2.5.0"})"}));
    // The end of the call installs nothing by itself.
    IN_CALL.store(false);
    EXPECT_EQ(cycle.events(), Events{});
    EXPECT_TRUE(PENDING_UPDATE.lock()->has_value());
    EXPECT_EQ(update_payload_json(get_update_status()), R"({"status":"ready","version":"2.5.0"})");
    EXPECT_EQ(cycle.install(), no_installer);
}

struct LoopEnded {};

TEST(UpdateCycle, TheLoopPausesAfterEachCycle) {
    Cycle cycle;
    cycle.publish("2.3.0");
    std::vector<std::string> steps;
    cycle.timer.pause = [&](std::chrono::seconds pause) {
        steps.push_back(std::to_string(cycle.requests()) + " requests, pause " +
                        std::to_string(pause.count()));
        if (steps.size() == 2) {
            throw LoopEnded{};
        }
    };
    const std::size_t before = cycle.requests();
    EXPECT_THROW(update_check_loop(cycle.app->handle(), started, cycle.timer), LoopEnded);
    EXPECT_EQ(steps, (std::vector<std::string>{std::to_string(before + 1) + " requests, pause 14400",
                                               std::to_string(before + 2) + " requests, pause 14400"}));
}

TEST(UpdateCycleDeathTest, ABrokenPendingLockEndsEveryCycleAtOnce) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            Cycle cycle;
            cycle.publish("2.6.0");
            try {
                auto guard = PENDING_UPDATE.lock();
                throw std::runtime_error("holder failed");
            } catch (const std::runtime_error&) {
            }
            const std::size_t before = cycle.requests();
            bool good = cycle.run(1s).empty() && cycle.install().empty();
            good = good && cycle.requests() == before && cycle.events().empty();
            std::exit(good ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace desktop
