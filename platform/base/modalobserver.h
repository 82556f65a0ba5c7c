// The thread's modal observer. The window layer tells it when a modal loop (a dialog, a message
// box, a menu) is about to begin on the thread, before its window shows, and when the loop has
// ended; the observer may refuse the loop. What runs on the thread and answers for the loops it
// begins (a script's entry, which counts them in its budget of boxes) installs itself for as long
// as it runs. It lives here, below both, so that neither layer knows the other.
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

protected:
    ~IModalLoopObserver() = default;
};

// The calling thread's observer, or null.
QX_EXPORT IModalLoopObserver* ThreadModalLoopObserver();
// Installs the calling thread's observer (null: none) and returns the one it replaces, which the
// caller puts back when it is done.
QX_EXPORT IModalLoopObserver* SetThreadModalLoopObserver(IModalLoopObserver* observer);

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
