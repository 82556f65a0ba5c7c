// The store files: where they are, reading them when they change, and changing them atomically
// under a file lock shared by every process of the machine.
#ifndef QX_REGISTRY_REGSTORE_H
#define QX_REGISTRY_REGSTORE_H

#include "registry/regfile.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>

struct CHiveFileSpec
{
    std::string path;
    bool machine = false; // keys under HKEY_LOCAL_MACHINE, else HKEY_CURRENT_USER
};

struct CFileSnapshot
{
    std::shared_ptr<const CRegNode> tree; // never null on success
    ULONGLONG lastWrite = 0;              // FILETIME of the file's modification, 0 when absent
};

struct CStorePaths
{
    CHiveFileSpec user;
    CHiveFileSpec machine;         // where HKEY_LOCAL_MACHINE writes go
    CHiveFileSpec machineReadOnly; // the system file read beneath it; empty path when none
};

// The files as the environment names them now (QX_REGISTRY_DIR, XDG_CONFIG_HOME, HOME).
CStorePaths CurrentStorePaths();

// Serialises the store within the process; recursive, since the serial-port table reads
// the store while building a key.
std::recursive_mutex& StoreMutex();

// The store's lock on one file, shared by every process of the machine (a lock file beside it;
// a holder that dies releases it). Taken for at most 10 s of waiting, then ERROR_LOCK_VIOLATION.
// Counted within the process: the thread that holds it may take it again (a change made while
// an export holds it).
class QX_EXPORT CStoreFileLock
{
public:
    CStoreFileLock() = default;
    ~CStoreFileLock() { Release(); }
    CStoreFileLock(const CStoreFileLock&) = delete;
    CStoreFileLock& operator=(const CStoreFileLock&) = delete;

    LONG Acquire(const std::string& path);
    void Release();

private:
    std::string m_path;
    bool m_held = false;
};

// The file's tree as it is on disk now (read again when it changed). A file that does not
// parse gives ERROR_BADDB and is never written.
LONG ReadHiveFile(const CHiveFileSpec& file, CFileSnapshot& out);

// Locks the file, reads it again when another process changed it, runs apply on a copy of its
// tree and, when apply succeeds and reports a change, writes the copy back atomically.
LONG ChangeHiveFile(const CHiveFileSpec& file,
                    const std::function<LONG(CRegNode& root, bool& changed)>& apply);

ULONGLONG FileTimeNow();

#endif
