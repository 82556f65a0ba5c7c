/*
 * Checks the last-error code: each thread keeps its own value, and the WinSock setters and getters
 * share that same value. It also checks that SetLastErrorFromErrno both stores and returns its
 * mapped code, and that LastErrorKeeper puts the earlier code back when its scope ends. Two
 * parameterised tables pin down how errno values map onto Win32 codes and onto WinSock numbers.
 */
#include "base/lasterror.h"
#include "base/winerror.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <future>
#include <ostream>
#include <thread>

namespace {

using namespace std::chrono_literals;

// The two threads hand control back and forth through two promises, so each read and write happens
// at a known point relative to the other thread.
TEST(LastError, EachThreadKeepsItsOwn)
{
    SetLastError(ERROR_ACCESS_DENIED);

    std::promise<void> workerSet;
    std::promise<void> mainSet;
    std::shared_future<void> mainSetFuture = mainSet.get_future().share();
    // Both start at a value neither expected result has, so a read that never happened fails the
    // checks below.
    DWORD seenAtStart = 0xDEAD;
    DWORD seenAfterMainSet = 0xDEAD;
    std::thread worker([&] {
        // Read before this thread sets anything: a fresh thread must see ERROR_SUCCESS, not the
        // main thread's ERROR_ACCESS_DENIED.
        seenAtStart = GetLastError();
        SetLastError(ERROR_FILE_NOT_FOUND);
        workerSet.set_value();
        // The worker waits until main has set ERROR_BUSY and then reads its own value again;
        // ERROR_FILE_NOT_FOUND there shows that main's write did not reach it. The timeout makes a
        // lost signal leave the sentinel instead of hanging.
        if (mainSetFuture.wait_for(5s) == std::future_status::ready)
            seenAfterMainSet = GetLastError();
    });
    ASSERT_EQ(workerSet.get_future().wait_for(5s), std::future_status::ready);
    // The worker has already set its code, yet main must still see its own.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    SetLastError(ERROR_BUSY);
    mainSet.set_value();
    // Joining before the checks makes the worker's writes to the captured values complete and
    // visible here.
    worker.join();

    EXPECT_EQ(seenAtStart, static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(seenAfterMainSet, static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BUSY));
}

// One value serves both interfaces: a WinSock set is seen by GetLastError, and a Win32 set is seen
// by WSAGetLastError.
TEST(LastError, WinSockErrorIsTheSameValue)
{
    WSASetLastError(WSAECONNRESET);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(WSAECONNRESET));
    SetLastError(ERROR_TIMEOUT);
    EXPECT_EQ(WSAGetLastError(), ERROR_TIMEOUT);
}

TEST(LastError, SetFromErrnoStoresAndReturnsTheMappedCode)
{
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(SetLastErrorFromErrno(ENOENT), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST(LastError, KeeperRestoresTheCodeOnScopeExit)
{
    SetLastError(ERROR_SEM_TIMEOUT);
    {
        // The keeper saves ERROR_SEM_TIMEOUT when it is constructed and writes it back when it is
        // destroyed, overriding ERROR_GEN_FAILURE.
        LastErrorKeeper keep;
        SetLastError(ERROR_GEN_FAILURE);
    }
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SEM_TIMEOUT));
}

struct SWin32Case
{
    int err;
    DWORD code;
};

// Lets gtest name a failing parameter as "errno N" instead of dumping the struct's bytes.
std::ostream& operator<<(std::ostream& os, const SWin32Case& c)
{
    return os << "errno " << c.err;
}

class Win32FromErrnoTest : public testing::TestWithParam<SWin32Case>
{
};

TEST_P(Win32FromErrnoTest, Maps)
{
    EXPECT_EQ(Win32FromErrno(GetParam().err), GetParam().code) << "errno " << GetParam().err;
}

// Several errno values share one code (EACCES and EPERM; EMFILE and ENFILE; ENOENT, ENXIO and
// ENODEV). 0 maps to ERROR_SUCCESS, and -1, which stands for an unlisted value, falls to
// ERROR_GEN_FAILURE.
INSTANTIATE_TEST_SUITE_P(
    Table, Win32FromErrnoTest,
    testing::Values(SWin32Case{0, ERROR_SUCCESS}, SWin32Case{ENOENT, ERROR_FILE_NOT_FOUND},
                    SWin32Case{ENOTDIR, ERROR_PATH_NOT_FOUND}, SWin32Case{EACCES, ERROR_ACCESS_DENIED},
                    SWin32Case{EPERM, ERROR_ACCESS_DENIED}, SWin32Case{EBADF, ERROR_INVALID_HANDLE},
                    SWin32Case{ENOMEM, ERROR_NOT_ENOUGH_MEMORY}, SWin32Case{EINVAL, ERROR_INVALID_PARAMETER},
                    SWin32Case{EEXIST, ERROR_FILE_EXISTS}, SWin32Case{EBUSY, ERROR_BUSY},
                    SWin32Case{ETIMEDOUT, ERROR_TIMEOUT}, SWin32Case{ENOSPC, ERROR_DISK_FULL},
                    SWin32Case{EMFILE, ERROR_TOO_MANY_OPEN_FILES},
                    SWin32Case{ENFILE, ERROR_TOO_MANY_OPEN_FILES},
                    SWin32Case{ENAMETOOLONG, ERROR_FILENAME_EXCED_RANGE}, SWin32Case{EIO, ERROR_GEN_FAILURE},
                    SWin32Case{EPIPE, ERROR_BROKEN_PIPE}, SWin32Case{ENXIO, ERROR_FILE_NOT_FOUND},
                    SWin32Case{ENODEV, ERROR_FILE_NOT_FOUND}, SWin32Case{EAGAIN, ERROR_NOT_READY},
                    SWin32Case{EFAULT, ERROR_NOACCESS}, SWin32Case{EDOM, ERROR_GEN_FAILURE},
                    SWin32Case{-1, ERROR_GEN_FAILURE}));

struct SWsaCase
{
    int err;
    int code;
};

std::ostream& operator<<(std::ostream& os, const SWsaCase& c)
{
    return os << "errno " << c.err;
}

class WsaFromErrnoTest : public testing::TestWithParam<SWsaCase>
{
};

TEST_P(WsaFromErrnoTest, Maps)
{
    EXPECT_EQ(WsaFromErrno(GetParam().err), GetParam().code) << "errno " << GetParam().err;
}

// The expected codes are raw WinSock numbers. EIO and the unlisted -1 get the same number as
// ENETDOWN, and pairs such as ECONNRESET and EPIPE, or ENOTSOCK and EBADF, share one number each.
INSTANTIATE_TEST_SUITE_P(
    Table, WsaFromErrnoTest,
    testing::Values(SWsaCase{0, 0}, SWsaCase{EAGAIN, 10035}, SWsaCase{EWOULDBLOCK, 10035},
                    SWsaCase{ETIMEDOUT, 10060}, SWsaCase{ECONNREFUSED, 10061}, SWsaCase{ECONNRESET, 10054},
                    SWsaCase{EPIPE, 10054}, SWsaCase{ENOTCONN, 10057}, SWsaCase{ENOTSOCK, 10038},
                    SWsaCase{EBADF, 10038}, SWsaCase{EINVAL, 10022}, SWsaCase{EINPROGRESS, 10036},
                    SWsaCase{EALREADY, 10037}, SWsaCase{EISCONN, 10056}, SWsaCase{EADDRINUSE, 10048},
                    SWsaCase{EADDRNOTAVAIL, 10049}, SWsaCase{ENETDOWN, 10050}, SWsaCase{ENETUNREACH, 10051},
                    SWsaCase{ENETRESET, 10052}, SWsaCase{ECONNABORTED, 10053}, SWsaCase{ENOBUFS, 10055},
                    SWsaCase{EHOSTUNREACH, 10065}, SWsaCase{EHOSTDOWN, 10064}, SWsaCase{EMSGSIZE, 10040},
                    SWsaCase{EAFNOSUPPORT, 10047}, SWsaCase{EPROTONOSUPPORT, 10043},
                    SWsaCase{EOPNOTSUPP, 10045}, SWsaCase{EMFILE, 10024}, SWsaCase{EACCES, 10013},
                    SWsaCase{EFAULT, 10014}, SWsaCase{EINTR, 10004}, SWsaCase{EIO, 10050},
                    SWsaCase{-1, 10050}));

} // namespace
