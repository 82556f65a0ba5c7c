// The trackbar: a position in a range moved by keys (lines, pages, the ends), by clicks on
// the channel (pages) and by dragging the thumb, each move told to the parent with WM_HSCROLL
// (WM_VSCROLL for TBS_VERT) and its TB_ code, and TB_ENDTRACK when the key or button is
// released. A QSlider shows it.
#include "ui/controls/controlstate.h"
#include "ui/qtbridge.h"

#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>

using namespace qxui;

namespace {

// Paging under a held click first repeats after 300 ms and then every 100 ms.
constexpr UINT_PTR kRepeatTimer = 1;

// pos is the value reported to callers. ShowTrack copies it and the other settings into the slider
// after each change.
class CTrackbarState : public CControlState
{
public:
    int min = 0;
    int max = 100;
    int pos = 0;
    int line = 1;
    int page = 20;
    // TBM_SETTICFREQ ignores 0, so this value stays positive; TBM_GETNUMTICS still guards its
    // division.
    int ticFrequency = 1;
    // Positions added by TBM_SETTIC, kept in the order added, duplicates included.
    std::vector<int> tics;
    bool dragging = false;
    int paging = 0; // the direction of a held click on the channel
    // The last mouse point while paging. PageToward compares it with the thumb to stop once the
    // thumb reaches it.
    POINT clickAt{};
};

bool Vertical(HWND trackbar)
{
    return StyleOf(trackbar) & TBS_VERT;
}

void ShowTrack(HWND trackbar)
{
    CTrackbarState* state = StateOf<CTrackbarState>(trackbar);
    auto* slider = WidgetAs<QSlider>(trackbar);
    if (!state || !slider)
        return;
    // The slider's signals are blocked so that setting its values here does not feed back as
    // changes.
    QSignalBlocker block(slider);
    slider->setOrientation(Vertical(trackbar) ? Qt::Vertical : Qt::Horizontal);
    // A vertical trackbar has its minimum at the top.
    slider->setInvertedAppearance(Vertical(trackbar));
    slider->setRange(state->min, state->max);
    slider->setValue(state->pos);
    slider->setPageStep(state->page);
    slider->setSingleStep(state->line);
    DWORD style = StyleOf(trackbar);
    slider->setTickInterval(state->ticFrequency);
    slider->setTickPosition((style & TBS_NOTICKS) ? QSlider::NoTicks
                            : (style & TBS_BOTH)  ? QSlider::TicksBothSides
                            : (style & TBS_TOP)   ? QSlider::TicksAbove
                                                  : QSlider::TicksBelow);
}

void Tell(HWND trackbar, UINT code, int pos)
{
    // Only the thumb codes carry the position, in the high word, and other codes send 0 there.
    // lParam is the trackbar's own handle.
    WPARAM wParam = (code == TB_THUMBTRACK || code == TB_THUMBPOSITION) ? MAKEWPARAM(code, pos) : code;
    SendToParent(trackbar, Vertical(trackbar) ? WM_VSCROLL : WM_HSCROLL, wParam, LPARAM(trackbar));
}

// Every setter passes through here, so pos stays inside the range and the slider is refreshed. It
// notifies no one.
void MoveTo(HWND trackbar, int pos)
{
    CTrackbarState* state = StateOf<CTrackbarState>(trackbar);
    if (!state)
        return;
    // A maximum set below the minimum holds the position at the minimum.
    state->pos = std::clamp(pos, state->min, std::max(state->min, state->max));
    ShowTrack(trackbar);
}

// Left and Up step the value down, and Right and Down step it up. MoveTo clamps the result, and
// the parent is told the code even when the position was already at an end.
void TrackKeyMove(HWND trackbar, WPARAM key)
{
    CTrackbarState* state = StateOf<CTrackbarState>(trackbar);
    if (!state)
        return;
    UINT code;
    int pos = state->pos;
    switch (key) {
    case VK_LEFT:
    case VK_UP:
        code = TB_LINEUP;
        pos -= state->line;
        break;
    case VK_RIGHT:
    case VK_DOWN:
        code = TB_LINEDOWN;
        pos += state->line;
        break;
    case VK_PRIOR:
        code = TB_PAGEUP;
        pos -= state->page;
        break;
    case VK_NEXT:
        code = TB_PAGEDOWN;
        pos += state->page;
        break;
    case VK_HOME:
        code = TB_TOP;
        pos = state->min;
        break;
    case VK_END:
        code = TB_BOTTOM;
        pos = state->max;
        break;
    default:
        return;
    }
    MoveTo(trackbar, pos);
    // Key codes carry no position, so the parent reads it with TBM_GETPOS.
    Tell(trackbar, code, 0);
}

// Rebuilds a style option from the slider's current settings so that the thumb and groove
// rectangles asked of the style follow them.
QStyleOptionSlider Options(QSlider* slider)
{
    QStyleOptionSlider option;
    option.initFrom(slider);
    option.orientation = slider->orientation();
    option.minimum = slider->minimum();
    option.maximum = slider->maximum();
    option.sliderPosition = slider->sliderPosition();
    option.sliderValue = slider->value();
    // A vertical slider counts as upside down unless its appearance is inverted, so ShowTrack's
    // inversion gives false here and keeps the minimum at the top.
    option.upsideDown = slider->invertedAppearance() != (slider->orientation() == Qt::Vertical);
    option.tickPosition = slider->tickPosition();
    option.tickInterval = slider->tickInterval();
    option.pageStep = slider->pageStep();
    option.singleStep = slider->singleStep();
    return option;
}

QRect ThumbRect(QSlider* slider)
{
    QStyleOptionSlider option = Options(slider);
    return slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider);
}

// Maps a client point to a value by where the thumb's centre would sit, measured within the groove
// less one thumb length.
int ValueAt(HWND trackbar, QSlider* slider, POINT client)
{
    QStyleOptionSlider option = Options(slider);
    QRect groove =
        slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, slider);
    QRect thumb = ThumbRect(slider);
    bool vertical = Vertical(trackbar);
    int span = vertical ? groove.height() - thumb.height() : groove.width() - thumb.width();
    int offset = vertical ? client.y - groove.top() - thumb.height() / 2
                          : client.x - groove.left() - thumb.width() / 2;
    // span is kept at least 1 for a groove no longer than the thumb. For example, min 0, max 100,
    // span 200 and offset 50 give 25.
    return QStyle::sliderValueFromPosition(slider->minimum(), slider->maximum(), offset, std::max(1, span),
                                           option.upsideDown);
}

// A click beside the thumb: a page toward the click, while the button is held.
void PageToward(HWND trackbar)
{
    CTrackbarState* state = StateOf<CTrackbarState>(trackbar);
    auto* slider = WidgetAs<QSlider>(trackbar);
    if (!state || !state->paging)
        return;
    // Paging stops once the thumb has reached the held point, so a held click settles under the
    // mouse.
    if (slider) {
        QRect thumb = ThumbRect(slider);
        bool vertical = Vertical(trackbar);
        int at = vertical ? state->clickAt.y : state->clickAt.x;
        int before = vertical ? thumb.top() : thumb.left();
        int after = vertical ? thumb.bottom() : thumb.right();
        if ((state->paging < 0 && at >= before) || (state->paging > 0 && at <= after))
            return;
    }
    // MoveTo clamps at the range ends, and the page code is sent on every repeat even when the
    // value is clamped.
    MoveTo(trackbar, state->pos + state->paging * state->page);
    Tell(trackbar, state->paging < 0 ? TB_PAGEUP : TB_PAGEDOWN, 0);
}

LRESULT TrackbarProc(HWND trackbar, UINT message, WPARAM wParam, LPARAM lParam)
{
    CTrackbarState* state = message == WM_NCDESTROY ? nullptr : StateOf<CTrackbarState>(trackbar);
    switch (message) {
    case WM_CREATE:
        ShowTrack(trackbar);
        return 0;
    case WM_GETDLGCODE:
        return DLGC_WANTARROWS;
    case TBM_GETPOS:
        return state ? state->pos : 0;
    case TBM_SETPOS:
        MoveTo(trackbar, int(lParam));
        return 0;
    case TBM_SETRANGE:
        if (state) {
            // Both ends arrive as signed 16-bit words, so MAKELONG(-10, 10) gives a range of -10
            // to 10.
            state->min = SHORT(LOWORD(lParam));
            state->max = SHORT(HIWORD(lParam));
            MoveTo(trackbar, state->pos);
        }
        return 0;
    case TBM_SETRANGEMIN:
        if (state) {
            state->min = int(lParam);
            MoveTo(trackbar, state->pos);
        }
        return 0;
    case TBM_SETRANGEMAX:
        if (state) {
            state->max = int(lParam);
            MoveTo(trackbar, state->pos);
        }
        return 0;
    case TBM_GETRANGEMIN:
        return state ? state->min : 0;
    case TBM_GETRANGEMAX:
        return state ? state->max : 0;
    case TBM_SETTICFREQ:
        if (state && wParam > 0) {
            state->ticFrequency = int(wParam);
            ShowTrack(trackbar);
        }
        return 0;
    case TBM_GETNUMTICS:
        if (!state || (StyleOf(trackbar) & TBS_NOTICKS))
            return 0;
        // With TBS_AUTOTICKS there is one tic per frequency step plus the last, so a range of 0 to
        // 100 at frequency 10 gives 11.
        if (StyleOf(trackbar) & TBS_AUTOTICKS)
            return (state->max - state->min) / std::max(1, state->ticFrequency) + 1;
        // Otherwise the count is two more than the tics set by TBM_SETTIC.
        return LRESULT(state->tics.size() + 2);
    case TBM_SETTIC:
        // Tics outside the current range are refused, and later range changes do not remove tics
        // already stored.
        if (!state || int(lParam) < state->min || int(lParam) > state->max)
            return FALSE;
        state->tics.push_back(int(lParam));
        return TRUE;
    case TBM_GETTIC:
        return state && wParam < state->tics.size() ? state->tics[wParam] : -1;
    case TBM_CLEARTICS:
        if (state)
            state->tics.clear();
        return 0;
    case TBM_SETPAGESIZE: {
        if (!state)
            return 0;
        int old = state->page;
        // Page and line sizes are taken as given, zero and negative values included, and the old
        // value is returned.
        state->page = int(lParam);
        ShowTrack(trackbar);
        return old;
    }
    case TBM_GETPAGESIZE:
        return state ? state->page : 0;
    case TBM_SETLINESIZE: {
        if (!state)
            return 0;
        int old = state->line;
        state->line = int(lParam);
        ShowTrack(trackbar);
        return old;
    }
    case TBM_GETLINESIZE:
        return state ? state->line : 0;
    case WM_KEYDOWN:
        TrackKeyMove(trackbar, wParam);
        return 0;
    case WM_KEYUP:
        // A released move key ends the track even when the press changed nothing.
        if (wParam == VK_LEFT || wParam == VK_RIGHT || wParam == VK_UP || wParam == VK_DOWN ||
            wParam == VK_PRIOR || wParam == VK_NEXT || wParam == VK_HOME || wParam == VK_END)
            Tell(trackbar, TB_ENDTRACK, 0);
        return 0;
    case WM_LBUTTONDOWN: {
        if (!state)
            return 0;
        // Focus comes before capture so keys reach this control while the button is held.
        if (GetFocus() != trackbar)
            SetFocus(trackbar);
        // Capture keeps move and button-up messages coming after the mouse leaves the control.
        SetCapture(trackbar);
        POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        state->clickAt = point;
        auto* slider = WidgetAs<QSlider>(trackbar);
        QRect thumb = slider ? ThumbRect(slider) : QRect();
        // A hit on the thumb starts a drag, and no notification goes out until the value changes.
        if (slider && thumb.contains(point.x, point.y)) {
            state->dragging = true;
            return 0;
        }
        // Without a slider the thumb is an empty QRect at the origin, so clicks at non-negative
        // points page toward the end.
        bool before = Vertical(trackbar) ? point.y < thumb.top() : point.x < thumb.left();
        state->paging = before ? -1 : 1;
        // The first page happens at once, and the timer repeats it while the button stays down.
        PageToward(trackbar);
        SetTimer(trackbar, kRepeatTimer, 300, nullptr);
        return 0;
    }
    case WM_MOUSEMOVE:
        if (state && state->dragging) {
            if (auto* slider = WidgetAs<QSlider>(trackbar)) {
                int value = ValueAt(trackbar, slider, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
                // Only real value changes are reported, so moves within one value send nothing.
                if (value != state->pos) {
                    MoveTo(trackbar, value);
                    Tell(trackbar, TB_THUMBTRACK, state->pos);
                }
            }
        } else if (state && state->paging) {
            // Moving the mouse while paging moves the point where paging stops.
            state->clickAt = POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        }
        return 0;
    case WM_TIMER:
        if (state && wParam == kRepeatTimer) {
            // Setting the same timer id again switches from the 300 ms first delay to 100 ms
            // repeats.
            SetTimer(trackbar, kRepeatTimer, 100, nullptr);
            PageToward(trackbar);
        }
        return 0;
    case WM_LBUTTONUP:
        if (!state)
            return 0;
        // A drag ends with TB_THUMBPOSITION and then TB_ENDTRACK, paging ends with TB_ENDTRACK
        // alone, and a click that did neither sends nothing.
        if (state->dragging)
            Tell(trackbar, TB_THUMBPOSITION, state->pos);
        if (state->dragging || state->paging)
            Tell(trackbar, TB_ENDTRACK, 0);
        state->dragging = false;
        state->paging = 0;
        KillTimer(trackbar, kRepeatTimer);
        if (GetCapture() == trackbar)
            ReleaseCapture();
        return 0;
    case WM_SETFOCUS:
        // Focus is passed on to the slider widget as well.
        if (QWidget* widget = WidgetOf(trackbar))
            widget->setFocus(Qt::OtherFocusReason);
        return 0;
    default:
        return DefControlProc(trackbar, message, wParam, lParam);
    }
}

} // namespace

namespace qxui {

void RegisterTrackbarClass()
{
    // CS_DBLCLKS makes double clicks arrive as WM_LBUTTONDBLCLK, which this procedure leaves to
    // DefControlProc.
    RegisterSystemClass(TRACKBAR_CLASSA, TrackbarProc, EWindowKind::Trackbar, CS_DBLCLKS,
                        LoadCursorA(nullptr, IDC_ARROW), nullptr);
}

} // namespace qxui
