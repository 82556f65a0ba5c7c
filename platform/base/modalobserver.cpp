// The thread's modal observer (modalobserver.h): one per thread for the whole process.
#include "base/modalobserver.h"

namespace {

thread_local IModalLoopObserver* t_observer = nullptr;

// The thread's watches by serial: a loop's end finds only the watches that still stand, never
// one made since at the same address.
struct SLoopWatch
{
    unsigned serial;
    IModalLoopWatch* watch;
};
thread_local std::vector<SLoopWatch> t_watches;
thread_local unsigned t_nextWatch = 0;

IModalLoopWatch* FindLoopWatch(unsigned serial)
{
    for (const SLoopWatch& entry : t_watches)
        if (entry.serial == serial)
            return entry.watch;
    return nullptr;
}

} // namespace

IModalLoopObserver* ThreadModalLoopObserver()
{
    return t_observer;
}

IModalLoopObserver* SetThreadModalLoopObserver(IModalLoopObserver* observer)
{
    IModalLoopObserver* previous = t_observer;
    t_observer = observer;
    return previous;
}

CModalLoopToken TakeModalLoopToken()
{
    return CModalLoopToken(t_observer ? t_observer->TakeLoopToken() : nullptr);
}

CModalLoopWatchScope::CModalLoopWatchScope(IModalLoopWatch& watch) : m_serial(++t_nextWatch)
{
    t_watches.push_back({m_serial, &watch});
}

CModalLoopWatchScope::~CModalLoopWatchScope()
{
    std::erase_if(t_watches, [this](const SLoopWatch& entry) { return entry.serial == m_serial; });
}

CModalLoopWatches::CModalLoopWatches(HWND window)
{
    // A watch told may make or end others (a form's end): the list is walked as it was.
    const std::vector<SLoopWatch> watches = t_watches;
    for (const SLoopWatch& entry : watches)
        if (IModalLoopWatch* watch = FindLoopWatch(entry.serial); watch != nullptr && watch->WatchedLoopBegins(window))
            m_held.push_back(entry.serial);
}

CModalLoopWatches::~CModalLoopWatches()
{
    for (auto serial = m_held.rbegin(); serial != m_held.rend(); ++serial)
        if (IModalLoopWatch* watch = FindLoopWatch(*serial))
            watch->WatchedLoopEnded();
}

CModalLoopTokenScope::CModalLoopTokenScope(CModalLoopToken token) : m_token(std::move(token))
{
    if (m_token)
        m_previous = SetThreadModalLoopObserver(this);
}

CModalLoopTokenScope::~CModalLoopTokenScope()
{
    if (m_token)
        SetThreadModalLoopObserver(m_previous);
}

bool CModalLoopTokenScope::ModalLoopBegins()
{
    // Only the loop the token was taken for is charged; one within it is its user's.
    const bool charged = m_loops.empty();
    if (charged && !m_token.Get()->LoopBegins())
        return false;
    if (m_previous && !m_previous->ChargedModalLoopBegins()) {
        if (charged)
            m_token.Get()->LoopEnded();
        return false;
    }
    m_loops.push_back({charged, m_previous != nullptr});
    return true;
}

bool CModalLoopTokenScope::ChargedModalLoopBegins()
{
    // Another scope's loop began within this one: charged there.
    if (m_previous && !m_previous->ChargedModalLoopBegins())
        return false;
    m_loops.push_back({false, m_previous != nullptr});
    return true;
}

void CModalLoopTokenScope::ModalLoopEnded()
{
    if (m_loops.empty())
        return;
    const SLoop loop = m_loops.back();
    m_loops.pop_back();
    if (loop.observed)
        m_previous->ModalLoopEnded();
    if (loop.charged)
        m_token.Get()->LoopEnded();
}

IModalLoopToken* CModalLoopTokenScope::TakeLoopToken()
{
    // What the scope's code asks for in turn is asked for whoever asked before it.
    return m_previous ? m_previous->TakeLoopToken() : nullptr;
}

CModalLoopAskerScope::CModalLoopAskerScope(CModalLoopToken token) : m_token(std::move(token))
{
    if (m_token)
        m_previous = SetThreadModalLoopObserver(this);
}

CModalLoopAskerScope::~CModalLoopAskerScope()
{
    if (m_token)
        SetThreadModalLoopObserver(m_previous);
}

bool CModalLoopAskerScope::ModalLoopBegins()
{
    return !m_previous || m_previous->ModalLoopBegins();
}

bool CModalLoopAskerScope::ChargedModalLoopBegins()
{
    return !m_previous || m_previous->ChargedModalLoopBegins();
}

void CModalLoopAskerScope::ModalLoopEnded()
{
    if (m_previous)
        m_previous->ModalLoopEnded();
}

IModalLoopToken* CModalLoopAskerScope::TakeLoopToken()
{
    m_token.Get()->AddRef();
    return m_token.Get();
}
