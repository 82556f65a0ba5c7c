// Drawn indicators of a value as a percentage of a range: CUpDownOb keeps the percentage,
// orientation and caption; CUpDownRt evaluates its value, minimum and maximum formulas into the
// percentage at every update pass; CGaugeRt draws a bar filled from one side with the
// percentage written across it in inverse colours, CPointerRt a triangle that travels along
// the object.
#ifndef QX_OBJECTS_UPDOWNOB_H
#define QX_OBJECTS_UPDOWNOB_H

#include "model/object/hyperob.h"
#include "objects/valuebinding.h"

// Type names (and kind ids) of the run-time classes.
enum : UINT {
    IDS_TYPENAME_GAUGE = 60452,
    IDS_TYPENAME_POINTER = 60459,
};

// The percentage of value in [minimum, maximum], rounded, below 1 as 0 and above 99 as 100.
// Computed and clamped in double: a range of 0, a value that is not a number or a range that
// is not finite gives 0; huge and infinite values end at 0 or 100.
WORD PercentOfRange(double value, double minimum, double maximum);

class CUpDownOb : public CHyperOb
{
    DECLARE_SERIAL(CUpDownOb)
public:
    enum {
        DISPID_SHOWEXTRA = 1329,
        DISPID_RUNCLICK = 1330,
        DISPID_ORIENTATION = 1331,
    };
    enum { kVersion = 0 };
    // 0 and 1 horizontal (filling from the left, from the right), 2 and 3 vertical (from the
    // top, from the bottom).
    enum { Left = 0, Right = 1, Top = 2, Bottom = 3 };

    CUpDownOb();
    ~CUpDownOb() override;

    // Version 0: caption, percentage (WORD), orientation (WORD), BackColor, ForeColor,
    // ShowExtra (DWORDs), the font.
    void Serialize(CArchive& ar) override;
    void CopyFrom(const CHyperBaseOb* other) override;
    void Draw(CDC*) override {}
    // The orientation follows the shape: a mirrored rectangle is normalised and turns it.
    void UpdateRotatedBounds() override;
    // "%3d%%" of the percentage.
    virtual CString FormatPercent() const;

    CString m_caption;
    WORD m_percentage = 50;
    short m_orientation = Left;
    LONG m_showExtra = 1;

protected:
    void GetDispatchMap(std::vector<CDispatchMapPart>& parts) override;

private:
    HRESULT GetOrientation(LONG* value);
    HRESULT SetOrientation(LONG value);
    HRESULT DispRunClick();
};

class CUpDownRt : public CUpDownOb
{
    DECLARE_SERIAL(CUpDownRt)
public:
    enum {
        DISPID_MINIMUM = 1337,
        DISPID_MAXIMUM = 1338,
        DISPID_VALUEPROPERTY = 1339,
    };
    enum { kVersion = 1 };

    CUpDownRt();
    ~CUpDownRt() override;

    // Version 1: minimum and maximum (doubles), then the value, minimum and maximum formulas.
    // Version 0 and no tag: the doubles, three formula kinds (value, minimum, maximum) and
    // three texts (minimum, maximum, value).
    void Serialize(CArchive& ar) override;
    void CopyFrom(const CHyperBaseOb* other) override;
    // The base, then the formulas into the percentage; TRUE when it changed.
    BOOL PumpData(int flag) override;
    void BindScripts() override;
    void RegisterName(BOOL remove) override;
    void GetScriptList(CScriptList& list) override;
    // Blue when the colour is -1.
    BOOL GetForeColor(COLORREF& color) override;

    double m_minimum = 0.0;
    double m_maximum = 100.0;
    CBasicRun m_value;     // "$" of variable 26625
    CBasicRun m_minimumEq; // "0.0"
    CBasicRun m_maximumEq; // "100.0"

protected:
    void GetDispatchMap(std::vector<CDispatchMapPart>& parts) override;

private:
    HRESULT GetMinimum(double* value);
    HRESULT SetMinimum(double value);
    HRESULT GetMaximum(double* value);
    HRESULT SetMaximum(double value);
    HRESULT GetValue(double* value);
    HRESULT SetValue(double value);
    // The number becomes the formula's constant value; the update pass and a repaint follow.
    HRESULT SetConstant(CBasicRun& formula, double value);

    // The three formulas with their caption ids, in script-list order.
    CFormulaSet m_formulas;
};

class CGaugeRt : public CUpDownRt
{
    DECLARE_SERIAL(CGaugeRt)
public:
    CGaugeRt();
    ~CGaugeRt() override;

    void CopyFrom(const CHyperBaseOb* other) override;
    CString GetTypeName() const override;
    // The frame, the filled and the empty part, and the caption across both in inverse colours.
    void Draw(CDC* dc) override;
};

class CPointerRt : public CUpDownRt
{
    DECLARE_SERIAL(CPointerRt)
public:
    CPointerRt();
    ~CPointerRt() override;

    void CopyFrom(const CHyperBaseOb* other) override;
    CString GetTypeName() const override;
    // Clears the last pointer with the page colour, then draws the triangle where the
    // percentage puts it.
    void Draw(CDC* dc) override;
    // Also the last pointer's place, so that it does not stay behind.
    void InvalidateArea(CRect& area) override;
    // A pointer writes nothing: no font.
    BOOL CopyLogFont(LOGFONT&, BOOL) override { return FALSE; }
    // The triangle's corners for the object's rectangle and the percentage.
    void GetPointerTriangle(const CRect& rect, POINT points[3]) const;

    // Where the last pointer was drawn, grown by 1 (logical units); empty before the first.
    CRect m_lastPointer;
};

#endif
