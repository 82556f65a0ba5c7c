/* A table shared by the processes of one user: named shared memory of a fixed size guarded by
 * a named mutex.
 *
 * The memory itself is created without a race by sharedmem.h: the first process to join finds
 * it zero-filled, later ones find the same bytes, and the bytes are wiped after the last one.
 * An all-zero table must therefore mean "empty". What this adds is the lock protocol: read or
 * write the bytes only while holding the lock, which is recursive for its owning thread, waits
 * with a time-out, and is freed when its holder dies. A holder that dies may leave a half-made
 * change behind, so whoever reads the table checks every field before trusting it. */
#ifndef QX_KERNEL_SHAREDTABLE_H
#define QX_KERNEL_SHAREDTABLE_H

#include "base/wintypes.h"

#include <mutex>

class QX_EXPORT CSharedTable
{
public:
    CSharedTable() = default;
    ~CSharedTable();
    CSharedTable(const CSharedTable&) = delete;
    CSharedTable& operator=(const CSharedTable&) = delete;

    /* Joins (or creates) the memory and the mutex under their names. ERROR_SUCCESS, also when
     * already open with the same size; ERROR_INVALID_PARAMETER for a size that differs from the
     * table's; else the failure, with nothing left open. */
    DWORD Open(const char* memoryName, const char* mutexName, size_t size);
    /* Leaves the table (the calling thread must not hold its lock). */
    void Close();

    bool IsOpen() const;
    /* The bytes, valid while open; touch them only under the lock. */
    unsigned char* Data() const { return m_data; }
    size_t Size() const { return m_size; }
    /* True when this process found no other holder: its bytes were zeroed on joining. */
    bool Created() const { return m_created; }

    /* Takes the lock: ERROR_SUCCESS, ERROR_TIMEOUT, or ERROR_INVALID_HANDLE when not open. */
    DWORD Lock(DWORD timeoutMs);
    /* FALSE with ERROR_NOT_OWNER when the calling thread does not hold it. */
    BOOL Unlock();

private:
    mutable std::mutex m_openLock;
    HANDLE m_mapping = nullptr;
    HANDLE m_mutex = nullptr;
    unsigned char* m_data = nullptr;
    size_t m_size = 0;
    bool m_created = false;
};

/* Holds the lock of a shared table for a scope. */
class QX_EXPORT CSharedTableLock
{
public:
    CSharedTableLock(CSharedTable& table, DWORD timeoutMs) : m_table(table), m_result(table.Lock(timeoutMs))
    {
    }
    ~CSharedTableLock()
    {
        if (m_result == 0)
            m_table.Unlock();
    }
    CSharedTableLock(const CSharedTableLock&) = delete;
    CSharedTableLock& operator=(const CSharedTableLock&) = delete;

    bool Held() const { return m_result == 0; }
    /* ERROR_SUCCESS or why the lock was not taken. */
    DWORD Result() const { return m_result; }

private:
    CSharedTable& m_table;
    DWORD m_result;
};

#endif
