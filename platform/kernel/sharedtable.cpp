// A shared table: named shared memory plus the named mutex that guards it.
#include "kernel/sharedtable.h"

#include "base/lasterror.h"
#include "base/winerror.h"
#include "kernel/handles.h"
#include "kernel/sharedmem.h"
#include "kernel/sync.h"

CSharedTable::~CSharedTable()
{
    Close();
}

DWORD CSharedTable::Open(const char* memoryName, const char* mutexName, size_t size)
{
    std::lock_guard<std::mutex> guard(m_openLock);
    if (!memoryName || !*memoryName || !mutexName || !*mutexName || size == 0 ||
        uint64_t(size) > 0xFFFFFFFFu) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return ERROR_INVALID_PARAMETER;
    }
    if (m_data) {
        const DWORD result = size == m_size ? DWORD(ERROR_SUCCESS) : DWORD(ERROR_INVALID_PARAMETER);
        SetLastError(result);
        return result;
    }
    // The mutex first: a process that then finds the memory new has it zeroed by the join
    // itself, so it need not hold the lock while it starts.
    HANDLE mutex = CreateMutexA(nullptr, FALSE, mutexName);
    if (!mutex)
        return GetLastError();
    HANDLE mapping =
        CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, DWORD(size), memoryName);
    if (!mapping) {
        const DWORD error = GetLastError();
        CloseHandle(mutex);
        SetLastError(error);
        return error;
    }
    const bool created = GetLastError() != ERROR_ALREADY_EXISTS;
    void* view = MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0);
    if (!view) {
        const DWORD error = GetLastError();
        CloseHandle(mapping);
        CloseHandle(mutex);
        SetLastError(error);
        return error;
    }
    m_mutex = mutex;
    m_mapping = mapping;
    m_data = static_cast<unsigned char*>(view);
    m_size = size;
    m_created = created;
    SetLastError(ERROR_SUCCESS);
    return ERROR_SUCCESS;
}

void CSharedTable::Close()
{
    std::lock_guard<std::mutex> guard(m_openLock);
    if (m_data)
        UnmapViewOfFile(m_data);
    if (m_mapping)
        CloseHandle(m_mapping);
    if (m_mutex)
        CloseHandle(m_mutex);
    m_data = nullptr;
    m_mapping = nullptr;
    m_mutex = nullptr;
    m_size = 0;
    m_created = false;
}

bool CSharedTable::IsOpen() const
{
    std::lock_guard<std::mutex> guard(m_openLock);
    return m_data != nullptr;
}

DWORD CSharedTable::Lock(DWORD timeoutMs)
{
    HANDLE mutex = nullptr;
    {
        std::lock_guard<std::mutex> guard(m_openLock);
        mutex = m_mutex;
    }
    if (!mutex) {
        SetLastError(ERROR_INVALID_HANDLE);
        return ERROR_INVALID_HANDLE;
    }
    // The wait is outside m_openLock: another thread of ours may hold the table meanwhile.
    // A holder that died is taken over as if it had released the lock.
    const DWORD waited = WaitForSingleObject(mutex, timeoutMs);
    if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) {
        SetLastError(ERROR_SUCCESS);
        return ERROR_SUCCESS;
    }
    const DWORD error = waited == WAIT_TIMEOUT ? DWORD(ERROR_TIMEOUT) : GetLastError();
    SetLastError(error);
    return error;
}

BOOL CSharedTable::Unlock()
{
    HANDLE mutex = nullptr;
    {
        std::lock_guard<std::mutex> guard(m_openLock);
        mutex = m_mutex;
    }
    if (!mutex) {
        SetLastError(ERROR_NOT_OWNER);
        return FALSE;
    }
    return ReleaseMutex(mutex);
}
