// CFile over a POSIX descriptor.
#include "archive/file.h"

#include "base/lasterror.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

// Runs CFile on a POSIX descriptor. Open turns the mode and share bits into open flags and an
// advisory flock. Read and Write loop over the system calls and turn errno into CFileException.
// Close, Abort and the destructor release the descriptor. m_fd of -1 means closed: the I/O and
// position methods then throw invalidFile, while Flush, Close and Abort return quietly. m_regular,
// recorded at Open, decides whether Read keeps reading. m_strFilePath names the file in every
// exception thrown.
IMPLEMENT_DYNAMIC(CFile, CObject)

CFile::CFile() = default;

// Open fills the local exception with the cause, and the constructor throws that same exception.
CFile::CFile(LPCTSTR fileName, UINT openFlags)
{
    CFileException error;
    if (!Open(fileName, openFlags, &error))
        throw error;
}

// The result of close is ignored, so destruction never throws.
CFile::~CFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void CFile::ThrowErrno(int err) const
{
    CFileException::ThrowErrno(err, m_strFilePath);
}

// fail fills the caller's exception only when one is given, and always returns FALSE. An Open on
// an object that is already open fails with genericException and keeps the first descriptor.
BOOL CFile::Open(LPCTSTR fileName, UINT openFlags, CFileException* error)
{
    auto fail = [&](int cause, int err) {
        if (error != nullptr) {
            error->m_cause = cause;
            error->m_lOsError = err != 0 ? static_cast<LONG>(Win32FromErrno(err)) : -1;
            error->m_strFileName = fileName;
        }
        return FALSE;
    };
    if (m_fd >= 0)
        return fail(CFileException::genericException, EBUSY);
    if (fileName == nullptr || *fileName == '\0')
        return fail(CFileException::badPath, ENOENT);

    int flags = O_CLOEXEC;
    // The low two bits choose the access. modeRead is 0, so flags with no mode bits read. The
    // value 3 is rejected as genericException.
    switch (openFlags & 3u) {
    case modeRead:
        flags |= O_RDONLY;
        break;
    case modeWrite:
        flags |= O_WRONLY;
        break;
    case modeReadWrite:
        flags |= O_RDWR;
        break;
    default:
        return fail(CFileException::genericException, EINVAL);
    }
    if (openFlags & modeCreate)
        flags |= O_CREAT;

    // The 0666 mode is reduced by the process umask. The other flag bits, such as typeText and the
    // os* hints, are not read here.
    int fd = ::open(fileName, flags, 0666);
    if (fd < 0) {
        int err = errno;
        return fail(CFileException::ErrnoToException(err), err);
    }
    struct stat st;
    // Directories are refused after opening, and their descriptor is closed first so nothing
    // leaks.
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        return fail(CFileException::accessDenied, EISDIR);
    }
    int lock = 0;
    // Bits 0x70 choose the share mode: 0x10 takes an exclusive lock, 0x20 and 0x30 a shared one,
    // and 0x40 and 0 no lock. LOCK_NB makes a lock held elsewhere fail at once as
    // sharingViolation, without waiting.
    switch (openFlags & 0x70u) {
    case shareExclusive:
        lock = LOCK_EX;
        break;
    case shareDenyWrite:
    case shareDenyRead:
        lock = LOCK_SH;
        break;
    default:
        break;
    }
    if (lock != 0 && ::flock(fd, lock | LOCK_NB) != 0) {
        int err = errno;
        ::close(fd);
        return fail(err == EWOULDBLOCK ? CFileException::sharingViolation
                                       : CFileException::ErrnoToException(err),
                    err);
    }
    // Truncated only once the lock is ours, so a file another opener holds stays whole.
    if ((openFlags & modeCreate) && !(openFlags & modeNoTruncate) && S_ISREG(st.st_mode) && st.st_size != 0 &&
        ::ftruncate(fd, 0) != 0) {
        int err = errno;
        ::close(fd);
        return fail(CFileException::ErrnoToException(err), err);
    }
    // The object's state changes only after every step has succeeded, so a failed Open leaves it
    // closed, with its old path.
    m_fd = fd;
    m_regular = S_ISREG(st.st_mode);
    m_strFilePath = fileName;
    return TRUE;
}

// A count of 0 returns before the null-buffer check, so a null buffer with zero count is accepted.
// EINTR is retried. For example, a pipe holding 10 bytes read with count 100 returns 10 after one
// call.
UINT CFile::Read(void* buffer, UINT count)
{
    if (m_fd < 0)
        AfxThrowFileException(CFileException::invalidFile, -1, m_strFilePath);
    if (count == 0)
        return 0;
    if (buffer == nullptr)
        AfxThrowInvalidArgException();
    UINT done = 0;
    while (done < count) {
        ssize_t n = ::read(m_fd, static_cast<char*>(buffer) + done, count - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ThrowErrno(errno);
        }
        if (n == 0)
            break;
        done += static_cast<UINT>(n);
        if (!m_regular) // a pipe or device gives what it has; waiting for more could hang
            break;
    }
    return done;
}

// A write call that reports 0 bytes is raised as ENOSPC, which ErrnoToException maps to diskFull.
// Partial writes loop on the rest.
void CFile::Write(const void* buffer, UINT count)
{
    if (m_fd < 0)
        AfxThrowFileException(CFileException::invalidFile, -1, m_strFilePath);
    if (count == 0)
        return;
    if (buffer == nullptr)
        AfxThrowInvalidArgException();
    UINT done = 0;
    while (done < count) {
        ssize_t n = ::write(m_fd, static_cast<const char*>(buffer) + done, count - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ThrowErrno(errno);
        }
        if (n == 0)
            ThrowErrno(ENOSPC);
        done += static_cast<UINT>(n);
    }
}

// A from value other than 0, 1 or 2 throws badSeek with OS code -1. A failing lseek throws badSeek
// with the Win32 code of errno.
ULONGLONG CFile::Seek(LONGLONG offset, UINT from)
{
    if (m_fd < 0)
        AfxThrowFileException(CFileException::invalidFile, -1, m_strFilePath);
    int whence = from == begin ? SEEK_SET : from == current ? SEEK_CUR : from == end ? SEEK_END : -1;
    if (whence < 0)
        AfxThrowFileException(CFileException::badSeek, -1, m_strFilePath);
    off_t pos = ::lseek(m_fd, static_cast<off_t>(offset), whence);
    if (pos < 0)
        AfxThrowFileException(CFileException::badSeek, static_cast<LONG>(Win32FromErrno(errno)),
                              m_strFilePath);
    return static_cast<ULONGLONG>(pos);
}

// On a pipe, lseek fails (ESPIPE), which maps to badSeek.
ULONGLONG CFile::GetPosition() const
{
    if (m_fd < 0)
        AfxThrowFileException(CFileException::invalidFile, -1, m_strFilePath);
    off_t pos = ::lseek(m_fd, 0, SEEK_CUR);
    if (pos < 0)
        ThrowErrno(errno);
    return static_cast<ULONGLONG>(pos);
}

ULONGLONG CFile::GetLength() const
{
    if (m_fd < 0)
        AfxThrowFileException(CFileException::invalidFile, -1, m_strFilePath);
    struct stat st;
    if (::fstat(m_fd, &st) != 0)
        ThrowErrno(errno);
    return static_cast<ULONGLONG>(st.st_size);
}

// A length above LLONG_MAX does not fit the off_t given to ftruncate. It is reported as EFBIG,
// which maps to diskFull.
void CFile::SetLength(ULONGLONG newLength)
{
    if (m_fd < 0)
        AfxThrowFileException(CFileException::invalidFile, -1, m_strFilePath);
    if (newLength > static_cast<ULONGLONG>(LLONG_MAX) ||
        ::ftruncate(m_fd, static_cast<off_t>(newLength)) != 0)
        ThrowErrno(newLength > static_cast<ULONGLONG>(LLONG_MAX) ? EFBIG : errno);
}

// fsync failures with EINVAL or EROFS are ignored; any other failure throws.
void CFile::Flush()
{
    if (m_fd < 0)
        return;
    // Pipes and terminals have nothing to sync.
    if (::fsync(m_fd) != 0 && errno != EINVAL && errno != EROFS)
        ThrowErrno(errno);
}

// m_fd is cleared before close, so a throwing Close never leaves the destructor a descriptor to
// close again. EINTR from close is not reported.
void CFile::Close()
{
    if (m_fd < 0)
        return;
    int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0 && errno != EINTR)
        ThrowErrno(errno);
}

// Abort never throws: it ignores the result of close.
void CFile::Abort()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

// ReverseFind returns -1 when the path has no slash, so Mid(0) keeps the whole path. For example,
// "/tmp/a.txt" has its slash at 4, giving "a.txt".
CString CFile::GetFileName() const
{
    int slash = m_strFilePath.ReverseFind('/');
    return m_strFilePath.Mid(slash + 1);
}

// The test dot > 0 keeps a leading-dot name such as ".profile" whole, and only the last extension
// goes: "a.tar.gz" gives "a.tar".
CString CFile::GetFileTitle() const
{
    CString name = GetFileName();
    int dot = name.ReverseFind('.');
    return dot > 0 ? name.Left(dot) : name;
}

CString CFile::GetFilePath() const
{
    return m_strFilePath;
}

void CFile::SetFilePath(LPCTSTR path)
{
    m_strFilePath = path;
}

// This is static and works without an open file; a failure names oldName in the exception.
void CFile::Rename(LPCTSTR oldName, LPCTSTR newName)
{
    if (oldName == nullptr || newName == nullptr)
        AfxThrowInvalidArgException();
    if (::rename(oldName, newName) != 0)
        CFileException::ThrowErrno(errno, oldName);
}

void CFile::Remove(LPCTSTR fileName)
{
    if (fileName == nullptr)
        AfxThrowInvalidArgException();
    if (::unlink(fileName) != 0)
        CFileException::ThrowErrno(errno, fileName);
}
