// An appearance for tests: writes down every operation with its arguments, one line a call
// ("27 SetCurveLineColor 0 0x0000FF"), and keeps what the setters gave so that the getters answer
// it back. AddCurve answers the curve's position among those added and not removed.
#ifndef QX_CONTROLS_HISTORY_TESTS_RECORDINGAPPEARANCE_H
#define QX_CONTROLS_HISTORY_TESTS_RECORDINGAPPEARANCE_H

#include "history/chartappearance.h"

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

// Each override records a line with a fixed number before it answers, and getters record too, so a
// test can compare whole call lists, reads included, in order.
class CRecordingAppearance : public CBaseChart
{
public:
    // Where the destructor writes "0 ~CBaseChart" (the object is gone by then).
    explicit CRecordingAppearance(std::vector<std::string>* destroyed = nullptr) : m_destroyed(destroyed) {}
    ~CRecordingAppearance() override
    {
        // With no vector given the destruction is not recorded.
        if (m_destroyed)
            m_destroyed->push_back("0 ~CBaseChart");
    }

    // One line per call in call order, as "number name args"; only Take empties it.
    std::vector<std::string> m_calls;
    // What Create answers.
    int m_createResult = 0;
    // Run after each value a curve gets.
    std::function<void()> m_onAddValue;

    // The calls so far, and an empty list for the next ones.
    std::vector<std::string> Take()
    {
        // The swap hands over the recorded lines without copying them and leaves m_calls empty for
        // the next calls.
        std::vector<std::string> calls;
        calls.swap(m_calls);
        return calls;
    }

    int Create(LPCREATESTRUCT, CWnd* parent) override
    {
        // Only whether a parent was given is written, not its address, so the lines are the same
        // on every run; the answer is m_createResult, 0 unless a test sets it.
        Record(1, "Create", parent ? "parent" : "null");
        return m_createResult;
    }
    void Redraw(CDC*, const RECT& bounds, const RECT& invalid) override
    {
        // The bounds come first, then the invalid area, each as "left,top,right,bottom"; the CDC
        // is not written.
        Record(2, "Redraw", Rect(bounds) + " " + Rect(invalid));
    }
    void Resize(UINT sizeType, const RECT* area) override
    {
        // A null area is written as "null" after the size type.
        Record(3, "Resize", std::to_string(sizeType) + " " + (area ? Rect(*area) : "null"));
    }
    void Initialize() override { Record(4, "Initialize"); }
    void SetPanelColor(COLORREF color) override { Record(5, "SetPanelColor", Color(color)); }
    void SetPanelTitle(const char* title) override
    {
        // A null title is kept as empty, so the line reads just "6 SetPanelTitle" and
        // GetPanelTitle answers "".
        m_title = title ? title : "";
        Record(6, "SetPanelTitle", m_title);
    }
    CString GetPanelTitle() override
    {
        Record(7, "GetPanelTitle");
        return CString(m_title.c_str());
    }
    void SetAutomaticZoomState(BOOL state) override
    {
        // The assignment inside the argument stores the state before it is written, so the line
        // shows the value the getter will answer.
        Record(8, "SetAutomaticZoomState", Flag(m_zoom = state));
    }
    // The comma operator records the read first and then answers the stored state.
    BOOL GetAutomaticZoomState() override { return Record(9, "GetAutomaticZoomState"), m_zoom; }
    void SetAutomaticScrollState(BOOL state) override
    {
        Record(10, "SetAutomaticScrollState", Flag(m_scroll = state));
    }
    BOOL GetAutomaticScrollState() override { return Record(11, "GetAutomaticScrollState"), m_scroll; }
    void SetAutomaticVerticalScrollState(BOOL state) override
    {
        Record(12, "SetAutomaticVerticalScrollState", Flag(m_verticalScroll = state));
    }
    BOOL GetAutomaticVerticalScrollState() override
    {
        return Record(13, "GetAutomaticVerticalScrollState"), m_verticalScroll;
    }
    void SetCursorsColor(COLORREF color) override { Record(14, "SetCursorsColor", Color(color)); }
    void SetCursorsState(int visible) override
    {
        Record(15, "SetCursorsState", std::to_string(m_cursors = visible));
    }
    int GetCursorsState() override { return Record(16, "GetCursorsState"), m_cursors; }
    void SetTimeScaleSize(double days) override { Record(17, "SetTimeScaleSize", Number(days)); }
    void SetBottomAxisAutoScale(BOOL automatic) override
    {
        Record(18, "SetBottomAxisAutoScale", Flag(automatic));
    }
    void Legend(BOOL show) override { Record(19, "Legend", Flag(show)); }
    BOOL Print() override
    {
        Record(20, "Print");
        return TRUE;
    }
    void Copy() override { Record(21, "Copy"); }
    void Export() override { Record(22, "Export"); }
    void CurveDeleteAllValues() override { Record(23, "CurveDeleteAllValues"); }
    int AddCurve(int kind, const char* name, const char* description, bool analog) override
    {
        Record(24, "AddCurve",
               std::to_string(kind) + " \"" + Text(name) + "\" \"" + Text(description) + "\" " +
                   Flag(analog));
        // Answers the count before adding one: the first curve gets 0, the second 1; after a
        // RemoveCurve the next AddCurve answers the lower count again, whichever index was
        // removed.
        return m_curves++;
    }
    void RemoveCurve(int index) override
    {
        Record(25, "RemoveCurve", std::to_string(index));
        // Keeps the count at zero when more curves are removed than were added.
        if (m_curves > 0)
            --m_curves;
    }
    void SetAutoRepaint(BOOL repaint) override { Record(26, "SetAutoRepaint", Flag(repaint)); }
    void SetCurveLineColor(int index, COLORREF color) override
    {
        Curve(27, "SetCurveLineColor", index, Color(color));
    }
    void SetCurvePointVisibility(int index, BOOL visible) override
    {
        Curve(28, "SetCurvePointVisibility", index, Flag(visible));
    }
    void SetCurveName(int index, const char* name) override
    {
        Curve(29, "SetCurveName", index, Quoted(name));
    }
    void SetCurveDescription(int index, const char* text) override
    {
        Curve(30, "SetCurveDescription", index, Quoted(text));
    }
    void SetCurveValueOneText(int index, const char* text) override
    {
        Curve(31, "SetCurveValueOneText", index, Quoted(text));
    }
    void SetCurveValueZeroText(int index, const char* text) override
    {
        Curve(32, "SetCurveValueZeroText", index, Quoted(text));
    }
    void SetCurveLineWidth(int index, long width) override
    {
        Curve(33, "SetCurveLineWidth", index, std::to_string(width));
    }
    void SetCurveUnits(int index, const char* units) override
    {
        Curve(34, "SetCurveUnits", index, Quoted(units));
    }
    void SetCurveFormat(int index, int format) override
    {
        Curve(35, "SetCurveFormat", index, std::to_string(format));
    }
    void SetCurveAxisVisibility(int index, BOOL visible) override
    {
        Curve(36, "SetCurveAxisVisibility", index, Flag(visible));
    }
    void SetCurveAxisRightSide(int index, BOOL right) override
    {
        Curve(37, "SetCurveAxisRightSide", index, Flag(right));
    }
    void SetCurveAnalog(int index, BOOL analog) override { Curve(38, "SetCurveAnalog", index, Flag(analog)); }
    void SetCurveAutoScale(int index, BOOL automatic) override
    {
        Curve(39, "SetCurveAutoScale", index, Flag(automatic));
    }
    void SetCurveMinMax(int index, double minimum, double maximum) override
    {
        Curve(40, "SetCurveMinMax", index, Number(minimum) + " " + Number(maximum));
    }
    void CurveAddValue(int index, COleDateTime time, double value) override
    {
        // E.g. CurveAddValue(0, valid day 2, 5) gives "41 CurveAddValue 0 2/0 5"; the hook runs
        // after the line is written, so any calls it makes are recorded after this one.
        Curve(41, "CurveAddValue", index, Time(time) + " " + Number(value));
        if (m_onAddValue)
            m_onAddValue();
    }
    void CurveDeleteValue(int index, COleDateTime time, double value) override
    {
        Curve(42, "CurveDeleteValue", index, Time(time) + " " + Number(value));
    }
    // 43 and 44 are left to the base: a recording of them would hide that the default does nothing.
    void SetTimeScaleColor(COLORREF color) override
    {
        // Stores the colour so that GetTimeScaleColor answers it, then writes it as hex.
        Record(45, "SetTimeScaleColor", Color(m_timeColor = color));
    }
    COLORREF GetTimeScaleColor() override { return Record(46, "GetTimeScaleColor"), m_timeColor; }
    void SetCurveStyle(int index, int style) override
    {
        Curve(47, "SetCurveStyle", index, std::to_string(style));
    }
    void SetShowMSec(bool show) override { Record(48, "SetShowMSec", Flag(m_showMSec = show)); }
    bool GetShowMSec() override { return Record(49, "GetShowMSec"), m_showMSec; }

private:
    // Empty args add nothing, so there is no trailing space after the name.
    void Record(int number, const char* name, const std::string& args = {})
    {
        m_calls.push_back(std::to_string(number) + " " + name + (args.empty() ? "" : " " + args));
    }
    // The curve index is written first, before the other arguments.
    void Curve(int number, const char* name, int index, const std::string& args)
    {
        Record(number, name, std::to_string(index) + " " + args);
    }
    // A null pointer is written as "(null)" and never dereferenced.
    static std::string Text(const char* text) { return text ? text : "(null)"; }
    static std::string Quoted(const char* text) { return "\"" + Text(text) + "\""; }
    // A BOOL or bool is written as its integer, so TRUE is "1".
    static std::string Flag(BOOL value) { return std::to_string(value); }
    static std::string Color(COLORREF color)
    {
        char text[16];
        // Zero-padded to six hex digits, e.g. 0xFF becomes "0x0000FF".
        snprintf(text, sizeof text, "0x%06X", static_cast<unsigned>(color));
        return text;
    }
    static std::string Number(double value)
    {
        char text[32];
        // %g drops trailing zeros, so 12.0 is "12" and 1e-300 stays "1e-300".
        snprintf(text, sizeof text, "%g", value);
        return text;
    }
    static std::string Rect(const RECT& rect)
    {
        return std::to_string(rect.left) + "," + std::to_string(rect.top) + "," + std::to_string(rect.right) +
               "," + std::to_string(rect.bottom);
    }
    static std::string Time(const COleDateTime& time)
    {
        // The date and the numeric status are written together, so a null time with date 7 ("7/2")
        // is told apart from a valid one ("7/0").
        return Number(time.m_dt) + "/" + std::to_string(static_cast<int>(time.GetStatus()));
    }

    // Not owned; the vector has to outlive this object for the destructor's write.
    std::vector<std::string>* m_destroyed;
    std::string m_title;
    BOOL m_zoom = FALSE;
    BOOL m_scroll = FALSE;
    BOOL m_verticalScroll = FALSE;
    int m_cursors = 0;
    COLORREF m_timeColor = 0;
    bool m_showMSec = false;
    // The number of curves added and not removed, which is what AddCurve answers.
    int m_curves = 0;
};

#endif
