// The label's one-off reads handed to the engine: the text of a tag that a poll batch cannot
// carry, and the unit, description and value text (with the value, for an indirect label) of a
// tag whose format wants them; and the terminal information an engineer-format write needs.
// Each comes back to the label's window, whose handler sets the
// owner control before the result runs.
#ifndef QX_PELLINX_VALUE_LABELREQUESTS_H
#define QX_PELLINX_VALUE_LABELREQUESTS_H

#include "framework/commrequest.h"
#include "framework/commrequestread.h"
#include "framework/engine.h"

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

// What the unit said of an engineer-format label's terminal, kept past its request (the engine
// deletes the request once the label's handler returns, before the operator is asked).
struct SLabelTerminalAnswer
{
    DWORD error = 0;
    int terminalCount = -1;
    bool writable = false;
    bool textsKind = false;
    CString offText;
    CString onText;
    WORD digitalRegister = 0;
    int decimals = 0;
    // The terminal described (an indirect binding's pointer already followed): a register.
    WORD address = 0;
    bool pointsPastTerminals = false;
    BOOL checkRange = FALSE;
    LONG rangeMin = 0;
    LONG rangeMax = 0;
    // The station and connection it was read over: what it says holds for them alone.
    SConnectionMark readOver;
};

// What the unit says of an engineer-format label's terminal before the operator is asked: whether
// it exists, whether it is two-state (its two texts and the register a state is written to), or
// how many decimals the value is written with.
class CDynLabelTerminalCommRequest : public CCommRequestTerminalInfo
{
public:
    // Status, state texts, word C and the terminal count.
    static constexpr DWORD kReadMask = 27;

    // terminalWord is the unit's terminal count the label kept from its last request, negative
    // until the unit has given it.
    CDynLabelTerminalCommRequest(HWND owner, WORD address, LONG terminalWord, BOOL indirect, BOOL checkRange,
                                 LONG rangeMin, LONG rangeMax);
    void Execute() override;
    void OnResult() override;

    // A terminal beyond the unit's count takes no value.
    bool IsWritable() const { return m_present != FALSE; }

    WORD m_address;
    BOOL m_indirect;
    BOOL m_checkRange;
    LONG m_rangeMin;
    LONG m_rangeMax;
    // Of a numeric terminal: the decimals the unit gives its value (presentation parameter 5).
    int m_decimals = 0;
    // Of a two-state terminal: the register its state is written to (word C).
    WORD m_digitalRegister = 0;
    // The terminal described: the binding's own, or the one an indirect binding's pointer named
    // when read. Its value is written there, never through the pointer again.
    WORD m_terminal = 0;
    // An indirect binding's pointer named no terminal (past the last): nothing was described.
    bool m_pointsPastTerminals = false;
    // The station and connection the description was read over, whole: one that changed while it
    // was read fails the request.
    SConnectionMark m_readOver;

private:
    void ReadDescription();
};

#endif
