/*
 * Tests start_capture and its parts through the fixture's start and start_after, which run them on
 * task-runtime workers against the scripted program and hand back the answer as a future. Each
 * test sets a script and then checks several things: the answer, the CAPTURE_GENERATION counter,
 * whether CAPTURE still holds a session, the report files listing started programs and their
 * words, and the live child processes. Tests that leave a capture running rely on the fixture's
 * TearDown to stop it and wait for the children to go.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>

#include "framework/base64.hpp"
#include "framework/child_process.hpp"
#include "stand_in_fixture.hpp"

namespace desktop::testing {
namespace {

using StartTest = StandInTest;

// This process's id, as the capture program receives it after --all-except or --self.
const std::string kOwnId = std::to_string(fw::current_process_id());

// Each case starts once with the given window id and reads, from its report file, the words of the
// one program started. In these cases a window id is used only when it is all ASCII digits, and
// then exactly as written: "000123" goes through unchanged, while "+5", " 5", "-1" or an empty
// string fall back to capturing everything except this process.
TEST_F(StartTest, WordsTheCaptureProgramReceives) {
    const std::vector<std::string> all_except = {"--all-except", kOwnId};
    const struct {
        const char* what;
        std::optional<std::string> window_id;
        std::vector<std::string> words;
    } cases[] = {
        {"absent", std::nullopt, all_except},
        {"empty", "", all_except},
        {"letter", "12a", all_except},
        {"plus sign", "+5", all_except},
        {"blank", " 5", all_except},
        {"minus sign", "-1", all_except},
        {"non-ASCII digit", "\xd9\xa3", all_except},  // U+0663, ARABIC-INDIC DIGIT THREE
        {"leading zeros", "000123", {"--window", "000123", "--self", kOwnId}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::future<bool> answer = start(c.window_id, RecordedEvents().emitter());
        EXPECT_EQ(answer_of(answer), true);
        const auto children = started();
        ASSERT_EQ(children.size(), 1u);
        EXPECT_EQ(children[0].second, c.words);
        stop_capture();
        ASSERT_TRUE(wait_until([] { return child_process_ids().empty(); }, 20s));
        // Removing the report file lets the next case's started() find exactly one entry again.
        fs::remove(report_ / std::to_string(children[0].first));
    }
}

TEST_F(StartTest, StreamsUntilStopped) {
    RecordedEvents events;
    std::future<bool> answer = start(std::nullopt, events.emitter());
    EXPECT_EQ(answer_of(answer), true);
    // Five batches show that emitting goes on under the default script, which writes a block every
    // 10 ms.
    ASSERT_TRUE(events.wait_for_count(5, 20s));

    stop_capture();
    const std::size_t at_stop = events.count();
    ASSERT_TRUE(wait_until([] { return child_process_ids().empty(); }, 20s));
    // One batch may still arrive after stop_capture returns, so one more than the count at the
    // stop is allowed.
    EXPECT_LE(events.count(), at_stop + 1);
    EXPECT_FALSE(CAPTURE.lock()->session.has_value());

    for (const std::string& text : events.texts()) {
        const fw::Result<std::vector<std::uint8_t>> bytes = fw::base64_decode(text);
        ASSERT_TRUE(bytes.ok());
        // Every batch decodes to a multiple of 8 bytes, at least 7680 (two of the script's
        // 3840-byte blocks), and all zero, since the default script writes only zeros.
        EXPECT_EQ(bytes->size() % 8, 0u);
        EXPECT_GE(bytes->size(), 7680u);
        EXPECT_LE(bytes->size(), 24056u);
        EXPECT_TRUE(std::all_of(bytes->begin(), bytes->end(), [](std::uint8_t b) { return b == 0; }));
    }
}

// A capture program that does not report ready is stopped by its own start, which answers false as soon as
// the standard error stream tells.
TEST_F(StartTest, NoReadyMeansFalseAndAStop) {
    const struct {
        const char* what;
        const char* steps;
    } cases[] = {
        {"silent exit", "exit:0"},
        {"usage error",
         "err:usage: quibly-app-audio --window <hwnd> [--self <pid>] | --all-except <pid>\\n;exit:1"},
        {"unsupported", "err:unsupported 0x80070002\\n;exit:2"},
        {"a line that is not UTF-8", "err:\\xff\\r\\n;wait-input"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each script exits, writes an error line, or writes a line that is not UTF-8 and then
        // waits for its input to end, so none of them ever says ready.
        script(c.steps);
        const std::uint64_t before = CAPTURE_GENERATION.load();
        const auto begin = Clock::now();
        std::future<bool> answer = start(std::nullopt, RecordedEvents().emitter());
        EXPECT_EQ(answer_of(answer), false);
        // Under three seconds shows the answer came from the standard error stream and not from
        // the four-second silence limit tested below.
        EXPECT_LT(Clock::now() - begin, 3s);
        // Its own stop, the start and its own session's stop.
        EXPECT_EQ(CAPTURE_GENERATION.load(), before + 3);
        EXPECT_FALSE(CAPTURE.lock()->session.has_value());
        EXPECT_TRUE(wait_until([] { return child_process_ids().empty(); }, 20s));
    }
}

TEST_F(StartTest, SilenceForFourSecondsMeansFalseAndAStop) {
    // The program writes nothing and waits for its input to end, so only the time limit can
    // produce the answer.
    script("wait-input");
    const auto begin = Clock::now();
    std::future<bool> answer = start(std::nullopt, RecordedEvents().emitter());
    EXPECT_EQ(answer_of(answer), false);
    EXPECT_GE(Clock::now() - begin, 3900ms);
    EXPECT_FALSE(CAPTURE.lock()->session.has_value());
    EXPECT_TRUE(wait_until([] { return child_process_ids().empty(); }, 20s));
}

TEST_F(StartTest, StopDuringTheWaitMakesTheStartAnswerFalse) {
    script("wait-input");
    const std::uint64_t before = CAPTURE_GENERATION.load();
    std::future<bool> answer = start(std::nullopt, RecordedEvents().emitter());
    ASSERT_TRUE(
        wait_until([] { return CAPTURE.lock()->session.has_value(); }, 20s));  // stored: the wait is on
    // This stop comes while the start's session is stored and its program is still silent.
    stop_capture();
    EXPECT_EQ(answer_of(answer), false);
    // The start stopped nothing a second time.
    EXPECT_EQ(CAPTURE_GENERATION.load(), before + 3);
}

// A stop from outside (the page's stop, a page load) or a newer start that comes after a start's own stop
// applies to that start: it starts no capture program (or stores none), moves the counter no more and answers
// false.
TEST_F(StartTest, StopOrNewerStartAfterTheOwnStopSupersedesTheStart) {
    {
        SCOPED_TRACE("a stop from outside");
        // stop_capture_for_start is the first step of a start and returns the mark that
        // start_after_stop checks; the stop_capture after it acts as a stop from outside.
        const StartMark mark = stop_capture_for_start();
        stop_capture();
        const std::uint64_t before = CAPTURE_GENERATION.load();
        RecordedEvents events;
        std::future<bool> answer = start_after(mark, events.emitter());
        EXPECT_EQ(answer_of(answer), false);
        // The counter stays where it was, and started() is empty because no program wrote a report
        // file.
        EXPECT_EQ(CAPTURE_GENERATION.load(), before);
        EXPECT_FALSE(CAPTURE.lock()->session.has_value());
        EXPECT_TRUE(started().empty());
        EXPECT_EQ(events.count(), 0u);
    }
    {
        SCOPED_TRACE("a newer start");
        const StartMark mark = stop_capture_for_start();
        std::future<bool> newer = start(std::nullopt, RecordedEvents().emitter());
        ASSERT_EQ(answer_of(newer), true);
        const std::uint64_t before = CAPTURE_GENERATION.load();
        // The older start resumes from the earlier mark and must leave the newer capture in place.
        std::future<bool> older = start_after(mark, RecordedEvents().emitter());
        EXPECT_EQ(answer_of(older), false);
        EXPECT_EQ(CAPTURE_GENERATION.load(), before);
        EXPECT_EQ(started().size(), 1u);
        EXPECT_TRUE(CAPTURE.lock()->session.has_value()) << "the newer start's capture goes on";
    }
}

TEST_F(StartTest, CaptureProgramIgnoringItsInputIsTerminated) {
    // The program says ready but never watches its input, so closing the input does not end it;
    // only termination removes it within 20 s instead of after its 60 s sleep.
    script("err:ready\\r\\n;sleep:60000");
    std::future<bool> answer = start(std::nullopt, RecordedEvents().emitter());
    EXPECT_EQ(answer_of(answer), true);
    stop_capture();
    EXPECT_TRUE(wait_until([] { return child_process_ids().empty(); }, 20s));
}

// The second start comes while the first waits for its capture program's "ready".
TEST_F(StartTest, TwoQuickStartsLeaveOneCaptureProgram) {
    // The 300 ms sleep before ready keeps the first start waiting long enough for the second one
    // to arrive.
    script("sleep:300;err:ready\\r\\n;watch-input;stream");
    RecordedEvents first_events;
    RecordedEvents second_events;
    std::future<bool> first = start(std::nullopt, first_events.emitter());
    std::future<bool> second = start(std::nullopt, second_events.emitter());
    const std::optional<bool> first_answer = answer_of(first);
    const std::optional<bool> second_answer = answer_of(second);
    ASSERT_TRUE(first_answer && second_answer);
    EXPECT_NE(*first_answer, *second_answer) << "exactly one start owns the capture";

    // The first start may have been superseded before it started its capture program.
    EXPECT_GE(started().size(), 1u);
    EXPECT_LE(started().size(), 2u);
    EXPECT_TRUE(wait_until([] { return child_process_ids().size() == 1; }, 20s));
    // The events of whichever start answered true must keep growing.
    RecordedEvents& current = *first_answer ? first_events : second_events;
    const std::size_t seen = current.count();
    EXPECT_TRUE(current.wait_for_count(seen + 3, 20s)) << "the surviving capture streams";
}

// Starts that come while one runs wait in line or supersede the waiting one: of many starts at once only the
// newest gets the capture, and the capture programs and threads that exist at any time stay few.
TEST_F(StartTest, ManyStartsAtOnceRunOneAtATime) {
    script("sleep:50;err:ready\\r\\n;watch-input;stream");
    // With a 50 ms delay before ready, 300 starts arrive far faster than they can finish, so they
    // must queue or supersede each other.
    constexpr int kStarts = 300;
    const std::size_t threads_before = thread_count();
    std::atomic<bool> sampling = true;
    std::size_t most_children = 0;
    std::size_t most_threads = 0;
    // The sampler polls every 2 ms, so the maxima are samples and can miss shorter peaks. They are
    // read only after join, which orders the sampler's writes before those reads.
    std::thread sampler([&] {
        while (sampling) {
            most_children = std::max(most_children, child_process_ids().size());
            most_threads = std::max(most_threads, thread_count());
            std::this_thread::sleep_for(2ms);
        }
    });
    std::vector<std::future<bool>> answers;
    for (int i = 0; i < kStarts; ++i) {
        answers.push_back(start(std::nullopt, RecordedEvents().emitter()));
    }
    int started_true = 0;
    int unanswered = 0;
    for (std::future<bool>& answer : answers) {
        // A start that gives no answer within 60 s counts as unanswered rather than blocking the
        // test.
        const std::optional<bool> value = answer_of(answer, 60s);
        unanswered += value ? 0 : 1;
        started_true += value.value_or(false) ? 1 : 0;
    }
    sampling = false;
    sampler.join();
    EXPECT_EQ(unanswered, 0);
    EXPECT_EQ(started_true, 1) << "only the newest start keeps the capture";
    EXPECT_TRUE(wait_until([] { return child_process_ids().size() == 1; }, 20s));
    EXPECT_LE(most_children, 16u) << "capture programs alive at once (stopped ones until reaped)";
    EXPECT_LE(most_threads, threads_before + 40) << "threads at once, " << threads_before << " before";
    std::printf(
        "%d starts: %zu capture programs started, at most %zu alive and %zu threads at once "
        "(%zu before)\n",
        kStarts, started().size(), most_children, most_threads, threads_before);
}

TEST_F(StartTest, MissingCaptureProgramStopsTheRunningOneAndAnswersFalse) {
    std::future<bool> running = start(std::nullopt, RecordedEvents().emitter());
    ASSERT_EQ(answer_of(running), true);
    const std::uint64_t before = CAPTURE_GENERATION.load();

    // The report folder holds no capture program, so this start cannot launch one; it still stops
    // the running capture, moving the counter by exactly one.
    std::future<bool> answer = start(std::nullopt, RecordedEvents().emitter(), report_);
    EXPECT_EQ(answer_of(answer), false);
    EXPECT_EQ(CAPTURE_GENERATION.load(), before + 1);
    EXPECT_FALSE(CAPTURE.lock()->session.has_value());
    EXPECT_TRUE(wait_until([] { return child_process_ids().empty(); }, 20s));
}

// While a start waits for "ready", every worker of the task runtime is free: as many tasks as there are
// workers can all run at once.
TEST_F(StartTest, TheWaitHoldsNoWorker) {
    script("wait-input");
    std::future<bool> answer = start(std::nullopt, RecordedEvents().emitter());
    ASSERT_TRUE(
        wait_until([] { return CAPTURE.lock()->session.has_value(); }, 20s));  // stored: the wait is on

    const unsigned workers = std::max(2u, std::thread::hardware_concurrency());
    auto arrived = std::make_shared<std::atomic<unsigned>>(0);
    std::vector<std::future<bool>> together;
    for (unsigned i = 0; i < workers; ++i) {
        auto met = std::make_shared<std::promise<bool>>();
        together.push_back(met->get_future());
        // Each task counts itself in and then waits up to 3 s for all the others. If the pending
        // start held a worker, one task could not run and the waiting ones would see false.
        fw::spawn([arrived, workers, met] {
            arrived->fetch_add(1);
            met->set_value(wait_until([&] { return arrived->load() == workers; }, 3s));
        });
    }
    for (std::future<bool>& met : together) {
        EXPECT_TRUE(met.get());
    }
    // A zero wait checks that the start is still pending, so the tasks above ran during its wait.
    EXPECT_EQ(answer.wait_for(0s), std::future_status::timeout) << "the start answered before the test ran";
    stop_capture();
    EXPECT_EQ(answer_of(answer), false);
}

}  // namespace
}  // namespace desktop::testing
