// Opening files and serial lines by name, and the handle-level entry points.
#include "io/fileobject.h"

#include "base/lasterror.h"
#include "base/winerror.h"
#include "registry/serialports.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/serial.h>
#include <string>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Pseudo-terminal slaves (/dev/pts/N) have these majors; they have no modem lines and
// keep no character framing.
constexpr unsigned kPtySlaveMajorFirst = 136;
constexpr unsigned kPtySlaveMajorLast = 143;
constexpr unsigned kMaxPortNumber = 256;

bool EqualsNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = char(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

// "COMn" or "\\.\COMn" in any case, n from 1 to 256 without leading zeros; 0 otherwise.
unsigned SerialPortNumber(std::string_view name)
{
    if (name.size() > 4 && name.substr(0, 4) == "\\\\.\\")
        name.remove_prefix(4);
    if (name.size() < 4 || name.size() > 6 || !EqualsNoCase(name.substr(0, 3), "com"))
        return 0;
    std::string_view digits = name.substr(3);
    if (digits[0] == '0')
        return 0;
    unsigned number = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return 0;
        number = number * 10 + unsigned(c - '0');
    }
    return number <= kMaxPortNumber ? number : 0;
}

bool IsPseudoTerminalSlave(const struct stat& st)
{
    unsigned major = ::major(st.st_rdev);
    return S_ISCHR(st.st_mode) && major >= kPtySlaveMajorFirst && major <= kPtySlaveMajorLast;
}

bool SetNonBlocking(int fd, bool on)
{
    int flags = fcntl(fd, F_GETFL);
    if (flags < 0)
        return false;
    int wanted = on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    return wanted == flags || fcntl(fd, F_SETFL, wanted) == 0;
}

HANDLE Fail(DWORD code)
{
    SetLastError(code);
    return INVALID_HANDLE_VALUE;
}

HANDLE FailClosing(int fd, DWORD code)
{
    close(fd);
    return Fail(code);
}

HANDLE Register(int fd, FileKind kind, bool overlapped, bool pseudoTerminal)
{
    std::shared_ptr<CFileObject> object;
    try {
        object = std::make_shared<CFileObject>(fd, kind, overlapped, pseudoTerminal);
    } catch (...) {
        return FailClosing(fd, ERROR_NOT_ENOUGH_MEMORY);
    }
    HANDLE handle = RegisterHandle(object);
    if (!handle)
        return Fail(ERROR_NOT_ENOUGH_MEMORY); // the object closes the descriptor
    return handle;
}

// A serial line: ours alone (a lock that root cannot pass either, and the tty's own
// exclusive mode), raw, with the receiver on and modem control ignored.
HANDLE OpenSerial(int fd, bool overlapped, bool pseudoTerminal)
{
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int err = errno;
        return FailClosing(fd, err == EWOULDBLOCK ? ERROR_ACCESS_DENIED : Win32FromErrno(err));
    }
    ioctl(fd, TIOCEXCL);
    struct termios t = {};
    if (tcgetattr(fd, &t) != 0)
        return FailClosing(fd, Win32FromErrno(errno));
    cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    // One byte minimum: a read with nothing there says EAGAIN, and 0 then means hang-up.
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    if (tcsetattr(fd, TCSANOW, &t) != 0)
        return FailClosing(fd, Win32FromErrno(errno));
    return Register(fd, FileKind::Serial, overlapped, pseudoTerminal);
}

DWORD OpenErrorCode(int err, const std::string& path)
{
    if (err == ENOENT) {
        // A missing directory on the way is a missing path, not a missing file.
        size_t slash = path.rfind('/');
        if (slash != std::string::npos && slash > 0) {
            struct stat st = {};
            std::string parent = path.substr(0, slash);
            if (stat(parent.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
                return ERROR_PATH_NOT_FOUND;
        }
        return ERROR_FILE_NOT_FOUND;
    }
    if (err == EBUSY) // another process holds the tty exclusively
        return ERROR_ACCESS_DENIED;
    return Win32FromErrno(err);
}

} // namespace

CFileObject::CFileObject(int fd, FileKind kind, bool overlapped, bool pseudoTerminal)
    : m_fd(fd), m_kind(kind), m_overlapped(overlapped), m_pseudoTerminal(pseudoTerminal)
{
    struct stat st = {};
    m_socket = fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
    if (overlapped && kind != FileKind::Regular)
        m_wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    m_settings.fBinary = TRUE;
    m_settings.fDtrControl = DTR_CONTROL_ENABLE;
    m_settings.fRtsControl = RTS_CONTROL_ENABLE;
    m_settings.XonLim = 2048;
    m_settings.XoffLim = 512;
}

CFileObject::~CFileObject()
{
    // An operation still pending keeps its OVERLAPPED as it is: the caller may already
    // have freed it, so nothing here writes to it. The tty's exclusive mode ends with its
    // last open file; clearing it here would open the line to others while a process we
    // handed the descriptor to still uses it.
    if (m_rs485 && m_fd >= 0) {
        // The device keeps its RS-485 mode across opens: give the next user a plain line.
        struct serial_rs485 rs = {};
        if (ioctl(m_fd, TIOCGRS485, &rs) == 0) {
            rs.flags &= ~__u32(SER_RS485_ENABLED);
            ioctl(m_fd, TIOCSRS485, &rs);
        }
    }
    if (m_fd >= 0)
        close(m_fd);
    if (m_wakeFd >= 0)
        close(m_wakeFd);
}

std::shared_ptr<CFileObject> FileObjectOf(HANDLE handle)
{
    std::shared_ptr<CFileObject> object = LookupHandleAs<CFileObject>(handle);
    if (!object)
        SetLastError(ERROR_INVALID_HANDLE);
    return object;
}

std::shared_ptr<CFileObject> SerialObjectOf(HANDLE handle)
{
    std::shared_ptr<CFileObject> object = FileObjectOf(handle);
    if (object && object->Kind() != FileKind::Serial) {
        SetLastError(ERROR_INVALID_FUNCTION);
        return nullptr;
    }
    return object;
}

std::string ResolveSerialPortName(std::string_view name)
{
    if (!name.empty() && name[0] == '/')
        return std::string(name);
    unsigned number = SerialPortNumber(name);
    if (number == 0)
        return {};
    // The table checks what it lists; a path is still only used when it is absolute.
    std::string path = SerialDevicePathForPort("COM" + std::to_string(number));
    if (path.empty() || path[0] != '/' || path.size() >= PATH_MAX)
        return {};
    return path;
}

extern "C" HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD /*shareMode*/,
                              LPSECURITY_ATTRIBUTES /*attributes*/, DWORD disposition, DWORD flags,
                              HANDLE /*templateFile*/)
{
    if (!name)
        return Fail(ERROR_INVALID_PARAMETER);
    std::string_view given(name);
    if (given.empty())
        return Fail(ERROR_PATH_NOT_FOUND);
    if (disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING)
        return Fail(ERROR_INVALID_PARAMETER);
    if (disposition == TRUNCATE_EXISTING && !(access & GENERIC_WRITE))
        return Fail(ERROR_INVALID_PARAMETER);
    const bool overlapped = (flags & FILE_FLAG_OVERLAPPED) != 0;

    std::string path;
    bool portName = SerialPortNumber(given) != 0;
    if (portName) {
        path = ResolveSerialPortName(given);
        if (path.empty())
            return Fail(ERROR_FILE_NOT_FOUND);
        disposition = OPEN_EXISTING; // a port name never creates a file
    } else if (given.substr(0, 4) == "\\\\.\\") {
        return Fail(ERROR_FILE_NOT_FOUND); // no other devices by that namespace here
    } else {
        path = std::string(given);
    }
    if (path.size() >= PATH_MAX)
        return Fail(ERROR_FILENAME_EXCED_RANGE);

    struct stat st = {};
    if (stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return Fail(ERROR_ACCESS_DENIED);
        if (S_ISCHR(st.st_mode)) {
            if (disposition == CREATE_NEW)
                return Fail(ERROR_FILE_EXISTS);
            int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0)
                return Fail(OpenErrorCode(errno, path));
            struct stat opened = {};
            if (fstat(fd, &opened) == 0 && isatty(fd))
                return OpenSerial(fd, overlapped, IsPseudoTerminalSlave(opened));
            close(fd); // another device: opened below with the access asked for
        }
    }

    int mode = O_RDONLY;
    if ((access & GENERIC_READ) && (access & GENERIC_WRITE))
        mode = O_RDWR;
    else if (access & GENERIC_WRITE)
        mode = O_WRONLY;
    // Non-blocking so that a FIFO or a device cannot hang the open.
    const int base = mode | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;

    int fd = -1;
    bool existed = false;
    // Creating and opening race with other processes; a few rounds settle it.
    for (int attempt = 0; attempt < 8; ++attempt) {
        if (disposition == CREATE_NEW) {
            fd = open(path.c_str(), base | O_CREAT | O_EXCL, 0666);
            break;
        }
        if (disposition == OPEN_EXISTING || disposition == TRUNCATE_EXISTING) {
            fd = open(path.c_str(), base | (disposition == TRUNCATE_EXISTING ? O_TRUNC : 0));
            existed = true;
            break;
        }
        fd = open(path.c_str(), base | (disposition == CREATE_ALWAYS ? O_TRUNC : 0));
        if (fd >= 0 || errno != ENOENT) {
            existed = true;
            break;
        }
        fd = open(path.c_str(), base | O_CREAT | O_EXCL, 0666);
        existed = false;
        if (fd >= 0 || errno != EEXIST)
            break;
    }
    if (fd < 0)
        return Fail(OpenErrorCode(errno, path));

    struct stat opened = {};
    if (fstat(fd, &opened) != 0)
        return FailClosing(fd, Win32FromErrno(errno));
    if (S_ISDIR(opened.st_mode))
        return FailClosing(fd, ERROR_ACCESS_DENIED);
    FileKind kind = FileKind::Stream;
    if (S_ISREG(opened.st_mode)) {
        kind = FileKind::Regular;
        SetNonBlocking(fd, false);
    } else if (S_ISCHR(opened.st_mode) && isatty(fd)) {
        // Became a tty between the look and the open: a line is opened for both directions.
        close(fd);
        fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return Fail(OpenErrorCode(errno, path));
        if (fstat(fd, &opened) != 0 || !isatty(fd))
            return FailClosing(fd, ERROR_ACCESS_DENIED);
        return OpenSerial(fd, overlapped, IsPseudoTerminalSlave(opened));
    }
    HANDLE handle = Register(fd, kind, overlapped, false);
    if (handle != INVALID_HANDLE_VALUE) {
        bool reportExisting = existed && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS);
        SetLastError(reportExisting ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    }
    return handle;
}

int FileDescriptorOf(HANDLE file)
{
    std::shared_ptr<CFileObject> object = LookupHandleAs<CFileObject>(file);
    return object ? object->Descriptor() : -1;
}

std::shared_ptr<const void> HoldFileDescriptor(HANDLE file, int& fd)
{
    std::shared_ptr<CFileObject> object = LookupHandleAs<CFileObject>(file);
    fd = object ? object->Descriptor() : -1;
    if (fd < 0)
        return nullptr;
    return object;
}

HANDLE HandleFromDescriptor(int fd, bool overlapped)
{
    struct stat st = {};
    if (fd < 0 || fstat(fd, &st) != 0)
        return Fail(ERROR_INVALID_HANDLE);
    if (S_ISDIR(st.st_mode))
        return Fail(ERROR_ACCESS_DENIED);
    int fdFlags = fcntl(fd, F_GETFD);
    if (fdFlags >= 0)
        fcntl(fd, F_SETFD, fdFlags | FD_CLOEXEC);
    FileKind kind = FileKind::Stream;
    if (S_ISREG(st.st_mode))
        kind = FileKind::Regular;
    else if (isatty(fd))
        kind = FileKind::Serial;
    if (kind != FileKind::Regular && !SetNonBlocking(fd, true))
        return Fail(Win32FromErrno(errno));
    std::shared_ptr<CFileObject> object;
    try {
        object = std::make_shared<CFileObject>(fd, kind, overlapped, IsPseudoTerminalSlave(st));
    } catch (...) {
        return Fail(ERROR_NOT_ENOUGH_MEMORY);
    }
    HANDLE handle = RegisterHandle(object);
    if (!handle) {
        object->DetachDescriptor(); // a failed wrap leaves the descriptor with the caller
        return Fail(ERROR_NOT_ENOUGH_MEMORY);
    }
    return handle;
}

bool OpenPseudoTerminal(int& masterFd, std::string& slavePath)
{
    masterFd = -1;
    slavePath.clear();
    int fd = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        SetLastErrorFromErrno(errno);
        return false;
    }
    char name[128];
    struct termios t = {};
    if (grantpt(fd) != 0 || unlockpt(fd) != 0 || ptsname_r(fd, name, sizeof name) != 0 ||
        tcgetattr(fd, &t) != 0) {
        SetLastErrorFromErrno(errno);
        close(fd);
        return false;
    }
    // The master's own line discipline must not echo or translate what the slave sends.
    cfmakeraw(&t);
    if (tcsetattr(fd, TCSANOW, &t) != 0 || !SetNonBlocking(fd, true)) {
        SetLastErrorFromErrno(errno);
        close(fd);
        return false;
    }
    masterFd = fd;
    slavePath = name;
    return true;
}

extern "C" {

BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD toRead, LPDWORD read, LPOVERLAPPED overlapped)
{
    if (read)
        *read = 0;
    std::shared_ptr<CFileObject> object = FileObjectOf(file);
    if (!object)
        return FALSE;
    if (!buffer && toRead > 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return object->Read(buffer, toRead, read, overlapped);
}

BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD toWrite, LPDWORD written, LPOVERLAPPED overlapped)
{
    if (written)
        *written = 0;
    std::shared_ptr<CFileObject> object = FileObjectOf(file);
    if (!object)
        return FALSE;
    if (!buffer && toWrite > 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return object->Write(buffer, toWrite, written, overlapped);
}

BOOL GetOverlappedResult(HANDLE file, LPOVERLAPPED overlapped, LPDWORD transferred, BOOL wait)
{
    std::shared_ptr<CFileObject> object = FileObjectOf(file);
    if (!object)
        return FALSE;
    return object->OverlappedResult(overlapped, transferred, wait ? INFINITE : 0);
}

BOOL GetOverlappedResultEx(HANDLE file, LPOVERLAPPED overlapped, LPDWORD transferred, DWORD milliseconds,
                           BOOL /*alertable*/)
{
    std::shared_ptr<CFileObject> object = FileObjectOf(file);
    if (!object)
        return FALSE;
    return object->OverlappedResult(overlapped, transferred, milliseconds);
}

BOOL CancelIo(HANDLE file)
{
    std::shared_ptr<CFileObject> object = FileObjectOf(file);
    if (!object)
        return FALSE;
    object->CancelPending(true, true);
    return TRUE;
}

BOOL FlushFileBuffers(HANDLE file)
{
    std::shared_ptr<CFileObject> object = FileObjectOf(file);
    if (!object)
        return FALSE;
    int rc = 0;
    switch (object->Kind()) {
    case FileKind::Regular:
        rc = fsync(object->Descriptor());
        break;
    case FileKind::Serial:
        do {
            rc = tcdrain(object->Descriptor());
        } while (rc != 0 && errno == EINTR);
        break;
    case FileKind::Stream:
        break; // nothing is buffered on our side of a pipe or socket
    }
    if (rc != 0) {
        SetLastErrorFromErrno(errno);
        return FALSE;
    }
    return TRUE;
}

} // extern "C"
