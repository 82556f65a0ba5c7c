// CGMGenericOcx: the viewer's form object of a hosted control. Its record is shorter when the
// control is one of the data-bound controls (it answers IGMEComponent), and it is the object
// through which the view tells such a control that communication started, what access level
// the unit granted, and which station to use.
//
// Record: a DWORD, on writing whether the control answers IGMEComponent. 0: the full record of
// the generic hosted control follows, nothing else. Otherwise the hosted control's object record
// with the control's current state, a WORD count of event scripts and their records, and the
// class id (DWORD, two WORDs, eight bytes) unless the object's class fixes it, read only from
// schema 2 on.
#ifndef QX_CONTROL_GENERICOCX_H
#define QX_CONTROL_GENERICOCX_H

#include "glimmarviewdoc.h"

#include "model/ctrl/genericocx.h"

class CHyperRunView;

// The kind id under which the view makes the object.
constexpr WORD kGMGenericOcxKind = 3049;

class CGMGenericOcx : public CGenericOcx
{
    DECLARE_SERIAL(CGMGenericOcx)
public:
    // The schema this class writes.
    enum { kSchema = 2 };

    CGMGenericOcx() = default;

    void Serialize(CArchive& ar) override;

    // TRUE when the object has a control window whose control answers IGMEComponent.
    BOOL IsGMEComponent();
    // The three calls of IGMEComponent: S_FALSE without such a control, else the control's
    // answer. A control that fails (or throws) is traced and its failure answered; nothing
    // escapes, so a caller walking every control still tells the others.
    HRESULT NotifyConnected();
    HRESULT NotifyAccessLevel(SHORT level);
    HRESULT SetStationName(LPCTSTR name);

    // Creates the control; the saved state is then taken from it.
    BOOL CreateWnd(DWORD clearBits, DWORD setBits) override;
    // While a control's access level is handed to the view the window is only hidden: the
    // control that called may be on a layer that goes, and is still inside its call.
    void DestroyCtrlWindow() override;

    // TRUE when the object's class fixes the control, so its record has no class id.
    virtual BOOL IsClassIdElsewhere() const { return FALSE; }

    // Every hosted control of the view, from the last object to the first.
    static void NotifyAllConnected(CHyperRunView& view);
    static void NotifyAllAccessLevel(CHyperRunView& view, SHORT level);

private:
    // The control's IGMEComponent with a reference; null without one.
    IGMEComponent* QueryComponent();
    template <class Call> HRESULT CallComponent(const char* what, Call call);
};

#endif
