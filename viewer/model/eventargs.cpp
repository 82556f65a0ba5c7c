#include "model/eventargs.h"

#include "model/smallvalues.h"

namespace {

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

void RunWith(IHyperRunView& view, CBasicRun& script, DISPPARAMS* args)
{
    CEventArgs owned(args);
    view.RunScript(&script, args);
}

} // namespace

void RunMouseEvent(IHyperRunView* view, CHyperOb* source, CBasicRun& script, int button, UINT shift, int x,
                   int y)
{
    if (view != nullptr && !script.IsEmpty())
        RunWith(*view, script, view->MakeMouseEventArgs(source, x, y, button, int(shift)));
}

BOOL RunDragOverEvent(IHyperRunView* view, CHyperOb* source, CBasicRun& script, COleDataObject* data,
                      DWORD keyState, int x, int y)
{
    if (view == nullptr)
        return FALSE;
    LONG effect = LONG(view->IsDropAcceptable(data, keyState));
    if (!script.IsEmpty()) {
        CEffectHolder holder(&effect);
        RunWith(*view, script, view->MakeMouseEventArgsEx(source, data, x, y, &effect, holder.Get()));
    }
    return effect != 0;
}

BOOL RunDropEvent(IHyperRunView* view, CHyperOb* source, CBasicRun& script, COleDataObject* data, int x,
                  int y, DROPEFFECT effect)
{
    if (view == nullptr || script.IsEmpty())
        return FALSE;
    LONG dropped = LONG(effect);
    RunWith(*view, script, view->MakeMouseEventArgsEx(source, data, x, y, &dropped, nullptr));
    return TRUE;
}
