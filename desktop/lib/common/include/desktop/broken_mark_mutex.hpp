#pragma once

#include <atomic>
#include <exception>
#include <mutex>
#include <utility>

namespace desktop {

// A mutex over one value whose lock carries a broken mark. The mark is set when a guard is released while an
// exception unwinds through the guard's scope (the holder failed with the lock held) and stays set for the
// life of the mutex. Readers and writers decide for themselves what a broken lock means; the value stays
// reachable.
template <typename T>
class BrokenMarkMutex {
  public:
    class Guard {
      public:
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        Guard(Guard&&) = delete;
        Guard& operator=(Guard&&) = delete;

        ~Guard() {
            if (std::uncaught_exceptions() > exceptions_at_entry_) {
                owner_.broken_.store(true, std::memory_order_release);
            }
            owner_.mutex_.unlock();
        }

        // Whether the lock carried the broken mark when this guard took it.
        bool broken() const { return broken_at_entry_; }

        T& operator*() { return owner_.value_; }
        T* operator->() { return &owner_.value_; }

      private:
        friend class BrokenMarkMutex;
        explicit Guard(BrokenMarkMutex& owner)
            : owner_(owner), exceptions_at_entry_(std::uncaught_exceptions()) {
            owner_.mutex_.lock();
            broken_at_entry_ = owner_.broken_.load(std::memory_order_acquire);
        }

        BrokenMarkMutex& owner_;
        int exceptions_at_entry_;
        bool broken_at_entry_ = false;
    };

    BrokenMarkMutex() = default;
    explicit BrokenMarkMutex(T value) : value_(std::move(value)) {}
    BrokenMarkMutex(const BrokenMarkMutex&) = delete;
    BrokenMarkMutex& operator=(const BrokenMarkMutex&) = delete;

    // Waits for the lock. Returned by value: guaranteed copy elision, the guard never moves.
    Guard lock() { return Guard(*this); }

    bool is_broken() const { return broken_.load(std::memory_order_acquire); }

  private:
    std::mutex mutex_;
    std::atomic<bool> broken_{false};
    T value_{};
};

}  // namespace desktop
