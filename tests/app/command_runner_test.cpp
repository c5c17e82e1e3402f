// The runner hands work to its worker and back under its own lock, so
// ThreadSanitizer sees that order; a race between the command and the
// interface thread meanwhile must still be caught, or a clean run under it
// would prove nothing.

#include "app/command_runner.h"

#include <atomic>
#include <stdexcept>
#include <vector>

#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#if defined(__SANITIZE_THREAD__)
#define VISTREL_UNDER_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VISTREL_UNDER_TSAN 1
#endif
#endif

namespace vistrel {
namespace {

TEST(CommandRunner, WhatTheInterfaceThreadDidBeforeAndTheCommandDidAreSeenAfter) {
    CommandRunner runner;
    int before = 1;
    int during = 0;
    for (int round = 0; round < 3; ++round) {
        runner.run([&] { during = before + 1; });
        EXPECT_EQ(during, round + 2);
        before = during;
    }
}

TEST(CommandRunner, AnExceptionOfTheCommandIsThrownByRun) {
    CommandRunner runner;
    EXPECT_THROW(runner.run([] { throw std::runtime_error("no"); }), std::runtime_error);
    bool ran = false;
    runner.run([&] { ran = true; });
    EXPECT_TRUE(ran);
}

TEST(CommandRunner, ACallOnTheInterfaceThreadRunsThereWhileTheCommandWaits) {
    CommandRunner runner;
    Qt::HANDLE called = nullptr;
    runner.run([&] { runner.waitOnInterfaceThread([&] { called = QThread::currentThreadId(); }); });
    EXPECT_EQ(called, QThread::currentThreadId());
}

#ifdef VISTREL_UNDER_TSAN
// Both threads write one int with nothing ordering them: the relaxed flags
// only make sure that both writes happen while the command runs.
void raceWithTheCommand(int& shared) {
    CommandRunner runner;
    std::atomic<bool> written = false;
    std::atomic<bool> answered = false;
    QTimer::singleShot(0, [&] {
        while (!written.load(std::memory_order_relaxed)) {
        }
        shared = 2;
        answered.store(true, std::memory_order_relaxed);
    });
    runner.run([&] {
        shared = 1;
        written.store(true, std::memory_order_relaxed);
        while (!answered.load(std::memory_order_relaxed)) {
        }
    });
}

// ThreadSanitizer misses a single race now and then when the machine is
// busy, even in a program of two plain threads; a hundred of them, each on
// an int of its own, are reported every time.
void raceWithTheCommandAgainAndAgain() {
    std::vector<int> shared(100, 0);
    for (int& one : shared)
        raceWithTheCommand(one);
}

TEST(CommandRunnerDeathTest, ARaceBetweenTheCommandAndTheInterfaceThreadIsReported) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(raceWithTheCommandAgainAndAgain(), "data race");
}
#endif

} // namespace
} // namespace vistrel
