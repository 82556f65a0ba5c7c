// Ticks and sliders: CTicksOb draws a scale of evenly spaced tick marks; CSliderOb puts a
// trackbar on the form whose thumb stands at one of the positions 0 to 100; CSliderRt maps a
// double variable onto the thumb through a minimum and a maximum formula, echoes the value of a
// dragged thumb into a display variable at once and writes it back when the form records.
#ifndef QX_OBJECTS_SLIDEROB_H
#define QX_OBJECTS_SLIDEROB_H

#include "model/ctrl/hyperctrl.h"
#include "objects/valuebinding.h"

#include "ui/commctrl.h"

class CSliderCtrl;

// Type name (and kind id) of both slider classes.
constexpr UINT IDS_TYPENAME_SLIDER = 60464;

// Where tick i of a scale of n intervals lies over length units from start:
// start + (i * length - 1) / n, the division cut toward zero.
LONG TickOffset(LONG start, LONG length, LONG index, LONG intervals);
// A scale of n intervals across rect: n + 1 lines in the pen selected, across a horizontal scale
// (at least as wide as high) or along a vertical one. The first and last span the rectangle; the
// inner ones are a pixel shorter at the far end (bottom, right) when farShort is set, else at
// the near end. No lines for n below 1; above the scale's length in units n draws what that
// length draws (every unit has its line), so a form's count decides no loop.
void DrawTickScale(CDC* dc, const CRect& rect, LONG intervals, BOOL farShort);

class CTicksOb : public CHyperOb
{
    DECLARE_SERIAL(CTicksOb)
public:
    enum { kVersion = 0 };

    CTicksOb();
    ~CTicksOb() override;

    // Version 0: BackColor, ForeColor, the side flag, the number of intervals (DWORDs).
    void Serialize(CArchive& ar) override;
    void CopyFrom(const CHyperBaseOb* other) override;
    // The back colour (unless transparent), then the scale in the fore colour.
    void Draw(CDC* dc) override;
    BOOL CopyLogFont(LOGFONT&, BOOL) override { return FALSE; }

    LONG m_farShort = 0;
    LONG m_intervals = 10;
};

class CSliderOb : public CHyperCtrl
{
    DECLARE_SERIAL(CSliderOb)
public:
    enum {
        DISPID_ACCELERATOR = 1329,
        DISPID_ORIENTATION = 1330,
        DISPID_TICKSTYLE = 1331,
        DISPID_AUTOTICKS = 1332,
        DISPID_RUNCHANGE = 1333,
        DISPID_TICKFREQUENCY = 1334,
    };
    enum { kVersion = 0 };

    CSliderOb();
    ~CSliderOb() override;

    // The control record, then version 0: BackColor, Orientation, TickStyle, position,
    // AutoTicks, TickFrequency, Accelerator (DWORDs).
    void Serialize(CArchive& ar) override;
    void CopyFrom(const CHyperBaseOb* other) override;
    // Registering makes the window anew, then the base registers the accelerator.
    void RegisterName(BOOL remove) override;
    // A scroll message of the trackbar: a thumb that moved is stored and told to the view, as a
    // step of the operator's entry until the thumb is let go (TB_THUMBPOSITION, TB_ENDTRACK),
    // which ends it (AutoRecord 1 records once).
    void Execute(UINT controlId, LPARAM code) override;
    CString GetTypeName() const override;
    // The slider keeps the system's look: no font, no colours of its own.
    BOOL CopyLogFont(LOGFONT&, BOOL) override { return FALSE; }
    BOOL GetForeColor(COLORREF&) override { return FALSE; }
    BOOL GetBackColor(COLORREF&) override { return FALSE; }
    BOOL CreateWnd(DWORD clearBits, DWORD setBits) override;
    // The base, then the thumb set again.
    BOOL CreateCtrlWindow() override;
    void SetRect(const RECT& rect) override;
    BOOL PaintsItself() override;
    // The face: channel, tick rows and thumb.
    void DrawImitation(CDC* dc) override;
    UINT GetAccelerator() override { return AcceleratorKey(m_accelerator); }
    // The control's bits, the extra word, TickStyle, Orientation and AutoTicks; without ticks
    // to draw (TickInterval 0) no automatic ones.
    DWORD GetWndStyle() override;
    // The window object of the slider (a CHyperSlider bound to this object).
    virtual CSliderCtrl* MakeSliderWindow();
    // Where the trackbar stands in the view's client area.
    virtual CRect GetSliderPlace();
    // After a user's move was stored: tells the view (a step of an entry under way, or whole).
    virtual void OnThumbMoved(BOOL underWay);

    CSliderCtrl* GetSlider() const;
    BOOL IsVertical() const { return (m_orientation & TBS_VERT) != 0; }
    // Positions per tick: (P1 - P0) / TickFrequency; 0 when there are none to draw.
    LONG TickInterval() const;
    // The control's raw position of a logical one and back: a vertical slider is inverted.
    LONG RawOfLogical(LONG position) const;
    // The thumb's logical position: the control's, else the one kept (within the limits).
    LONG GetLogicalPosition() const;
    // The thumb at a logical position (held to the limits), with redraw.
    void SetLogicalPosition(LONG position);

    LONG m_positionMin = 0;
    LONG m_positionMax = 100;
    LONG m_position = 50;
    LONG m_accelerator = 0;
    DWORD m_orientation = 0;
    DWORD m_tickStyle = TBS_BOTH;
    DWORD m_autoTicks = TBS_NOTICKS;
    LONG m_tickFrequency = 10;
    DWORD m_extraStyle = 0;

protected:
    void GetDispatchMap(std::vector<CDispatchMapPart>& parts) override;
    // A style member changed by a script: the window's style, ticks and thumb again.
    void OnSliderStyleChanged();
    LONG ClampPosition(LONG position) const;

private:
    HRESULT GetAcceleratorProperty(LONG* value);
    HRESULT SetAcceleratorProperty(LONG value);
    HRESULT DispRunChange();
};

class CSliderRt : public CSliderOb
{
    DECLARE_SERIAL(CSliderRt)
public:
    enum {
        DISPID_VALUEPROPERTY = 1345,
        DISPID_VALUEID = 1346,
        DISPID_MINIMUMEQ = 1347,
        DISPID_MAXIMUMEQ = 1348,
        DISPID_DISPLAYID = 1349,
        DISPID_HELPHOTBUTTON = 1350,
    };
    enum { kVersion = 1 };

    CSliderRt();
    ~CSliderRt() override;

    // Version 1: HelpHotButton, ValueID (DWORDs), the minimum and maximum formulas, DisplayID
    // (only above version 0).
    void Serialize(CArchive& ar) override;
    void CopyFrom(const CHyperBaseOb* other) override;
    // The pull: the thumb at the position of the variable's value, echoed into the display
    // variable; enabled while the variable may be set.
    void BindScripts() override;
    void RegisterName(BOOL remove) override;
    // The base; a thumb the user moved echoes its value into the display variable at once and
    // runs the update pass.
    void Execute(UINT controlId, LPARAM code) override;
    void GetScriptList(CScriptList& list) override;
    void UpdateHotSpots() override;
    BOOL OnHotSpot(UINT commandId, CHotSpotOb* hotSpot, int x, int y, UINT message) override;
    // Narrowed beside the help hot spot.
    void GetDeviceRect(CRect& rect, CDC* dc) override;
    CRect GetSliderPlace() override;
    BOOL CreateWnd(DWORD clearBits, DWORD setBits) override;
    // The push: only a thumb the user moved since the last pull writes its value (when the
    // variable holds another), to the display variable too; the value variable's store mask.
    LONG RefreshState(CDataExchange* dx) override;

    // The limits from the formulas (m_minimum, m_maximum).
    void EvaluateLimits();
    // Min + (p - P0) * (Max - Min) / (P1 - P0).
    double ValueOfPosition(LONG position) const;
    // floor((P1 - P0) * (x - Min) / (Max - Min) + 0.5) + P0, computed and held to the limits in
    // double: equal limits, NaN and anything not finite give a position, never an undefined
    // conversion (equal limits and NaN give P0).
    LONG PositionOfValue(double value) const;

    LONG m_helpHotButton = 0;
    LONG m_valueId = 0;
    CBasicRun m_minimumEq; // "0.0"
    CBasicRun m_maximumEq; // "100.0"
    LONG m_displayId = 0;
    IVarGet* m_valueVariable = nullptr;
    IVarGet* m_displayVariable = nullptr;
    double m_minimum = 0.0;
    double m_maximum = 100.0;
    // The logical position after the last pull or push: a record writes only a thumb the user
    // moved from it.
    LONG m_pulledPosition = 50;

protected:
    void GetDispatchMap(std::vector<CDispatchMapPart>& parts) override;

private:
    HRESULT GetValue(double* value);
    HRESULT SetValue(double value);
    HRESULT GetValueId(LONG* value);
    HRESULT SetValueIdProperty(LONG value);
    HRESULT GetMinimumEq(double* value);
    HRESULT SetMinimumEq(double value);
    HRESULT GetMaximumEq(double* value);
    HRESULT SetMaximumEq(double value);
    HRESULT GetDisplayId(LONG* value);
    HRESULT SetDisplayId(LONG value);
    HRESULT GetHelpHotButton(LONG* value);
    HRESULT SetHelpHotButtonProperty(LONG value);
    // The display variable's GUI value becomes value, when it holds another.
    void EchoToDisplay(double value);

    CFormulaSet m_formulas;
};

#endif
