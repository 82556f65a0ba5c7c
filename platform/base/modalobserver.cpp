// The thread's modal observer (modalobserver.h): one per thread for the whole process.
#include "base/modalobserver.h"

namespace {

thread_local IModalLoopObserver* t_observer = nullptr;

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
