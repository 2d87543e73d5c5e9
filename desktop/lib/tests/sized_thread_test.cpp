/*
 * Checks run_on_sized_thread. It runs the body on a new thread with exactly the stack size asked
 * for, reports a failing or throwing body as Failed instead of ending the process, and returns an
 * error when no thread with that stack can be made.
 */
#include <gtest/gtest.h>
#include <pthread.h>

#include <stdexcept>

#include "desktop/sized_thread.hpp"
#include "framework/failure.hpp"

namespace desktop {
namespace {

TEST(SizedThread, RunsWithExactlyTheStackAsked) {
    constexpr std::size_t stack = 8 * 1024 * 1024;
    std::size_t seen = 0;
    bool other_thread = false;
    const pthread_t caller = pthread_self();
    const auto outcome = run_on_sized_thread(stack, "sized thread test", [&] {
        pthread_attr_t attributes;
        // pthread_getattr_np is a GNU extension; an ASSERT failure here returns only from the
        // lambda, and seen then stays 0.
        ASSERT_EQ(pthread_getattr_np(pthread_self(), &attributes), 0);
        pthread_attr_getstacksize(&attributes, &seen);
        pthread_attr_destroy(&attributes);
        other_thread = !pthread_equal(caller, pthread_self());
    });
    ASSERT_TRUE(outcome.ok());
    EXPECT_EQ(outcome.value(), ThreadOutcome::Returned);
    EXPECT_EQ(seen, stack);
    EXPECT_TRUE(other_thread);
}

TEST(SizedThread, FailureEndsOnlyThatThread) {
    const auto failed = run_on_sized_thread(1 << 20, "failing", [] { fw::fail("context broke"); });
    ASSERT_TRUE(failed.ok());
    EXPECT_EQ(failed.value(), ThreadOutcome::Failed);
    const auto thrown = run_on_sized_thread(1 << 20, "throwing", [] { throw std::runtime_error("x"); });
    EXPECT_EQ(thrown.value(), ThreadOutcome::Failed);
}

TEST(SizedThread, ImpossibleStackIsAnError) {
    // No thread can be made with a one-byte stack, so the result is an error that carries a
    // message.
    const auto result = run_on_sized_thread(1, "tiny", [] {});
    ASSERT_FALSE(result.ok());
    EXPECT_FALSE(result.error().message.empty());
}

}  // namespace
}  // namespace desktop
