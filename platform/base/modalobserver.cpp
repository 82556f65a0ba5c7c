// The thread's modal observer (modalobserver.h): one per thread for the whole process.
#include "base/modalobserver.h"

namespace {

thread_local IModalLoopObserver* t_observer = nullptr;
thread_local bool t_askedBefore = false;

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

bool AskModalLoop()
{
    return !t_observer || t_observer->ModalLoopAsked();
}

bool ModalLoopAskedBefore()
{
    return t_askedBefore;
}

bool SetModalLoopAskedBefore(bool asked)
{
    const bool previous = t_askedBefore;
    t_askedBefore = asked;
    return previous;
}
