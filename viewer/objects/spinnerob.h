// Spinners: CSpinnerOb puts an up-down control on the form; CSpinnerRt takes its range from a
// minimum and a maximum formula and its position from an integer variable, and writes back a
// position the user stepped to when the form records.
#ifndef QX_OBJECTS_SPINNEROB_H
#define QX_OBJECTS_SPINNEROB_H

#include "model/ctrl/hyperctrl.h"
#include "objects/valuebinding.h"

#include "ui/commctrl.h"

class CSpinButtonCtrl;

// Type name (and kind id) of both spinner classes.
constexpr UINT IDS_TYPENAME_SPINNER = 60465;

// The integer value of a BOOL, DWORD or long variable as a 32-bit number, and its set; FALSE
// for a variable of any other type, which an integer control takes as no variable at all.
BOOL IsIntegerVariable(IVarGet* variable);
LONG GetIntegerValue(IVarGet& variable);
void SetIntegerValue(IVarGet& variable, LONG value);

class CSpinnerOb : public CHyperCtrl
{
    DECLARE_SERIAL(CSpinnerOb)
public:
    enum {
        DISPID_ACCELERATOR = 1329,
        DISPID_ORIENTATION = 1330,
        DISPID_WRAPAROUND = 1331,
        DISPID_EDITBUDDY = 1332,
        DISPID_DECIMALBASE = 1333,
        DISPID_RUNCHANGE = 1334,
        DISPID_INCRACCELERATOR = 1335,
    };
    enum { kVersion = 0 };
    // Arrow keys step it; its buddy shows no thousands separators.
    static constexpr DWORD kFixedStyle = UDS_ARROWKEYS | UDS_NOTHOUSANDS;
    // The acceleration table read from the control and written back, at most.
    enum { kMaxAccelerations = 10 };

    CSpinnerOb();
    ~CSpinnerOb() override;

    // The control record, then version 0: Accelerator, BackColor, Orientation, WrapAround,
    // EditBuddy, DecimalBase, IncrAccelerator (DWORDs).
    void Serialize(CArchive& ar) override;
    void CopyFrom(const CHyperBaseOb* other) override;
    // Registering makes the window anew, then the base registers the accelerator.
    void RegisterName(BOOL remove) override;
    CString GetTypeName() const override;
    // The spinner keeps the system's look: no font, no colours of its own.
    BOOL CopyLogFont(LOGFONT&, BOOL) override { return FALSE; }
    BOOL GetForeColor(COLORREF&) override { return FALSE; }
    BOOL GetBackColor(COLORREF&) override { return FALSE; }
    // The up-down at the window place, with the range and position in 32 bits, the base and
    // the acceleration table times IncrAccelerator.
    BOOL CreateWnd(DWORD clearBits, DWORD setBits) override;
    // The face: two raised halves with their arrows.
    void DrawImitation(CDC* dc) override;
    UINT GetAccelerator() override { return AcceleratorKey(m_accelerator); }
    // The control's bits, the fixed ones, the extra word, Orientation, WrapAround, EditBuddy.
    DWORD GetWndStyle() override;
    // The window object of the spinner (a CHyperSpinner bound to this object).
    virtual CSpinButtonCtrl* MakeSpinnerWindow();

    CSpinButtonCtrl* GetSpinner() const;
    // The control's position, the one kept without a window.
    LONG GetPosition() const;
    BOOL IsHorizontal() const { return (m_orientation & UDS_HORZ) != 0; }

    LONG m_minimum = 0;
    LONG m_maximum = 100;
    LONG m_position = 0;
    LONG m_accelerator = 0;
    DWORD m_orientation = 0;
    DWORD m_wrapAround = UDS_WRAP;
    DWORD m_editBuddy = 0;
    LONG m_decimalBase = 10;
    DWORD m_extraStyle = 0;
    LONG m_incrAccelerator = 1;

protected:
    void GetDispatchMap(std::vector<CDispatchMapPart>& parts) override;

private:
    HRESULT GetAcceleratorProperty(LONG* value);
    HRESULT SetAcceleratorProperty(LONG value);
    HRESULT DispRunChange();
};

class CSpinnerRt : public CSpinnerOb
{
    DECLARE_SERIAL(CSpinnerRt)
public:
    enum {
        DISPID_VALUEID = 1345,
        DISPID_MINIMUMEQ = 1346,
        DISPID_MAXIMUMEQ = 1347,
    };
    enum { kVersion = 0 };

    CSpinnerRt();
    ~CSpinnerRt() override;

    // Version 0: HelpHotButton, ValueID (DWORDs), the minimum and maximum formulas.
    void Serialize(CArchive& ar) override;
    void CopyFrom(const CHyperBaseOb* other) override;
    // The pull: the range from the formulas, the position from the variable (each set only
    // when the control shows something else), enabled while the variable may be set.
    void BindScripts() override;
    void RegisterName(BOOL remove) override;
    void GetScriptList(CScriptList& list) override;
    void UpdateHotSpots() override;
    BOOL OnHotSpot(UINT commandId, CHotSpotOb* hotSpot, int x, int y, UINT message) override;
    BOOL CreateWnd(DWORD clearBits, DWORD setBits) override;
    // The push: a position the user stepped to since the last pull goes to the variable when
    // it holds another value; the variable's store mask, else 0.
    LONG RefreshState(CDataExchange* dx) override;

    LONG m_helpHotButton = 0;
    LONG m_valueId = 0;
    CBasicRun m_minimumEq; // "0.0"
    CBasicRun m_maximumEq; // "100.0"
    IVarGet* m_variable = nullptr;
    // What the control showed after the last pull or push: a record writes only a position
    // the user changed from it.
    LONG m_pulledPosition = 0;

protected:
    void GetDispatchMap(std::vector<CDispatchMapPart>& parts) override;

private:
    HRESULT GetValueId(LONG* value);
    HRESULT SetValueIdProperty(LONG value);
    HRESULT GetMinimumEq(LONG* value);
    HRESULT SetMinimumEq(LONG value);
    HRESULT GetMaximumEq(LONG* value);
    HRESULT SetMaximumEq(LONG value);

    CFormulaSet m_formulas;
};

#endif
