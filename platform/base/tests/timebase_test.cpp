/*
 * Checks two timing calls against the steady clock. The tick counters must advance by at least the
 * time slept. Sleep must keep sleeping through a signal handler that interrupts it, so a wait
 * lasts its full length.
 */
#include "base/timebase.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <pthread.h>
#include <signal.h>
#include <thread>

namespace {

using namespace std::chrono_literals;

TEST(TickCount, FollowsTheMonotonicClock)
{
    ULONGLONG before = GetTickCount64();
    DWORD before32 = GetTickCount();
    Sleep(30);
    ULONGLONG after = GetTickCount64();
    EXPECT_GE(after - before, 30u);
    EXPECT_LT(after - before, 10000u);
    // The 32-bit form is the low half of the same clock (modulo wrap-around).
    EXPECT_LT(static_cast<DWORD>(static_cast<DWORD>(after) - before32), 10000u);
}

std::atomic<int> g_signals{0};

void CountSignal(int)
{
    g_signals.fetch_add(1);
}

TEST(SleepTest, SignalDoesNotShortenTheSleep)
{
    struct sigaction action = {};
    struct sigaction previous = {};
    action.sa_handler = CountSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0; // no SA_RESTART: nanosleep returns EINTR
    ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);
    g_signals = 0;

    // Taken before the thread starts so that the interrupter sends the signal to this thread while
    // it sits in Sleep, not to itself.
    pthread_t sleeper = pthread_self();
    std::thread interrupter([sleeper] {
        std::this_thread::sleep_for(50ms);
        pthread_kill(sleeper, SIGUSR1);
    });
    auto start = std::chrono::steady_clock::now();
    Sleep(300);
    auto elapsed = std::chrono::steady_clock::now() - start;
    interrupter.join();
    sigaction(SIGUSR1, &previous, nullptr);

    EXPECT_EQ(g_signals.load(), 1);
    // Sleep(300) is interrupted after about 50 ms and must still last at least 300 ms; the upper
    // bound only catches a hang.
    EXPECT_GE(elapsed, 300ms);
    EXPECT_LT(elapsed, 10s);
}

} // namespace
