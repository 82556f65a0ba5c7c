// The thread's modal observer. The window layer tells it when a modal loop (a dialog, a message
// box, a menu) is about to begin on the thread, before its window shows, and when the loop has
// ended; the observer may refuse the loop. What runs on the thread and answers for the loops it
// begins (a script's entry, which counts them in its budget of boxes) installs itself for as long
// as it runs. A loop asked for there that begins later, once an answer came, is counted at the
// ask. It lives here, below both, so that neither layer knows the other.
#ifndef QX_BASE_MODALOBSERVER_H
#define QX_BASE_MODALOBSERVER_H

#include "base/wintypes.h"

struct IModalLoopObserver
{
    // False refuses the loop: it shows nothing and ends at once as cancelled, and ModalLoopEnded
    // is not called for it.
    virtual bool ModalLoopBegins() = 0;
    // A loop the observer let begin has ended (loops end in the reverse order they began).
    virtual void ModalLoopEnded() = 0;
    // A loop asked for now that begins later, from a step of the asker's own once an answer came
    // (a control's dialog that waits for its unit first): it counts now as a loop begun here, and
    // when it begins (within a CAskedModalLoopScope) it is not counted again. False refuses it as
    // ModalLoopBegins does: the caller asks nothing. An observer that counts nothing lets it be.
    virtual bool ModalLoopAsked() { return true; }

protected:
    ~IModalLoopObserver() = default;
};

// The calling thread's observer, or null.
QX_EXPORT IModalLoopObserver* ThreadModalLoopObserver();
// Installs the calling thread's observer (null: none) and returns the one it replaces, which the
// caller puts back when it is done.
QX_EXPORT IModalLoopObserver* SetThreadModalLoopObserver(IModalLoopObserver* observer);

// Asks the calling thread's observer for a loop that begins later (ModalLoopAsked); true when
// there is none.
QX_EXPORT bool AskModalLoop();
// Whether the loops that begin now were asked for before (within a CAskedModalLoopScope): an
// observer lets them begin without counting them again.
QX_EXPORT bool ModalLoopAskedBefore();
// Marks the calling thread's loops as asked for before (or not) and returns the previous mark.
QX_EXPORT bool SetModalLoopAskedBefore(bool asked);

// Runs a loop asked for before (AskModalLoop): the loops that begin within the scope were counted
// at the ask (a box the dialog shows in turn begins while the dialog waits, and counts for
// nothing either way).
class CAskedModalLoopScope
{
public:
    CAskedModalLoopScope() : m_previous(SetModalLoopAskedBefore(true)) {}
    ~CAskedModalLoopScope() { SetModalLoopAskedBefore(m_previous); }
    CAskedModalLoopScope(const CAskedModalLoopScope&) = delete;
    CAskedModalLoopScope& operator=(const CAskedModalLoopScope&) = delete;

private:
    bool m_previous;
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
