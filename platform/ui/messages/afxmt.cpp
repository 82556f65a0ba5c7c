/*
 * Wraps Win32 events, mutexes, semaphores and critical sections as lockable objects. Each
 * kernel-object constructor throws a resource exception when creation fails, and the base
 * destructor closes the handle. CSingleLock remembers whether it acquired its object, so repeated
 * Lock or Unlock calls are harmless and its destructor releases only what it took.
 */
#include "ui/afxmt.h"

#include "archive/exceptions.h"
#include "base/winerror.h"

namespace {

HANDLE Checked(HANDLE handle)
{
    if (!handle)
        AfxThrowResourceException();
    return handle;
}

} // namespace

CSyncObject::CSyncObject(LPCSTR) {}

CSyncObject::~CSyncObject()
{
    if (m_hObject)
        CloseHandle(m_hObject);
}

BOOL CSyncObject::Lock(DWORD timeout)
{
    const DWORD result = WaitForSingleObject(m_hObject, timeout);
    // An abandoned mutex still counts as acquired, because the wait handed ownership to this
    // thread.
    return result == WAIT_OBJECT_0 || result == WAIT_ABANDONED;
}

CEvent::CEvent(BOOL initiallyOwn, BOOL manualReset, LPCSTR name, LPSECURITY_ATTRIBUTES attributes)
    : CSyncObject(name)
{
    // CreateEventA takes manual reset before initial state, so initiallyOwn becomes the event's
    // initial signalled state.
    m_hObject = Checked(CreateEventA(attributes, manualReset, initiallyOwn, name));
}

CMutex::CMutex(BOOL initiallyOwn, LPCSTR name, LPSECURITY_ATTRIBUTES attributes) : CSyncObject(name)
{
    m_hObject = Checked(CreateMutexA(attributes, initiallyOwn, name));
}

CSemaphore::CSemaphore(LONG initialCount, LONG maxCount, LPCSTR name, LPSECURITY_ATTRIBUTES attributes)
    : CSyncObject(name)
{
    m_hObject = Checked(CreateSemaphoreA(attributes, initialCount, maxCount, name));
}

CCriticalSection::CCriticalSection()
{
    InitializeCriticalSection(&m_sect);
}

CCriticalSection::~CCriticalSection()
{
    DeleteCriticalSection(&m_sect);
}

BOOL CCriticalSection::Lock(DWORD timeout)
{
    if (timeout == INFINITE) {
        EnterCriticalSection(&m_sect);
        return TRUE;
    }
    // Any finite timeout, however long, becomes one non-blocking attempt.
    return TryEnterCriticalSection(&m_sect);
}

BOOL CCriticalSection::Unlock()
{
    LeaveCriticalSection(&m_sect);
    return TRUE;
}

CSingleLock::CSingleLock(CSyncObject* object, BOOL initialLock) : m_object(object)
{
    if (initialLock)
        Lock();
}

CSingleLock::~CSingleLock()
{
    Unlock();
}

BOOL CSingleLock::Lock(DWORD timeout)
{
    if (!m_acquired)
        m_acquired = m_object->Lock(timeout);
    return m_acquired;
}

BOOL CSingleLock::Unlock()
{
    // The flag clears only when the object's Unlock succeeds.
    if (m_acquired)
        m_acquired = !m_object->Unlock();
    return !m_acquired;
}
