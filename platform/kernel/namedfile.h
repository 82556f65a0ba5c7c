/* The file behind a named object and its byte locks: private to the kernel library.
 *
 * Every lock is an OFD lock on one byte, so it belongs to the open file description: two
 * descriptions conflict even inside one process, and a dead process's locks vanish with it.
 *   byte 0  owner lock (exclusive) of a named mutex
 *   byte 1  existence lock (shared), held by every process that holds the object
 *   byte 2  init lock (exclusive), held briefly while a process joins or leaves the object */
#ifndef QX_KERNEL_NAMEDFILE_H
#define QX_KERNEL_NAMEDFILE_H

#include "base/wintypes.h"

#include <string>

#include <sys/types.h>

constexpr off_t kOwnerByte = 0;
constexpr off_t kExistenceByte = 1;
constexpr off_t kInitByte = 2;

/* Sets (F_RDLCK, F_WRLCK) or clears (F_UNLCK) a lock on one byte; errno on failure. */
bool LockByte(int fd, short type, off_t byte, bool wait);
/* True when another open file description holds a lock on the byte. */
bool OtherHoldsByte(int fd, off_t byte);

/* Opens the file of a named object read-write (creating it 0600 when asked), refusing a
 * symbolic link, a file that is not a regular one or one we do not own. Returns the
 * descriptor, or -1 with the last error set (ERROR_FILE_NOT_FOUND when it is missing). */
int OpenNamedObjectFile(const std::string& path, bool create);

/* Holds the init lock of a named object's file for a scope. */
class CInitLock
{
public:
    explicit CInitLock(int fd);
    ~CInitLock();
    CInitLock(const CInitLock&) = delete;
    CInitLock& operator=(const CInitLock&) = delete;
    bool Held() const { return m_held; }
    /* Lets go early: before the descriptor is closed, whose number may then be reused. */
    void Release();

private:
    int m_fd;
    bool m_held;
};

#endif
