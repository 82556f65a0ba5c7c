// The label's one-off reads handed to the engine: the text of a tag that a poll batch cannot
// carry, and the unit, description and value text (with the value, for an indirect label) of a
// tag whose format wants them. Each comes back to the label's window, whose handler sets the
// owner control before the result runs.
#ifndef QX_PELLINX_VALUE_LABELREQUESTS_H
#define QX_PELLINX_VALUE_LABELREQUESTS_H

#include "framework/commrequestread.h"

// The text of a string, choice, text tag or wide-string label.
class CDynLabelReadRequest : public CReadStringCommRequest
{
public:
    CDynLabelReadRequest(HWND owner, DWORD textKind, WORD address, BOOL indirect, DWORD length)
        : CReadStringCommRequest(owner, textKind, address, indirect, length)
    {
    }
    void OnResult() override;
};

// The presentation texts of a label's tag, with the raw value polled just before (or, for an
// indirect label, read at the address the label's register points to).
class CReadPresentationParamsDynLabel : public CReadPresentationParams
{
public:
    CReadPresentationParamsDynLabel(HWND owner, WORD address, DWORD driverKind, BOOL wantUnit,
                                    BOOL wantDescription, BOOL wantValueText, BOOL indirect, DWORD rawValue)
        : CReadPresentationParams(owner, address, driverKind, wantUnit, wantDescription, wantValueText,
                                  indirect, rawValue)
    {
    }
    void OnResult() override;
};

#endif
