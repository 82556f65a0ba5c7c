// The framework's synchronisation objects over the kernel layer's handles: events, mutexes,
// semaphores, critical sections and the single lock that holds one of them for a scope. A
// failed creation raises the framework's resource exception.
#ifndef QX_UI_AFXMT_H
#define QX_UI_AFXMT_H

#include "archive/object.h"
#include "kernel/sync.h"

class QX_EXPORT CSyncObject : public CObject
{
public:
    explicit CSyncObject(LPCSTR name = nullptr);
    ~CSyncObject() override;
    CSyncObject(const CSyncObject&) = delete;
    CSyncObject& operator=(const CSyncObject&) = delete;

    operator HANDLE() const { return m_hObject; }
    // TRUE when the object was had within the time (WAIT_ABANDONED of a mutex counts).
    virtual BOOL Lock(DWORD timeout = INFINITE);
    virtual BOOL Unlock() = 0;

    HANDLE m_hObject = nullptr;
};

class QX_EXPORT CEvent : public CSyncObject
{
public:
    explicit CEvent(BOOL initiallyOwn = FALSE, BOOL manualReset = FALSE, LPCSTR name = nullptr,
                    LPSECURITY_ATTRIBUTES attributes = nullptr);
    BOOL SetEvent() { return ::SetEvent(m_hObject); }
    BOOL ResetEvent() { return ::ResetEvent(m_hObject); }
    BOOL Unlock() override { return TRUE; }
};

// Recursive for its owning thread.
class QX_EXPORT CMutex : public CSyncObject
{
public:
    explicit CMutex(BOOL initiallyOwn = FALSE, LPCSTR name = nullptr,
                    LPSECURITY_ATTRIBUTES attributes = nullptr);
    BOOL Unlock() override { return ::ReleaseMutex(m_hObject); }
};

class QX_EXPORT CSemaphore : public CSyncObject
{
public:
    explicit CSemaphore(LONG initialCount = 1, LONG maxCount = 1, LPCSTR name = nullptr,
                        LPSECURITY_ATTRIBUTES attributes = nullptr);
    BOOL Unlock() override { return Unlock(1, nullptr); }
    BOOL Unlock(LONG count, LONG* previousCount)
    {
        return ::ReleaseSemaphore(m_hObject, count, previousCount);
    }
};

// In-process and recursive; it has no handle, so it cannot take part in a wait on several.
class QX_EXPORT CCriticalSection : public CSyncObject
{
public:
    CCriticalSection();
    ~CCriticalSection() override;
    operator CRITICAL_SECTION*() { return &m_sect; }
    BOOL Lock(DWORD timeout = INFINITE) override;
    BOOL Unlock() override;

    CRITICAL_SECTION m_sect;
};

// Holds one object while it lives (and from construction when asked); what it took it gives
// back, and nothing more.
class QX_EXPORT CSingleLock
{
public:
    explicit CSingleLock(CSyncObject* object, BOOL initialLock = FALSE);
    ~CSingleLock();
    CSingleLock(const CSingleLock&) = delete;
    CSingleLock& operator=(const CSingleLock&) = delete;

    BOOL Lock(DWORD timeout = INFINITE);
    BOOL Unlock();
    BOOL IsLocked() const { return m_acquired; }

private:
    CSyncObject* m_object;
    BOOL m_acquired = FALSE;
};

#endif
