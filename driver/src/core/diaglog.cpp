// The diagnostic log: one text file for every process of the user, named in the shared section.
// Each line is appended with a single write() on an O_APPEND descriptor, so lines of several
// processes never tear even when the log mutex could not be had.
#include "diaglog.h"

#include "attach.h"
#include "base/lasterror.h"
#include "base/textconv.h"
#include "base/trace.h"
#include "commerror.h"
#include "kernel/handles.h"
#include "kernel/process.h"
#include "kernel/sync.h"
#include "pellin.h"
#include "shareddata.h"

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr DWORD kLogWaitMs = 60000;
constexpr size_t kMessageMax = 2000; // bytes of a message; a longer one is cut
constexpr size_t kNameSize = sizeof(PellinSharedData::logFileName);
constexpr const char* kDefaultLogName = "PellinErr.txt";

// Constant-initialised and trivially destructible (see shareddata.cpp).
std::atomic<int> g_level{0};
std::atomic<HANDLE> g_logMutex{nullptr};
// Keeps the name whole between the threads of this process when the named mutex is missing.
std::mutex g_localLogLock;

// Holds the log mutex for a scope. A wait that runs out goes on without it (a line is still
// written), and only a mutex that was taken is released.
class CLogLock
{
public:
    CLogLock() : m_mutex(g_logMutex.load())
    {
        if (m_mutex) {
            DWORD result = WaitForSingleObject(m_mutex, kLogWaitMs);
            m_taken = result == WAIT_OBJECT_0 || result == WAIT_ABANDONED;
        } else {
            g_localLogLock.lock();
        }
    }
    ~CLogLock()
    {
        if (!m_mutex)
            g_localLogLock.unlock();
        else if (m_taken)
            ReleaseMutex(m_mutex);
    }
    CLogLock(const CLogLock&) = delete;
    CLogLock& operator=(const CLogLock&) = delete;

private:
    HANDLE m_mutex;
    bool m_taken = false;
};

// The log file name, copied out of the section; the caller holds the log lock. The section is
// written by other processes, so its bytes are never trusted to hold a NUL.
void CopyLogName(char (&name)[kNameSize])
{
    std::memcpy(name, SharedData()->logFileName, kNameSize);
    name[kNameSize - 1] = '\0';
}

// The caller holds the log lock; name has fewer than kNameSize bytes.
void StoreLogName(const char* name, size_t length)
{
    char* target = SharedData()->logFileName;
    std::memcpy(target, name, length);
    std::memset(target + length, 0, kNameSize - length);
}

// The log file is kept open between lines, but only while the name still leads to it: a stat()
// of the name and an fstat() of the descriptor must show the same device and inode, else the
// name is opened again. So a log that a user deletes or moves while the driver runs gets a new
// file at the name and no more lines itself, as when every line opened the file; the open and
// close of each line are saved. The name is looked up before a line unless that was done less
// than kLogCheckNs ago, so that a burst of lines pays for it once: only lines within that
// interval after a move still reach the moved file. The descriptor is checked before every
// line: a host process that closed it may have another of its files on that number. Constant-initialised and trivially destructible (see shareddata.cpp); guarded by
// g_logFileLock, since a line may be written without the log mutex.
constexpr int64_t kLogCheckNs = 1000000; // 1 ms
struct CKeptLogFile
{
    int fd = -1;
    dev_t device = 0;
    ino_t inode = 0;
    int64_t checkedAt = 0; // CLOCK_MONOTONIC, ns
    char name[kNameSize] = {};
};
CKeptLogFile g_keptLog;
std::mutex g_logFileLock;

int64_t MonotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// The kept descriptor still holds the kept file.
bool KeptLogIsOpen()
{
    struct stat kept;
    return fstat(g_keptLog.fd, &kept) == 0 && kept.st_dev == g_keptLog.device && kept.st_ino == g_keptLog.inode;
}

// Forgets the kept file; its descriptor is closed only while it still is the kept file (a host
// that closed it may have another file on its number now).
void DropKeptLog()
{
    if (g_keptLog.fd >= 0 && KeptLogIsOpen())
        close(g_keptLog.fd);
    g_keptLog.fd = -1;
    g_keptLog.name[0] = '\0';
}

bool KeptLogIsNamed(const char* path)
{
    struct stat named;
    return stat(path, &named) == 0 && named.st_dev == g_keptLog.device && named.st_ino == g_keptLog.inode;
}

// The descriptor of the file the name leads to, opened again when it is not the kept one; -1
// when it cannot be opened. The caller holds g_logFileLock.
int LogFileFor(const char* path)
{
    int64_t now = MonotonicNs();
    if (g_keptLog.fd >= 0 && strcmp(g_keptLog.name, path) == 0 && KeptLogIsOpen()) {
        if (now - g_keptLog.checkedAt < kLogCheckNs && now >= g_keptLog.checkedAt)
            return g_keptLog.fd;
        if (KeptLogIsNamed(path)) {
            g_keptLog.checkedAt = now;
            return g_keptLog.fd;
        }
    }
    DropKeptLog();
    int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    struct stat opened;
    if (fstat(fd, &opened) != 0) {
        close(fd);
        return -1;
    }
    g_keptLog.fd = fd;
    g_keptLog.device = opened.st_dev;
    g_keptLog.inode = opened.st_ino;
    g_keptLog.checkedAt = now;
    std::memcpy(g_keptLog.name, path, strlen(path) + 1);
    return fd;
}

bool AppendLine(const char* path, const char* line, size_t length)
{
    if (!*path)
        return false;
    std::lock_guard<std::mutex> guard(g_logFileLock);
    int fd = LogFileFor(path);
    if (fd < 0)
        return false;
    // One write per line: O_APPEND places it whole at the end of the file.
    ssize_t written;
    do {
        written = write(fd, line, length);
    } while (written < 0 && errno == EINTR);
    return true;
}

} // namespace

int DiagnosticLevel()
{
    return g_level.load();
}

int WriteDiagnosticLog(int level, const char* format, ...)
{
    int current = g_level.load();
    if (level > current)
        return current;
    LastErrorKeeper keepLastError;
    int savedErrno = errno;

    // One byte beyond the limit tells whether the cut falls inside a character.
    char message[kMessageMax + 2];
    va_list args;
    va_start(args, format);
    const int formatted = format ? vsnprintf(message, sizeof message, format, args) : 0;
    va_end(args);
    if (formatted <= 0)
        message[0] = '\0';
    size_t messageLength = Utf8CutLength(std::string_view(message, strlen(message)), kMessageMax);
    message[messageLength] = '\0';

    time_t now = time(nullptr);
    char timeText[64] = "";
    if (!ctime_r(&now, timeText))
        timeText[0] = '\0';
    timeText[strcspn(timeText, "\n")] = '\0';

    char line[sizeof timeText + sizeof message + 8];
    int lineLength = snprintf(line, sizeof line, "%s : %s\n", timeText, message);
    if (lineLength < 0)
        return current;

    bool appended;
    {
        CLogLock lock;
        char name[kNameSize];
        CopyLogName(name);
        appended = AppendLine(name, line, static_cast<size_t>(lineLength));
    }
    if (!appended)
        MessageBeep(0xFFFFFFFF);
    OutputDebugStringA(line);
    errno = savedErrno;
    return current;
}

void DiagnosticLogAttach()
{
    LastErrorKeeper keepLastError;
    HANDLE mutex = CreateMutexA(nullptr, FALSE, "TDriverErrMutex");
    if (!mutex) {
        char text[64];
        snprintf(text, sizeof text, "\nGetLastError()=%d\n", int(GetLastError()));
        OutputDebugStringA("Pellin: failed to create a mutex for error log. Log might be corrupted.");
        OutputDebugStringA(text);
    }
    g_logMutex.store(mutex);

    char name[kNameSize];
    {
        CLogLock lock;
        CopyLogName(name);
        if (!name[0]) {
            char directory[kNameSize];
            DWORD length = GetCurrentDirectoryA(sizeof directory, directory);
            int n = -1;
            if (length > 0 && length < sizeof directory) {
                const char* separator = directory[length - 1] == '/' ? "" : "/";
                n = snprintf(name, sizeof name, "%s%s%s", directory, separator, kDefaultLogName);
            }
            if (n > 0 && size_t(n) < sizeof name) {
                StoreLogName(name, size_t(n));
            } else {
                // Left unset: lines are lost (with a beep) until a name is given.
                name[0] = '\0';
                OutputDebugStringA(
                    "Pellin: no default log file name: the current directory is unknown or too long.");
            }
        }
    }
    if (!name[0])
        return;
    // A log that exists already marks where this process's lines begin.
    int fd = open(name, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd >= 0) {
        close(fd);
        WriteDiagnosticLog(0, "---------------- New Pellin Session -------------------------");
    }
}

void DiagnosticLogDetach()
{
    {
        std::lock_guard<std::mutex> guard(g_logFileLock);
        DropKeptLog();
    }
    HANDLE mutex = g_logMutex.exchange(nullptr);
    if (mutex) {
        LastErrorKeeper keepLastError;
        CloseHandle(mutex);
    }
}

extern "C" {

PELLIN_API int PellinSetDiagnosticMode(int level)
{
    return PellinGuarded(FALSE, [&]() -> int {
        {
            CLogLock lock;
            int current = g_level.load();
            do {
                // The level only rises during the life of the process.
                if (level < 0 || level > 2 || level < current)
                    throw CError(PELLIN_ERR_INVALID_ARGUMENT);
            } while (!g_level.compare_exchange_weak(current, level));
        }
        if (level > 0)
            WriteDiagnosticLog(level, "---   Pellin Diagnostic Mode = 'Show Debug Messages' ---");
        return TRUE;
    });
}

PELLIN_API int PellinSetDiagnosticFilenameA(const char* name)
{
    return PellinGuarded(FALSE, [&]() -> int {
        size_t length = name ? strnlen(name, kNameSize) : 0;
        if (length == 0 || length >= kNameSize)
            throw CError(PELLIN_ERR_INVALID_ARGUMENT);
        CLogLock lock;
        StoreLogName(name, length);
        return TRUE;
    });
}

PELLIN_API int PellinSetDiagnosticFilenameW(const char16_t* name)
{
    return PellinGuarded(FALSE, [&]() -> int {
        char converted[kNameSize];
        if (!name ||
            WideCharToMultiByte(CP_ACP, 0, name, -1, converted, sizeof converted, nullptr, nullptr) == 0)
            throw CError(PELLIN_ERR_INVALID_ARGUMENT);
        return PellinSetDiagnosticFilenameA(converted);
    });
}

PELLIN_API int PellinSetDiagnosticFilename(const char* name)
{
    return PellinSetDiagnosticFilenameA(name);
}

} // extern "C"
