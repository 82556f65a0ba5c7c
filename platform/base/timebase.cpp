#include "base/timebase.h"

#include <cerrno>
#include <sched.h>
#include <time.h>

extern "C" {

ULONGLONG GetTickCount64(void)
{
    // Monotonic: a change of the wall clock must not fire or stall any time-out.
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<ULONGLONG>(now.tv_sec) * 1000u + static_cast<ULONGLONG>(now.tv_nsec) / 1000000u;
}

DWORD GetTickCount(void)
{
    return static_cast<DWORD>(GetTickCount64());
}

void Sleep(DWORD milliseconds)
{
    if (milliseconds == 0) {
        // Gives up the rest of the time slice, as callers polling in a loop expect.
        sched_yield();
        return;
    }
    timespec left{};
    left.tv_sec = static_cast<time_t>(milliseconds / 1000u);
    left.tv_nsec = static_cast<long>(milliseconds % 1000u) * 1000000L;
    // A signal handled by the process must not shorten the sleep.
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

} // extern "C"
