// An event sink for tests of a control: each event's dispid and its one argument (a number or a
// DATE, -1 without one), in the order they came.
#ifndef QX_PELLINX_TESTS_EVENTRECORDER_H
#define QX_PELLINX_TESTS_EVENTRECORDER_H

#include "com/unknwn.h"
#include "com/variant.h"

#include <utility>
#include <vector>

// A dispatch sink that answers QueryInterface for the one event IID given at construction and
// appends each Invoke to `fired`; a test reads the list and empties it with Take or TakeIds.
class CEventRecorder : public CComObjectRoot<IDispatch>
{
public:
    using SFired = std::pair<DISPID, double>;

    explicit CEventRecorder(const IID& events) : m_events(events) {}

    std::vector<SFired> fired;

    // What came since the last take.
    std::vector<SFired> Take()
    {
        // Swapping moves the recorded events out and leaves `fired` empty in one step, so events
        // that come later start a fresh list.
        std::vector<SFired> taken;
        taken.swap(fired);
        return taken;
    }
    // Drops the arguments and keeps only the dispids, in the order they fired; like Take, it
    // empties `fired`.
    std::vector<DISPID> TakeIds()
    {
        std::vector<DISPID> ids;
        for (const SFired& event : Take())
            ids.push_back(event.first);
        return ids;
    }

    HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*, UINT*) override
    {
        // -1 is kept when params is null, when there is not exactly one argument, or when that
        // argument does not convert to a double.
        double argument = -1;
        if (params && params->cArgs == 1) {
            const VARIANT& arg = params->rgvarg[0];
            // A DATE is kept as its raw double; any other type goes through VariantChangeType to
            // VT_R8, so a VT_I4 of 7 is recorded as 7.0.
            if (arg.vt == VT_DATE) {
                argument = arg.date;
            } else {
                VARIANT number;
                VariantInit(&number);
                if (SUCCEEDED(VariantChangeType(&number, &arg, 0, VT_R8)))
                    argument = number.dblVal;
            }
        }
        // Every call is recorded, whatever its arguments, and S_OK is returned.
        fired.emplace_back(id, argument);
        return S_OK;
    }

protected:
    HRESULT QueryOtherInterface(REFIID iid, void** object) override
    {
        // Any other IID goes to the base class; for m_events the sink hands out its IDispatch and
        // adds a reference, as QueryInterface requires.
        if (!IsEqualIID(iid, m_events))
            return CComObjectRoot::QueryOtherInterface(iid, object);
        *object = static_cast<IDispatch*>(this);
        AddRef();
        return S_OK;
    }

private:
    IID m_events;
};

#endif
