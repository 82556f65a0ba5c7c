// The thread's modal observer. The window layer tells it when a modal loop (a dialog, a message
// box, a menu) is about to begin on the thread, before its window shows, and when the loop has
// ended; the observer may refuse the loop. What runs on the thread and answers for the loops it
// begins (a script's entry, which counts them in its budget of boxes) installs itself for as long
// as it runs. A box asked for there that shows later, from the answer to a request, is charged
// through a token that travels with the request. It lives here, below both, so that neither layer
// knows the other.
#ifndef QX_BASE_MODALOBSERVER_H
#define QX_BASE_MODALOBSERVER_H

#include "base/windefs.h"
#include "base/wintypes.h"

#include <utility>
#include <vector>

// The charge for a loop asked for now that begins later, outside whatever asked (a control's
// failure box once its unit has answered a script's request, a dialog that waits for the unit's
// answer first). It is taken at the ask, travels with the request, and is asked when the loop
// begins (CModalLoopTokenScope): the asker counts the loop then, and may refuse it (the asker is
// gone, or over its budget). Counted by references that any thread may take and drop; asked on
// the thread that took it.
struct IModalLoopToken
{
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;
    // The loop charged to it is about to begin: false refuses it (it shows nothing and ends at
    // once as cancelled, and LoopEnded is not called for it).
    virtual bool LoopBegins() = 0;
    // A loop it let begin has ended.
    virtual void LoopEnded() = 0;

protected:
    ~IModalLoopToken() = default;
};

struct IModalLoopObserver
{
    // False refuses the loop: it shows nothing and ends at once as cancelled, and ModalLoopEnded
    // is not called for it.
    virtual bool ModalLoopBegins() = 0;
    // A loop charged to a token begins (CModalLoopTokenScope): counted there, so the observer
    // lets it begin without counting it again; it may still refuse it as ModalLoopBegins does.
    virtual bool ChargedModalLoopBegins() { return ModalLoopBegins(); }
    // A loop the observer let begin has ended (loops end in the reverse order they began).
    virtual void ModalLoopEnded() = 0;
    // A token for a loop asked for now that begins later (IModalLoopToken), with a reference for
    // the caller; null when nothing here answers for such a loop (the operator's own action).
    virtual IModalLoopToken* TakeLoopToken() { return nullptr; }

protected:
    ~IModalLoopObserver() = default;
};

// The calling thread's observer, or null.
QX_EXPORT IModalLoopObserver* ThreadModalLoopObserver();
// Installs the calling thread's observer (null: none) and returns the one it replaces, which the
// caller puts back when it is done.
QX_EXPORT IModalLoopObserver* SetThreadModalLoopObserver(IModalLoopObserver* observer);

// Told of every loop that begins on the thread and of its end, whatever observer answers for the
// loop, so that what stands behind a window can put off its own end while a loop of that window
// runs (a form's hosted control's dialog, box or menu, which no entry of the form runs). A loop
// the observer refused tells nothing.
struct IModalLoopWatch
{
    // True: the watch holds something for this loop, and is told of its end. `window` is the one
    // whose message begins the loop (the innermost window procedure running), or null.
    virtual bool WatchedLoopBegins(HWND window) = 0;
    virtual void WatchedLoopEnded() = 0;

protected:
    ~IModalLoopWatch() = default;
};

// Watches the calling thread's loops from its making to its end.
class QX_EXPORT CModalLoopWatchScope
{
public:
    explicit CModalLoopWatchScope(IModalLoopWatch& watch);
    ~CModalLoopWatchScope();
    CModalLoopWatchScope(const CModalLoopWatchScope&) = delete;
    CModalLoopWatchScope& operator=(const CModalLoopWatchScope&) = delete;

private:
    unsigned m_serial;
};

// The watches of a loop that begins now (CModalLoopWatchScope), told of it; the end of the loop
// goes to those that held something for it and still watch.
class QX_EXPORT CModalLoopWatches
{
public:
    explicit CModalLoopWatches(HWND window);
    ~CModalLoopWatches();
    CModalLoopWatches(const CModalLoopWatches&) = delete;
    CModalLoopWatches& operator=(const CModalLoopWatches&) = delete;

private:
    std::vector<unsigned> m_held;
};

// A counted reference to a token, or none.
class CModalLoopToken
{
public:
    CModalLoopToken() = default;
    // Takes over the reference given.
    explicit CModalLoopToken(IModalLoopToken* taken) : m_token(taken) {}
    CModalLoopToken(const CModalLoopToken& other) : m_token(other.m_token)
    {
        if (m_token)
            m_token->AddRef();
    }
    CModalLoopToken(CModalLoopToken&& other) noexcept : m_token(std::exchange(other.m_token, nullptr)) {}
    CModalLoopToken& operator=(CModalLoopToken other) noexcept
    {
        std::swap(m_token, other.m_token);
        return *this;
    }
    ~CModalLoopToken()
    {
        if (m_token)
            m_token->Release();
    }
    IModalLoopToken* Get() const { return m_token; }
    explicit operator bool() const { return m_token != nullptr; }

private:
    IModalLoopToken* m_token = nullptr;
};

// The token of the calling thread's observer for a loop asked for now that begins later: none
// without an observer or when it answers for none (the loop is then the operator's, shown as it
// comes).
QX_EXPORT CModalLoopToken TakeModalLoopToken();

// Runs a loop asked for before with its token: the first loop that begins within the scope (and
// each one after it ended) is charged to the token; a loop that begins while it waits (a box the
// dialog shows in turn, a menu over it) is its user's and counts for nothing. The thread's
// observer is still told of each, as charged elsewhere. Without a token the scope does nothing:
// the loops are counted as they come.
class QX_EXPORT CModalLoopTokenScope final : private IModalLoopObserver
{
public:
    explicit CModalLoopTokenScope(CModalLoopToken token);
    ~CModalLoopTokenScope();
    CModalLoopTokenScope(const CModalLoopTokenScope&) = delete;
    CModalLoopTokenScope& operator=(const CModalLoopTokenScope&) = delete;

private:
    bool ModalLoopBegins() override;
    bool ChargedModalLoopBegins() override;
    void ModalLoopEnded() override;
    IModalLoopToken* TakeLoopToken() override;

    struct SLoop
    {
        bool charged;  // the token let it begin
        bool observed; // the observer before the scope let it begin
    };
    CModalLoopToken m_token;
    IModalLoopObserver* m_previous = nullptr;
    std::vector<SLoop> m_loops;
};

// Runs code on behalf of an asker that has returned (a form a script's entry asked to load,
// loaded once the entry ended): a request the code makes takes the token, so that a loop that
// request begins later (the form's download failure) is charged to the asker. Loops begun within
// the scope are the thread observer's, as they come. Without a token the scope does nothing.
class QX_EXPORT CModalLoopAskerScope final : private IModalLoopObserver
{
public:
    explicit CModalLoopAskerScope(CModalLoopToken token);
    ~CModalLoopAskerScope();
    CModalLoopAskerScope(const CModalLoopAskerScope&) = delete;
    CModalLoopAskerScope& operator=(const CModalLoopAskerScope&) = delete;

private:
    bool ModalLoopBegins() override;
    bool ChargedModalLoopBegins() override;
    void ModalLoopEnded() override;
    IModalLoopToken* TakeLoopToken() override;

    CModalLoopToken m_token;
    IModalLoopObserver* m_previous = nullptr;
};

// Installs an observer for a scope and puts the one it replaced back.
class CModalLoopObserverScope
{
public:
    explicit CModalLoopObserverScope(IModalLoopObserver* observer)
        : m_previous(SetThreadModalLoopObserver(observer))
    {
    }
    ~CModalLoopObserverScope() { SetThreadModalLoopObserver(m_previous); }
    CModalLoopObserverScope(const CModalLoopObserverScope&) = delete;
    CModalLoopObserverScope& operator=(const CModalLoopObserverScope&) = delete;

private:
    IModalLoopObserver* m_previous;
};

#endif
