#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>

#include "desktop/update_status.hpp"

namespace desktop {
namespace {

TEST(UpdatePayloadJson, StatusFirstVersionOnlyWhenPresent) {
    const struct {
        UpdatePayload payload;
        const char* json;
    } cases[] = {
        {{update_status::idle, std::nullopt}, R"({"status":"idle"})"},
        {{update_status::error, std::nullopt}, R"({"status":"error"})"},
        {{update_status::downloading, "1.4.0"}, R"({"status":"downloading","version":"1.4.0"})"},
        {{update_status::ready, "2.0.0-rc.1+b\"q\\"}, R"({"status":"ready","version":"2.0.0-rc.1+b\"q\\"})"},
        {{update_status::ready, ""}, R"({"status":"ready","version":""})"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(update_payload_json(c.payload), c.json);
    }
}

TEST(UpdateStatus, StartsIdleAndFollowsTheStores) {
    EXPECT_EQ(update_payload_json(get_update_status()), R"({"status":"idle"})");

    store_update_status(update_status::downloading, "3.1.0");
    EXPECT_EQ(update_payload_json(get_update_status()), R"({"status":"downloading","version":"3.1.0"})");

    // The failed download drops the version it was announced with.
    store_update_status(update_status::error, std::nullopt);
    EXPECT_EQ(update_payload_json(get_update_status()), R"({"status":"error"})");
}

void break_update_status_lock() {
    try {
        auto guard = UPDATE_STATUS.lock();
        guard->status = update_status::ready;
        guard->version = "9.9.9";
        throw std::runtime_error("writer failed");
    } catch (const std::runtime_error&) {
    }
}

// The lock is process-wide: the broken cases run in a child process of their own.
TEST(UpdateStatusDeathTest, BrokenLockReadsIdleAndStoresNothing) {
    EXPECT_EXIT(
        {
            store_update_status(update_status::downloading, "1.0.0");
            break_update_status_lock();
            bool good = UPDATE_STATUS.is_broken();
            good = good && get_update_status() == UpdatePayload{};
            // The writer still hands back the values to announce.
            const UpdatePayload announced = store_update_status(update_status::ready, "1.0.0");
            good = good && update_payload_json(announced) == R"({"status":"ready","version":"1.0.0"})";
            good = good && get_update_status() == UpdatePayload{};
            // Underneath, the record kept what the failed writer left; nothing was stored over it.
            auto guard = UPDATE_STATUS.lock();
            good = good && guard.broken() && guard->version == "9.9.9";
            std::exit(good ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace desktop
