// What the event operations of objects and the page share: an argument block freed however the
// script ends, and the drop effect handed to a script.
#ifndef QX_MODEL_EVENTARGS_H
#define QX_MODEL_EVENTARGS_H

#include "model/services/runview.h"
#include "model/smallvalues.h"

// Frees an event's argument block however the script ends.
struct CEventArgs
{
    explicit CEventArgs(DISPPARAMS* args) : m_args(args) {}
    ~CEventArgs() { FreeEventArgs(m_args); }
    CEventArgs(const CEventArgs&) = delete;
    CEventArgs& operator=(const CEventArgs&) = delete;
    DISPPARAMS* m_args;
};

// The drop effect as a script sees and changes it. The holder is a counted object a script
// may keep: when the event is over it lets go of the effect, so a kept holder reads 0.
class CEffectHolder
{
public:
    explicit CEffectHolder(LONG* effect) : m_holder(new CLongObject) { m_holder->SetValuePointer(effect); }
    ~CEffectHolder()
    {
        m_holder->SetValuePointer(nullptr);
        m_holder->InternalRelease();
    }
    CEffectHolder(const CEffectHolder&) = delete;
    CEffectHolder& operator=(const CEffectHolder&) = delete;
    CLongObject* Get() const { return m_holder; }

private:
    CLongObject* m_holder;
};

#endif
