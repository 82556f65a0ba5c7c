// The progress bar: a position in a range, moved to, by a delta or by steps (which start over
// at the bottom when they pass the top). A QProgressBar shows it, with its percentage when the
// style asks for it.
#include "ui/controls/controlstate.h"
#include "ui/qtbridge.h"

#include <QProgressBar>

using namespace qxui;

namespace {

// Per-bar state for the range, position and step amount. The defaults are a range of 0 to 100,
// position 0 and step 10.
class CProgressState : public CControlState
{
public:
    int low = 0;
    int high = 100;
    int pos = 0;
    int step = 10;
};

void Show(HWND bar)
{
    CProgressState* state = StateOf<CProgressState>(bar);
    auto* widget = WidgetAs<QProgressBar>(bar);
    if (!state || !widget)
        return;
    // The bar is vertical only with PBS_VERTICAL. Text is shown only with PBS_QXPERCENT, and the
    // "%p%" format makes that text the percentage.
    widget->setOrientation((StyleOf(bar) & PBS_VERTICAL) ? Qt::Vertical : Qt::Horizontal);
    widget->setTextVisible((StyleOf(bar) & PBS_QXPERCENT) != 0);
    widget->setFormat(QStringLiteral("%p%"));
    widget->setAlignment(Qt::AlignCenter);
    // The widget's maximum is never below its minimum, so an inverted range such as low 50, high
    // 10 shows as 50..50. The state still keeps both values as given.
    widget->setRange(state->low, std::max(state->low, state->high));
    widget->setValue(state->pos);
}

int SetPos(HWND bar, CProgressState& state, int pos)
{
    int old = state.pos;
    // The clamp uses the smaller and larger of the two bounds, so an inverted range still limits
    // the position. For example, with low 100, high 0 and pos 150 the result is 100. The old
    // position is returned, as the PBM_ messages expect.
    state.pos = std::clamp(pos, std::min(state.low, state.high), std::max(state.low, state.high));
    Show(bar);
    return old;
}

LRESULT ProgressProc(HWND bar, UINT message, WPARAM wParam, LPARAM lParam)
{
    // On WM_NCDESTROY the state is not looked up, so every case below sees null and returns 0.
    CProgressState* state = message == WM_NCDESTROY ? nullptr : StateOf<CProgressState>(bar);
    switch (message) {
    case WM_CREATE:
        Show(bar);
        return 0;
    case PBM_SETRANGE:
    case PBM_SETRANGE32: {
        if (!state)
            return 0;
        // The previous range is packed as two 16-bit words, so any bound outside a WORD is
        // truncated in the result.
        LRESULT old = MAKELRESULT(WORD(state->low), WORD(state->high));
        if (message == PBM_SETRANGE) {
            state->low = int(LOWORD(lParam));
            state->high = int(HIWORD(lParam));
        } else {
            state->low = int(wParam);
            state->high = int(lParam);
        }
        // Passing the current position again re-clamps it into the new range and refreshes the
        // widget.
        SetPos(bar, *state, state->pos);
        return old;
    }
    case PBM_GETRANGE: {
        if (!state)
            return 0;
        if (auto* range = reinterpret_cast<PBRANGE*>(lParam)) {
            range->iLow = state->low;
            range->iHigh = state->high;
        }
        // A nonzero wParam asks for the low bound as the result, and zero asks for the high bound.
        // The PBRANGE, when given, gets both.
        return wParam ? state->low : state->high;
    }
    case PBM_SETPOS:
        return state ? SetPos(bar, *state, int(wParam)) : 0;
    case PBM_DELTAPOS:
        return state ? SetPos(bar, *state, state->pos + int(wParam)) : 0;
    case PBM_SETSTEP: {
        if (!state)
            return 0;
        int old = state->step;
        state->step = int(wParam);
        return old;
    }
    case PBM_STEPIT: {
        if (!state)
            return 0;
        int old = state->pos;
        int next = state->pos + state->step;
        // Stepping past the top wraps around from the bottom. For example, with low 0, high 100,
        // pos 95 and step 10, next is 105 and becomes 0 + 5 % 100 = 5. std::max(1, ...) avoids
        // dividing by zero when low equals high.
        if (next > std::max(state->low, state->high))
            next = state->low +
                   (next - std::max(state->low, state->high)) % std::max(1, state->high - state->low);
        SetPos(bar, *state, next);
        return old;
    }
    case PBM_GETPOS:
        return state ? state->pos : 0;
    default:
        return DefControlProc(bar, message, wParam, lParam);
    }
}

} // namespace

namespace qxui {

void RegisterProgressClass()
{
    RegisterSystemClass(PROGRESS_CLASSA, ProgressProc, EWindowKind::Progress, CS_HREDRAW | CS_VREDRAW,
                        LoadCursorA(nullptr, IDC_ARROW), nullptr);
}

} // namespace qxui
