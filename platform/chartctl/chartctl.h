/* The charting component: a window of the window layer that draws time series against a
 * bottom time axis and vertical axes placed by percent, with zoom and scroll by the mouse, a
 * canvas for drawing over the finished picture, picture export, the clipboard and printing.
 * Each role the trend chart asks of a charting control is one named member here
 * (docs/platform-chartctl.md lists them). Everything runs on the thread of the window. */
#ifndef QX_CHARTCTL_CHARTCTL_H
#define QX_CHARTCTL_CHARTCTL_H

#include "chartctl/chartformat.h"

#include "ui/wnd.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CChartControl;

// The standard axes by index; custom vertical axes are numbered apart, from 0.
enum ChartAxisIndex { kChartLeftAxis = 0, kChartRightAxis = 1, kChartTopAxis = 2, kChartBottomAxis = 3 };
// A series' time list order.
enum ChartOrder { kChartOrderNone = 0, kChartOrderAscending = 1, kChartOrderDescending = 2 };
// Mouse cursor codes.
constexpr int kChartCursorArrow = -2;
constexpr int kChartCursorHorizontalSize = -9;
constexpr int kChartCursorSplit = -14;
constexpr int kChartCursorHand = -21;
// Mouse buttons and shift states of the mouse events.
constexpr int kChartButtonLeft = 1;
constexpr int kChartButtonRight = 2;
constexpr int kChartButtonMiddle = 4;
constexpr int kChartShift = 1;
constexpr int kChartControl = 2;
// The colour a point takes when it is given none: its series' colour.
constexpr COLORREF kChartDefaultColor = 0x20000000;
// A series on the standard left axis rather than a custom one.
constexpr int kChartLeftVerticalAxis = -1;

/* What the control tells its host. Every call comes on the window's thread, from within the
 * control: a host may change the chart from a handler (a repaint it asks for comes later). */
class IChartEvents
{
public:
    virtual ~IChartEvents() = default;
    // After every paint; the control's Canvas() draws over the picture during this call only.
    virtual void OnAfterDraw() {}
    virtual void OnDblClick() {}
    virtual void OnMouseDown(int /*button*/, int /*shift*/, int /*x*/, int /*y*/) {}
    virtual void OnMouseMove(int /*shift*/, int /*x*/, int /*y*/) {}
    virtual void OnMouseUp(int /*button*/, int /*shift*/, int /*x*/, int /*y*/) {}
    virtual void OnResize() {}
    virtual void OnScroll() {}
    virtual void OnUndoZoom() {}
    virtual void OnZoom() {}
    // The text of point `index` of series `series` when its marks are shown (empty: no mark).
    virtual void OnGetSeriesMark(int /*series*/, int /*index*/, std::string& /*text*/) {}
};

/* One axis: a standard one or a custom vertical one. Setters repaint when the control repaints
 * automatically. */
class QX_EXPORT CChartAxis
{
public:
    void SetAutomatic(bool automatic);
    bool GetAutomatic() const { return m_automatic; }
    // The current range: the automatic one while scaling is automatic.
    double GetMinimum() const;
    double GetMaximum() const;
    // A fixed range (switches automatic scaling off).
    void SetMinMax(double minimum, double maximum);
    // Distance between labels; 0 chooses one that keeps the labels apart.
    void SetIncrement(double increment);
    double GetIncrement() const { return m_increment; }
    void SetVisible(bool visible);
    bool GetVisible() const { return m_visible; }
    // Offset from the plot edge in percent of the plot width, negative outwards.
    void SetPositionPercent(double percent);
    double GetPositionPercent() const { return m_position; }
    // The part of the plot height a vertical axis spans, in percent from the top.
    void SetStartPosition(double percent);
    void SetEndPosition(double percent);
    double GetStartPosition() const { return m_start; }
    double GetEndPosition() const { return m_end; }
    // Drawn on the other side (a vertical axis on the right).
    void SetOtherSide(bool otherSide);
    bool GetOtherSide() const { return m_otherSide; }
    void SetMinorTickCount(int count);
    int GetMinorTickCount() const { return m_minorTicks; }
    void SetGridVisible(bool visible);
    bool GetGridVisible() const { return m_grid; }
    void SetPenColor(COLORREF color);
    COLORREF GetPenColor() const { return m_penColor; }
    // Labels: a number picture (vertical axes), a date-time format (the bottom and top axes).
    void SetValueFormat(const std::string& picture);
    const std::string& GetValueFormat() const { return m_valueFormat; }
    void SetDateTimeFormat(const std::string& format);
    const std::string& GetDateTimeFormat() const { return m_dateTimeFormat; }
    void SetLabelsFontColor(COLORREF color);
    COLORREF GetLabelsFontColor() const { return m_labelsColor; }
    // The widest label at the current range, in pixels.
    int MaxLabelsWidth() const;
    void SetTitle(const std::string& caption);
    const std::string& GetTitle() const { return m_title; }
    // 90: the title reads upwards (vertical axes); 0: level.
    void SetTitleAngle(int angle);
    int GetTitleAngle() const { return m_titleAngle; }
    void SetTitleFontColor(COLORREF color);
    COLORREF GetTitleFontColor() const { return m_titleColor; }
    // The axis line's pixel: y of a horizontal axis, x of a vertical one.
    int Position() const;
    // Pixel to value and value to pixel along the axis.
    double CalcPosPoint(int pixel) const;
    int CalcPosValue(double value) const;

private:
    friend class CChartControl;
    CChartAxis(CChartControl* control, bool horizontal) : m_control(control), m_horizontal(horizontal) {}
    void Changed() const;

    CChartControl* m_control;
    bool m_horizontal;
    bool m_automatic = true;
    double m_minimum = 0, m_maximum = 100;
    double m_increment = 0;
    bool m_visible = true;
    double m_position = 0, m_start = 0, m_end = 100;
    bool m_otherSide = false;
    int m_minorTicks = 1;
    bool m_grid = false;
    COLORREF m_penColor = 0, m_labelsColor = 0, m_titleColor = 0;
    std::string m_valueFormat = "# ##0.###";
    std::string m_dateTimeFormat = "c";
    std::string m_title;
    int m_titleAngle = 0;
};

struct ChartPoint
{
    double time;
    double value;
    COLORREF color;
    std::string label;
};

/* A series, drawn as a line (every class is). Points stay in the order of the time list. */
class QX_EXPORT CChartSeries
{
public:
    // Adds a point where the order puts it and answers its index (-1 without memory).
    int AddXY(double time, double value, const std::string& label = {}, COLORREF color = kChartDefaultColor);
    void Clear();
    void Delete(int index);
    int Count() const { return int(m_points.size()); }
    double XValue(int index) const;
    double YValue(int index) const;
    // The index of the point at exactly this time, -1 when there is none.
    int Locate(double time) const;
    void SetOrder(int order);
    int GetOrder() const { return m_order; }
    void SetColor(COLORREF color);
    COLORREF GetColor() const { return m_color; }
    void SetLineWidth(int width);
    int GetLineWidth() const { return m_width; }
    void SetValueFormat(const std::string& picture);
    const std::string& GetValueFormat() const { return m_valueFormat; }
    std::string FormattedValue(double value) const;
    // The point under the mouse, -1 for none.
    int Clicked(int x, int y) const;
    // The pixels of point `index` (-1 out of range... or for a value that is not finite: y).
    int CalcXPos(int index) const;
    int CalcYPos(int index) const;
    // kChartLeftVerticalAxis or a custom axis's index.
    void SetVerticalAxis(int custom);
    int GetVerticalAxis() const { return m_axis; }
    void SetStairs(bool stairs);
    bool GetStairs() const { return m_stairs; }
    void SetInvertedStairs(bool inverted);
    bool GetInvertedStairs() const { return m_inverted; }
    void SetPointerVisible(bool visible);
    bool GetPointerVisible() const { return m_pointers; }
    void SetMarksVisible(bool visible);
    bool GetMarksVisible() const { return m_marks; }
    void SetActive(bool active);
    bool GetActive() const { return m_active; }

private:
    friend class CChartControl;
    CChartSeries(CChartControl* control, int cls) : m_control(control), m_class(cls) {}
    void Changed() const;
    void Extent() const;
    // Index range [first, last) of the points whose times may show between t0 and t1.
    void VisibleRange(double t0, double t1, size_t& first, size_t& last) const;

    CChartControl* m_control;
    int m_class;
    std::vector<ChartPoint> m_points;
    int m_order = kChartOrderAscending;
    COLORREF m_color = 0x0000FF;
    int m_width = 1;
    std::string m_valueFormat = "# ##0.###";
    int m_axis = kChartLeftVerticalAxis;
    bool m_stairs = false, m_inverted = false, m_pointers = false, m_marks = false, m_active = true;
    // The finite extent of the points, worked out again after a change that can shrink it.
    mutable bool m_extentValid = true;
    mutable double m_minTime = 0, m_maxTime = 0, m_minValue = 0, m_maxValue = 0;
    mutable bool m_hasExtent = false;
};

/* Drawing over the finished picture from OnAfterDraw; outside that call it draws nothing. */
class QX_EXPORT CChartCanvas
{
public:
    void SetPenColor(COLORREF color) { m_penColor = color; }
    void SetPenWidth(int width) { m_penWidth = width < 1 ? 1 : (width > 100 ? 100 : width); }
    // A pen style of the drawing layer (PS_SOLID, PS_DOT ...).
    void SetPenStyle(int style) { m_penStyle = style; }
    void SetBrushColor(COLORREF color) { m_brushColor = color; }
    // BS_SOLID or BS_NULL: whether text cells are filled.
    void SetBrushStyle(int style) { m_brushStyle = style; }
    void SetFontColor(COLORREF color) { m_fontColor = color; }
    void SetFontHeight(int height) { m_fontHeight = height; }
    void MoveTo(int x, int y);
    void LineTo(int x, int y);
    void TextOut(int x, int y, const std::string& text);
    // The device context of the paint going on, null outside OnAfterDraw.
    CDC* GetDC() const { return m_dc; }

private:
    friend class CChartControl;
    CDC* m_dc = nullptr;
    COLORREF m_penColor = 0, m_brushColor = 0xFFFFFF, m_fontColor = 0;
    int m_penWidth = 1, m_penStyle = 0, m_brushStyle = 0, m_fontHeight = -11;
};

/* The plot and the axes' places at a size, as the last layout found them. */
struct ChartLayout
{
    int width = 0, height = 0;
    int left = 0, top = 0, right = 0, bottom = 0;
};

class QX_EXPORT CChartControl : public CWnd
{
public:
    CChartControl();
    ~CChartControl() override;

    // The window: a child of `parent` with this id and rectangle.
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    static const char* ClassName();

    void SetEventSink(IChartEvents* sink) { m_sink = sink; }
    void SetLocale(const ChartLocale& locale);
    const ChartLocale& GetLocale() const { return m_locale; }

    // Size in pixels: the window's client area, or the size given without a window.
    void SetSize(int width, int height);
    int GetWidth() const { return m_width; }
    int GetHeight() const { return m_height; }
    void Repaint();
    void SetAutoRepaint(bool on);
    bool GetAutoRepaint() const { return m_autoRepaint; }
    void SetCursorCode(int code);
    int GetCursorCode() const { return m_cursorCode; }
    // A time-step code (0 one second ... 22 one year) to its span in days; 0 for another code.
    static double TimeStepSpan(int code);

    // Title lines above the plot.
    void TitleClear();
    void TitleAdd(const std::string& line);
    int TitleLineCount() const { return int(m_title.size()); }
    void SetTitleFontColor(COLORREF color);
    COLORREF GetTitleFontColor() const { return m_titleColor; }
    void SetTitleFontHeight(int height);
    int GetTitleFontHeight() const { return m_titleHeight; }

    // Panel: its colour and margins in percent of the size.
    void SetPanelColor(COLORREF color);
    COLORREF GetPanelColor() const { return m_panelColor; }
    void SetMarginLeft(int percent);
    void SetMarginTop(int percent);
    void SetMarginRight(int percent);
    void SetMarginBottom(int percent);
    int GetMarginLeft() const { return m_margins[0]; }
    int GetMarginTop() const { return m_margins[1]; }
    int GetMarginRight() const { return m_margins[2]; }
    int GetMarginBottom() const { return m_margins[3]; }

    // Scrolling by a right drag: 0 none, 1 the bottom axis, 3 every axis.
    void SetScrollMode(int mode);
    int GetScrollMode() const { return m_scrollMode; }
    // Zooming by a left drag.
    void SetZoomAllowed(bool allowed);
    bool GetZoomAllowed() const { return m_zoomAllowed; }
    // Puts every axis back as it was before the first zoom or scroll; fires OnUndoZoom.
    void UndoZoom();

    CChartAxis& Axis(int index); // kChartLeftAxis ... kChartBottomAxis
    CChartAxis& BottomAxis() { return Axis(kChartBottomAxis); }
    int AddCustomAxis();
    void RemoveCustomAxis(int index);
    void RemoveAllCustomAxes();
    int CustomAxisCount() const { return int(m_custom.size()); }
    CChartAxis* CustomAxis(int index);

    // Series (class 0 a line; every other class is drawn as a line too).
    int AddSeries(int cls = 0);
    void RemoveSeries(int index);
    void RemoveAllSeries();
    int SeriesCount() const { return int(m_series.size()); }
    CChartSeries* Series(int index);

    CChartCanvas& Canvas() { return m_canvas; }

    // Draws the whole chart at `width` x `height` on `dc` (a window, a bitmap, a printer page).
    void Draw(CDC& dc, int width, int height);
    // The plot and axes as a paint at the current size would place them.
    ChartLayout Layout();

    // The mouse, as the window gets it (public so that tools and tests can drive it).
    void MouseDown(int button, int shift, int x, int y);
    void MouseMove(int shift, int x, int y);
    void MouseUp(int button, int shift, int x, int y);
    void DblClick();

    // Pictures of the current size: files, the clipboard, a printed page. False when the
    // file cannot be written (the last error tells why).
    bool ExportBmp(const char* path);
    bool ExportJpeg(const char* path, bool gray, int quality, int width, int height);
    bool ExportWmf(const char* path);
    bool ExportEmf(const char* path);
    bool CopyBitmapToClipboard();
    bool CopyMetafileToClipboard(bool enhanced);
    // One page on the default printer (the window layer's: a system printer, else a new PDF
    // file in the user's documents folder), or into `output` (a PDF file, or PNG pages
    // "NAME%d.png") when one is given. False when nothing was printed (the last error tells
    // why); `where` answers the printer or the file the page went to, or was to go to (empty
    // when there was no printer at all). A print is one box of a script that asks for it
    // (CPrintJobScope): one past its budget prints nothing, ERROR_OPERATION_ABORTED.
    bool Print(const char* output = nullptr, std::string* where = nullptr);

    // The chart's picture at its size as 32-bit pixels (the picture every export starts from).
    std::vector<uint32_t> RenderPixels(int& width, int& height);

private:
    friend class CChartAxis;
    friend class CChartSeries;
    struct SavedAxis
    {
        bool automatic;
        double minimum, maximum;
    };
    struct Geometry;
    struct AxisMap;

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    // The picture as a packed 24-bit DIB; false (ERROR_INVALID_PARAMETER) for no picture.
    bool RenderDib(std::vector<uint8_t>& dib, int& width, int& height);
    void Changed();
    void AutoScale();
    Geometry ComputeGeometry(int width, int height);
    void AxisSpan(const Geometry& g, const CChartAxis& axis, int& lower, int& upper) const;
    const CChartAxis& SeriesAxis(const CChartSeries& series) const;
    void SaveAxesOnce();
    void ScrollBy(int dx, int dy);
    void DrawAxis(CDC& dc, const Geometry& g, const CChartAxis& axis, bool custom);
    void DrawSeries(CDC& dc, const Geometry& g, int index);
    std::vector<double> AxisLabels(const CChartAxis& axis, int pixels, double* step) const;
    std::string AxisLabelText(const CChartAxis& axis, double value) const;
    AxisMap MapAxis(const Geometry& g, const CChartAxis& axis) const;
    int AxisPixel(const Geometry& g, const CChartAxis& axis, double value) const;
    double AxisValue(const Geometry& g, const CChartAxis& axis, int pixel) const;

    IChartEvents* m_sink = nullptr;
    ChartLocale m_locale;
    int m_width = 0, m_height = 0;
    bool m_autoRepaint = true;
    int m_cursorCode = kChartCursorArrow;
    std::vector<std::string> m_title;
    COLORREF m_titleColor = 0x800000;
    int m_titleHeight = -13;
    COLORREF m_panelColor = 0xFFFFFF;
    int m_margins[4] = {3, 4, 3, 4};
    int m_scrollMode = 1;
    bool m_zoomAllowed = true;
    std::unique_ptr<CChartAxis> m_axes[4];
    std::vector<std::unique_ptr<CChartAxis>> m_custom;
    std::vector<std::unique_ptr<CChartSeries>> m_series;
    CChartCanvas m_canvas;
    bool m_drawing = false;
    bool m_repaintAfter = false; // Repaint asked during a paint
    bool m_invalidated = false;  // a paint is pending
    // Zoom and scroll by the mouse.
    std::vector<SavedAxis> m_saved; // empty while nothing is zoomed or scrolled
    enum class Drag { None, Zoom, Scroll } m_drag = Drag::None;
    int m_dragX = 0, m_dragY = 0, m_lastX = 0, m_lastY = 0;
    bool m_scrolled = false;
};

#endif
