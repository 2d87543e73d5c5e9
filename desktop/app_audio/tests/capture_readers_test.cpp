/*
 * Tests the readiness watcher with its wait, and the PCM pump, against a scripted child process
 * whose steps are separated by semicolons. Each case checks the answer or the batches against what
 * the child wrote, and checks that the result comes from the stream itself.
 */
#include <gtest/gtest.h>

#include <thread>

#include "framework/base64.hpp"
#include "stand_in_fixture.hpp"

namespace desktop::testing {
namespace {

using ReadersTest = StandInTest;

TEST_F(ReadersTest, ReadyWatcherAndWait) {
    const std::string long_line(9000, 'x');
    // "already" counts because the check looks for the word anywhere in the line, and the check is
    // case-sensitive. A line that is not valid UTF-8 ends the watcher, so a "ready" after it is
    // never seen, while one before it has already been sent.
    const struct {
        const char* what;
        std::string steps;
        bool ready;
    } cases[] = {
        {"ready inside a word", "err:already\\r\\n;wait-input", true},
        {"other cases of the word", "err:READY\\r\\n;err:Ready\\r\\n", false},
        {"last line without a line feed", "err:warming up\\n;err:ready", true},
        {"line that is not UTF-8 before ready", "err:\\xff\\r\\n;err:ready\\r\\n;wait-input", false},
        {"line that is not UTF-8 after ready", "err:ready\\r\\n;err:\\xc3\\r\\n;err:more\\r\\n;wait-input",
         true},
        {"silent exit", "exit:0", false},
        {"usage line",
         "err:usage: quibly-app-audio --window <hwnd> [--self <pid>] | --all-except <pid>\\n;exit:1", false},
        {"ready beyond the first buffer", "err:" + long_line + "ready\\r\\n;wait-input", true},
        {"ready split over two writes", "err:rea;sleep:50;err:dy\\r\\n;wait-input", true},
        {"code point split over two writes", "err:\\xc3;sleep:50;err:\\xbc ready\\r\\n;wait-input", true},
        {"broken code point split over two writes", "err:\\xc3;sleep:50;err:x ready\\r\\n;wait-input", false},
        {"code point cut off by the end", "err:ready\\xc3", false},
        {"ready at the end of a 4 MiB line", "err-fill:4194304;err:ready\\r\\n;wait-input", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedChild child(c.steps);
        auto [sender, receiver] = make_readiness_channel();
        std::thread watcher(helper_ready_watcher, std::move(sender), std::move(*child.error));
        const auto begin = Clock::now();
        EXPECT_EQ(wait_for_ready(std::move(receiver)), c.ready);
        // Decided by the stream, not by the time limit: the silent and broken cases end at once.
        EXPECT_LT(Clock::now() - begin, 3s);
        // Closing the child's input lets the wait-input steps end, so the watcher reaches the end
        // of the stream and join returns.
        child.input.reset();
        watcher.join();
    }
}

TEST_F(ReadersTest, WaitEndsAfterFourSecondsWithoutAWord) {
    ScriptedChild child("wait-input");
    auto [sender, receiver] = make_readiness_channel();
    std::thread watcher(helper_ready_watcher, std::move(sender), std::move(*child.error));
    const auto begin = Clock::now();
    EXPECT_FALSE(wait_for_ready(std::move(receiver)));
    // Only the time limit ends this wait, because the child writes nothing and stays alive until
    // its input closes.
    EXPECT_GE(Clock::now() - begin, 3900ms);
    child.input.reset();  // the watcher's late false goes nowhere
    watcher.join();
}

// A failed decode is recorded and gives an empty vector, so the size assertion after it fails
// instead of reading garbage.
std::vector<std::uint8_t> decoded(const std::string& text) {
    fw::Result<std::vector<std::uint8_t>> bytes = fw::base64_decode(text);
    EXPECT_TRUE(bytes.ok());
    return bytes.ok() ? bytes.value() : std::vector<std::uint8_t>{};
}

TEST_F(ReadersTest, PumpBatches) {
    const struct {
        const char* steps;
        std::vector<std::size_t> batches;
    } cases[] = {
        {"out:7679", {}},
        {"out:7683", {7680}},
        {"out:7688", {7688}},
        {"out:7683;sleep:100;out:7685", {7680, 7688}},
        {"out:4000;sleep:100;out:4000", {8000}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.steps);
        RecordedEvents events;
        {
            ScriptedChild child(c.steps);
            // The current generation keeps every batch emitted. The pump runs on this thread until
            // the stream ends.
            pcm_reader_thread(events.emitter(), std::move(*child.output), CAPTURE_GENERATION.load());
        }
        const std::vector<std::string> texts = events.texts();
        ASSERT_EQ(texts.size(), c.batches.size());
        std::size_t offset = 0;
        for (std::size_t i = 0; i < texts.size(); ++i) {
            // 7680 bytes give 10240 characters and no padding, 7688 bytes 10252 ending in one "=".
            EXPECT_EQ(texts[i].size(), fw::base64_encoded_size(c.batches[i]));
            // The count of trailing '=' follows the byte count: 7688 % 3 = 2 gives (3 - 2) % 3 =
            // 1.
            EXPECT_EQ(texts[i].size() - 1 - texts[i].find_last_not_of('='), (3 - c.batches[i] % 3) % 3);
            const std::vector<std::uint8_t> bytes = decoded(texts[i]);
            ASSERT_EQ(bytes.size(), c.batches[i]);
            // The batches follow the stream without gap or overlap.
            for (std::size_t k = 0; k < bytes.size(); ++k) {
                ASSERT_EQ(bytes[k], (offset + k) % 251) << "byte " << offset + k;
            }
            offset += bytes.size();
        }
    }
}

TEST_F(ReadersTest, PumpOfAnOlderSessionReadsToTheEndAndSendsNothing) {
    RecordedEvents events;
    // More than a pipe holds: the stand-in can finish only if the pump keeps reading.
    ScriptedChild child("out:300000");
    std::thread pump(pcm_reader_thread, events.emitter(), std::move(*child.output),
                     CAPTURE_GENERATION.load() - 1);
    EXPECT_TRUE(wait_until([&] { return child.child->has_exited(); }, 20s));
    pump.join();
    EXPECT_EQ(events.count(), 0u);
}

}  // namespace
}  // namespace desktop::testing
