// qxtrend's script: parsing every line first, then running the commands on a trend chart.
#include "trendscript.h"
#include "trenddialogs.h"
#include "trendwindows.h"

#include "chartscript.h"

#include "charter.h"
#include "datastream.h"

#include "ui/modal.h"

#include "archive/exceptions.h"
#include "archive/file.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <ostream>

namespace qxtrend {

namespace {

// Upper bound for the chart's width and height on the size line.
constexpr long kMaxSide = 4096;
constexpr int kMaxSeries = 64;
// Bound for a mouse line's x and y, either sign.
constexpr long kMaxCoordinate = 100000;
// The repeat count goes into the low word of WM_KEYDOWN's lParam, which holds 16 bits.
constexpr long kMaxRepeat = 65535;
// A double, so counting values up to the limit cannot overflow.
constexpr double kMaxValues = 4000000;

// Key names a key line may use, mapped to virtual-key codes. The map is built once, on first use.
const std::map<std::string, unsigned>& Keys()
{
    static const std::map<std::string, unsigned> keys = {
        {"ESCAPE", VK_ESCAPE},     {"PRIOR", VK_PRIOR}, {"NEXT", VK_NEXT}, {"LEFT", VK_LEFT},
        {"RIGHT", VK_RIGHT},       {"UP", VK_UP},       {"DOWN", VK_DOWN}, {"ADD", VK_ADD},
        {"SUBTRACT", VK_SUBTRACT}, {"HOME", VK_HOME},   {"END", VK_END},   {"RETURN", VK_RETURN},
        {"SPACE", VK_SPACE}};
    return keys;
}

// Checks one command's words. Each parsed argument is appended to command.numbers in the order of
// the checks, so the runner reads them by position. Every failure sets the error to "NAME:
// message".
class Checker
{
public:
    Checker(Command& command, std::string& error) : m_command(command), m_error(error) {}
    // n counts only the words after the command name.
    bool Count(size_t lo, size_t hi)
    {
        size_t n = m_command.words.size();
        if (n >= lo && n <= hi)
            return true;
        return Fail(lo == hi ? "takes " + std::to_string(lo) + " arguments"
                             : "takes " + std::to_string(lo) + " to " + std::to_string(hi) + " arguments");
    }
    bool Int(size_t at, long long lo, long long hi, const char* what)
    {
        long long n = 0;
        const std::string& w = Word(at);
        auto result = std::from_chars(w.data(), w.data() + w.size(), n);
        if (result.ec != std::errc() || result.ptr != w.data() + w.size() || n < lo || n > hi)
            return Fail(std::string(what) + " must be a whole number from " + std::to_string(lo) + " to " +
                        std::to_string(hi));
        m_command.numbers.push_back(double(n));
        return true;
    }
    // An index into the curves the script added (from `lo`, -1 for "none" where allowed), so that
    // a script without any is told so rather than given an empty range.
    bool Curve(size_t at, int count, long long lo = 0)
    {
        if (count > 0)
            return Int(at, lo, count - 1, "the curve");
        if (lo < 0 && Word(at) == "-1") {
            m_command.numbers.push_back(-1);
            return true;
        }
        return Fail(std::string("there is no curve yet: add one with a \"serie\" line before this one") +
                    (lo < 0 ? " (-1 is none)" : ""));
    }
    // A leading '+' is stepped over because from_chars rejects it. The character filter keeps out
    // "inf", "infinity" and hex forms, which from_chars would accept. For example, "+2.5" gives
    // 2.5 and "-nan" fails.
    bool Number(size_t at, const char* what)
    {
        const std::string& w = Word(at);
        double v = 0;
        if (w == "nan") {
            v = std::nan("");
        } else {
            const char* first = w.data() + (!w.empty() && w[0] == '+' ? 1 : 0);
            auto result = std::from_chars(first, w.data() + w.size(), v);
            if (w.empty() || w.find_first_not_of("+-0123456789.eE") != std::string::npos ||
                result.ec != std::errc() || result.ptr != w.data() + w.size() || !std::isfinite(v))
                return Fail(std::string(what) + " must be a decimal number or nan");
        }
        m_command.numbers.push_back(v);
        return true;
    }
    bool Time(size_t at, const char* what)
    {
        double v = 0;
        if (!qxchart::ParseTime(Word(at), v))
            return Fail(std::string(what) + " must be a time YYYY-MM-DDThh:mm:ss[.mmm]");
        m_command.numbers.push_back(v);
        return true;
    }
    // Pushes the position of the matching choice, so "move" among down, move and up gives 1. A
    // failure lists the choices joined by '|'.
    bool OneOf(size_t at, std::initializer_list<const char*> choices)
    {
        int i = 0;
        std::string list;
        for (const char* choice : choices) {
            if (Word(at) == choice) {
                m_command.numbers.push_back(i);
                return true;
            }
            list += (i++ ? "|" : "") + std::string(choice);
        }
        return Fail("expected " + list + ", not \"" + Word(at) + "\"");
    }
    bool Fail(const std::string& message)
    {
        m_error = m_command.name + ": " + message;
        return false;
    }
    // Does not check the index; every caller runs Count before Word in the same && chain.
    const std::string& Word(size_t at) { return m_command.words[at]; }

private:
    Command& m_command;
    std::string& m_error;
};

// State carried from line to line while parsing: whether size was seen, how many curves were
// added, and how many values.
struct Counts
{
    bool sized = false;
    int series = 0;
    double values = 0;
};

bool Check(Command& c, Counts& counts, std::string& error)
{
    Checker k(c, error);
    const std::string& n = c.name;
    if (n == "size") {
        // A second size line is refused even if the first failed later, since `sized` is set
        // before its arguments are checked.
        if (counts.sized)
            return k.Fail("the chart is made once");
        counts.sized = true;
        return k.Count(2, 2) && k.Int(0, 1, kMaxSide, "the width") && k.Int(1, 1, kMaxSide, "the height");
    }
    if (!counts.sized)
        return k.Fail("no chart yet: a script starts with size");
    if (n == "serie") {
        // Words 0 and 1 stay strings for AddSerie. The kind's position, 1 for analog, becomes
        // numbers[0], and the optional tag becomes numbers[1].
        if (!(k.Count(3, 4) && k.OneOf(2, {"digital", "analog"})))
            return false;
        if (c.words.size() == 4 && !k.Int(3, 0, 0xFFFFFFFFLL, "the tag"))
            return false;
        // Counted only after the arguments passed, so a rejected serie line adds no curve.
        if (++counts.series > kMaxSeries)
            return k.Fail("at most 64 curves");
        return true;
    }
    if (n == "value") {
        // numbers holds the curve, the time and the value, in that order.
        if (!(k.Count(3, 3) && k.Curve(0, counts.series) && k.Time(1, "the time") &&
              k.Number(2, "the value")))
            return false;
        if (++counts.values > kMaxValues)
            return k.Fail("at most 4000000 values");
        return true;
    }
    if (n == "bottom") {
        // "bottom auto" leaves numbers empty, which the runner reads as auto-scale.
        if (c.words.size() == 1 && c.words[0] == "auto")
            return true;
        return k.Count(2, 2) && k.Time(0, "the minimum") && k.Time(1, "the maximum");
    }
    if (n == "title")
        return k.Count(1, 1);
    if (n == "cursors")
        return k.Count(1, 1) && k.Int(0, 0, 2, "the count");
    if (n == "track")
        return k.Count(1, 1) && k.Curve(0, counts.series, -1);
    if (n == "key") {
        if (!k.Count(1, 5))
            return false;
        // numbers is finally replaced by the key code, shift, ctrl and repeat, with repeat 1 by
        // default. Int's push is popped again so that layout stays fixed. For example, "key LEFT
        // shift repeat 3" gives VK_LEFT, 1, 0, 3. A trailing "repeat" without N falls to the error
        // branch.
        auto key = Keys().find(k.Word(0));
        if (key == Keys().end())
            return k.Fail("unknown key \"" + k.Word(0) + "\"");
        double shift = 0, ctrl = 0, repeat = 1;
        for (size_t i = 1; i < c.words.size(); ++i) {
            if (k.Word(i) == "shift") {
                shift = 1;
            } else if (k.Word(i) == "ctrl") {
                ctrl = 1;
            } else if (k.Word(i) == "repeat" && i + 1 < c.words.size()) {
                if (!k.Int(++i, 0, kMaxRepeat, "the repeat count"))
                    return false;
                repeat = c.numbers.back();
                c.numbers.pop_back();
            } else {
                return k.Fail("expected shift, ctrl or repeat N, not \"" + k.Word(i) + "\"");
            }
        }
        c.numbers = {double(key->second), shift, ctrl, repeat};
        return true;
    }
    // numbers holds the action 0 to 2, the button 0 or 1, then x and y.
    if (n == "mouse")
        return k.Count(4, 4) && k.OneOf(0, {"down", "move", "up"}) && k.OneOf(1, {"left", "right"}) &&
               k.Int(2, -kMaxCoordinate, kMaxCoordinate, "x") &&
               k.Int(3, -kMaxCoordinate, kMaxCoordinate, "y");
    if (n == "wheel")
        return k.Count(1, 1) && k.Int(0, -32768, 32767, "the delta");
    if (n == "command" || n == "menu" || n == "button")
        return k.Count(1, 1) && k.Int(0, 0, 65535, "the id");
    if (n == "stream") {
        if (!(k.Count(2, 2) && k.Time(0, "the start") && k.Time(1, "the end")))
            return false;
        // An equal start and end are refused too.
        if (!(c.numbers[0] < c.numbers[1]))
            return k.Fail("the start must come before the end");
        return true;
    }
    if (n == "report")
        return k.Count(0, 0);
    if (n == "save" || n == "load")
        return k.Count(1, 1);
    if (n == "dialog")
        return CheckDialogCommand(c, error);
    if (IsWindowCommand(n))
        return CheckWindowCommand(c, error);
    return k.Fail("unknown command");
}

// Declared ahead because RecordingStream prints times before TimeOf is defined.
std::string TimeOf(double date);

// The chart's configuration to or from a file; a load initialises the chart after reading. A
// file that cannot be had or read gives the error without a line: "FILE: what is wrong".
bool SaveOrLoad(CCharter& chart, bool save, const std::string& path, ScriptError& error)
{
    CFile file;
    CFileException opening;
    const UINT mode = save ? CFile::modeCreate | CFile::modeWrite : CFile::modeRead;
    try {
        // The failed Open's details are thrown, so one catch reports both open and archive errors
        // as "FILE: text".
        if (!file.Open(path.c_str(), mode, &opening))
            throw opening;
        CArchive ar(&file, save ? CArchive::store : CArchive::load);
        chart.Serialize(ar);
        ar.Close();
        file.Close();
    } catch (CException& e) {
        error.line = 0;
        error.message = path + ": " + std::string(e.GetErrorText());
        return false;
    }
    // Only a load reinitialises the chart, after the archive is fully read.
    if (!save)
        chart.Initialize();
    return true;
}

// What the chart is driven with: its window, its parent that writes posted commands down, and
// a stream that records its pulls.
class CTrendParent : public CWnd
{
public:
    std::ostream* out = nullptr;

protected:
    // Each WM_COMMAND reaching the parent is written as "posted ID" before normal handling, which
    // shows what the chart sends its owner.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_COMMAND && out)
            *out << "posted " << LOWORD(wParam) << "\n";
        return CWnd::WindowProc(message, wParam, lParam);
    }
};

struct RecordingStream : CCharterDataStream
{
    std::ostream* out = nullptr;
    // Logs each requested range. The loaded range grows to cover every request, points are cleared
    // so no data arrives, and 1 is returned.
    int Request(int64_t start, int64_t end) override
    {
        *out << "pull " << TimeOf(CCharterGraph::TimeLongToDouble(start)) << " "
             << TimeOf(CCharterGraph::TimeLongToDouble(end)) << "\n";
        // 0 to 0 means nothing is loaded yet; without this step, min would pin the start at 0.
        if (m_loadedStart == 0 && m_loadedEnd == 0) {
            m_loadedStart = start;
            m_loadedEnd = end;
        }
        m_loadedStart = std::min(m_loadedStart, start);
        m_loadedEnd = std::max(m_loadedEnd, end);
        for (CSerie& s : m_series)
            s.m_points.clear();
        return 1;
    }
};

// A time as qxchart writes it, the milliseconds only when there are some.
std::string TimeOf(double date)
{
    std::string text = qxchart::TimeText(date);
    // For example, "…T10:00:00.000" becomes "…T10:00:00", while "…T10:00:00.250" stays as it is.
    if (text.size() > 4 && text.compare(text.size() - 4, 4, ".000") == 0)
        text.resize(text.size() - 4);
    return text;
}

std::string Hex(long colour)
{
    char text[8];
    // COLORREF holds red in the low byte, so 0x00336699 prints "996633" as RGB hex.
    std::snprintf(text, sizeof text, "%02X%02X%02X", unsigned(colour & 0xFF), unsigned((colour >> 8) & 0xFF),
                  unsigned((colour >> 16) & 0xFF));
    return text;
}

std::string Quoted(const CString& text)
{
    return "\"" + std::string(text.GetString()) + "\"";
}

void Pump()
{
    MSG msg;
    // Dispatches every queued message of the thread without TranslateMessage, so key messages
    // produce no WM_CHAR.
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageA(&msg);
}

void Settle(CCharter& chart)
{
    // Always repaints at least once, and again while the chart reports positioning under way, at
    // most 8 times; then it pumps.
    for (int i = 0; i < 8 && (chart.GetPositionningState() != 0 || i == 0); ++i) {
        chart.Repaint();
        UpdateWindow(chart.m_hWnd);
    }
    Pump();
}

// Where a menu holds the command, its state (MF_ flags); -1 when it holds none.
int MenuItemState(HMENU menu, UINT command, int depth)
{
    // A null menu, or nesting 16 deep, counts as holding no items, which bounds the recursion.
    const int count = menu && depth < 16 ? GetMenuItemCount(menu) : 0;
    for (int i = 0; i < count; ++i) {
        if (GetMenuItemID(menu, i) == command)
            return int(GetMenuState(menu, UINT(i), MF_BYPOSITION));
        if (HMENU sub = GetSubMenu(menu, i)) {
            const int state = MenuItemState(sub, command, depth + 1);
            if (state >= 0)
                return state;
        }
    }
    return -1;
}

// What keeps a menu's answer from being chosen: a command the menu has not, or one greyed.
std::string MissingInMenu(HMENU menu, UINT command)
{
    // Command 0 is reported as missing without searching the menu.
    const int state = command != 0 ? MenuItemState(menu, command, 0) : -1;
    if (state < 0)
        return "no command " + std::to_string(command);
    // An item that is either greyed or disabled cannot be chosen.
    if (state & (MF_GRAYED | MF_DISABLED))
        return "the command " + std::to_string(command) + " greyed";
    return {};
}

void Report(CCharter& chart, std::ostream& out)
{
    // Settles first so the margins, axes and cursors printed reflect every command so far.
    Settle(chart);
    out << "margins " << chart.GetMarginLeft() << " " << chart.GetMarginTop() << " " << chart.GetMarginRight()
        << " " << chart.GetMarginBottom() << "\n";
    CChartAxis& bottom = chart.BottomAxis();
    out << "bottom " << TimeOf(bottom.GetMinimum()) << " " << TimeOf(bottom.GetMaximum()) << " \""
        << bottom.GetDateTimeFormat() << "\"\n";
    for (int i = 0; i < chart.GetCurveCount(); ++i) {
        CCharterVerticalAxis* a = chart.GetAxes().GetVerticalAxis(i);
        out << "serie " << i << " " << Hex(chart.GetCurveLineColor(i)) << "\n";
        out << "axis " << i << " " << a->GetPosition() << " " << a->GetStartPosition() << " "
            << a->GetEndPosition() << " " << (a->GetRightSide() ? "right" : "left") << "\n";
    }
    // Cursors print from 1, each with its pixel position and the time the bottom axis gives there.
    for (int k = 0; k < chart.GetCursorsState(); ++k)
        out << "cursor " << k + 1 << " " << chart.GetCursorPosition(k) << " "
            << TimeOf(bottom.CalcPosPoint(chart.GetCursorPosition(k))) << "\n";
    // Cursor values exist only while cursors are on, so the values lines are left out otherwise.
    if (chart.GetCursorsState() == 0)
        return;
    for (int i = 0; i < chart.GetCurveCount(); ++i) {
        const SerieCursorsData* d = chart.GetCurveCursorsData(i);
        out << "values " << i << " " << Quoted(d->valueText[0]) << " " << Quoted(d->valueText[1]) << " "
            << Quoted(d->minText) << " " << Quoted(d->maxText) << " " << Quoted(d->diffText) << "\n";
    }
}

} // namespace

unsigned KeyCode(const std::string& name)
{
    auto key = Keys().find(name);
    // 0 for a name the key table lacks.
    return key == Keys().end() ? 0 : key->second;
}

// Splits on '\n' and checks every line before anything runs, stopping at the first error with its
// line, counted from 1. The loop runs while at <= size, so a last line without '\n' is read. A
// text ending in '\n' yields one more empty row, which is counted and skipped; "a\nb" gives rows
// "a" and "b".
bool ParseScript(std::string_view text, Script& script, ScriptError& error)
{
    Counts counts;
    int line = 0;
    size_t at = 0;
    while (at <= text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view row = text.substr(at, end - at);
        at = end + 1;
        ++line;
        Command command;
        command.line = line;
        std::vector<std::string> words;
        if (!qxchart::SplitWords(row, words, error.message)) {
            error.line = line;
            return false;
        }
        if (words.empty())
            continue;
        command.name = words[0];
        // The stored words leave out the command name, so argument positions start at 0.
        command.words.assign(words.begin() + 1, words.end());
        if (!Check(command, counts, error.message)) {
            error.line = line;
            return false;
        }
        script.commands.push_back(std::move(command));
    }
    return true;
}

bool RunScript(const Script& script, std::ostream& out, std::vector<unsigned>& pixels, int& width,
               int& height, ScriptError& error, std::vector<ScriptError>& warnings)
{
    InitVistrelDLL();
    // A second registration in the same process fails, and the class from the first stays in use.
    WNDCLASSA cls{};
    cls.lpfnWndProc = DefWindowProcA;
    cls.lpszClassName = "QxTrendParent";
    RegisterClassA(&cls);
    CTrendParent parent;
    parent.out = &out;
    auto chart = std::make_unique<CCharter>();
    RecordingStream stream;
    stream.out = &out;
    std::deque<const Command*> answers; // the menus' answers, in order
    ScriptError menuMissing;            // the first answer its menu could not take
    CDialogAnswers dialogs(out);
    // Installed for the whole run and restored at the end. Menus are answered from `answers` in
    // order; every other modal dialog or box goes to `dialogs`.
    ModalLoopHook previous = SetModalLoopHook([&](const SModalLoop& loop) -> INT_PTR {
        if (loop.kind != EModalKind::Menu)
            return dialogs.Answer(loop);
        // Prints the top-level item ids, where an item that opens a submenu prints -1.
        out << "menu";
        for (int i = 0; i < ::GetMenuItemCount(loop.menu); ++i)
            out << " " << int(::GetMenuItemID(loop.menu, i));
        out << "\n";
        // With no answer queued, 0 is returned and no command is chosen.
        if (answers.empty())
            return 0;
        // Every menu uses up the next answer, even one its menu cannot take.
        const Command& answer = *answers.front();
        answers.pop_front();
        // A command the menu does not offer is not handed to its owner: none is chosen.
        const std::string missing = MissingInMenu(loop.menu, UINT(answer.numbers[0]));
        if (missing.empty())
            return INT_PTR(answer.numbers[0]);
        if (menuMissing.line == 0)
            menuMissing = ScriptError{answer.line, "menu: the menu has " + missing};
        return 0;
    });
    bool ok = true;
    for (const Command& c : script.commands) {
        if (!ok)
            break;
        const std::string& n = c.name;
        const std::vector<double>& v = c.numbers;
        if (n == "size") {
            // The parent's window rectangle and the chart are both given the script's width and
            // height, starting at 0,0.
            parent.CreateEx(0, "QxTrendParent", "qxtrend", WS_OVERLAPPEDWINDOW,
                            CRect(0, 0, int(v[0]), int(v[1])), nullptr, 0);
            chart->Create(nullptr, "", WS_CHILD | WS_VISIBLE, CRect(0, 0, 0, 0), &parent, CVistrel::kChartId);
            chart->SetSizeAndPosition(0, 0, int(v[0]), int(v[1]));
            chart->Initialize();
            parent.ShowWindow(SW_SHOW);
        } else if (n == "serie") {
            // numbers[1] is the tag only when the line had four words; otherwise the tag is 0.
            DWORD tag = c.words.size() == 4 ? DWORD(v[1]) : 0;
            chart->AddSerie(tag, c.words[0].c_str(), c.words[1].c_str(), v[0] == 1);
        } else if (n == "value") {
            chart->AddValue(int(v[0]), COleDateTime(v[1]), v[2]);
        } else if (n == "bottom") {
            if (v.empty()) {
                chart->SetBottomAxisAutoScale(1);
            } else {
                chart->SetBottomAxisAutoScale(0);
                chart->SetBottomAxisMinMax(v[0], v[1]);
            }
        } else if (n == "title") {
            chart->SetPanelTitle(c.words[0].c_str());
        } else if (n == "cursors") {
            chart->SetCursorsState(int(v[0]));
        } else if (n == "track") {
            // The combo's entry 0 stands for no curve, so curve -1 picks entry 0 and curve 0 picks
            // entry 1. CBN_CLOSEUP then applies it as if the user closed the drop-down.
            chart->GetToolBar()->GetCombo().SetCurSel(int(v[0]) + 1);
            chart->OnCommand(MAKEWPARAM(ID_CHART_TRACKING, CBN_CLOSEUP));
        } else if (n == "key") {
            // Sets the thread's key state so the chart sees shift and ctrl as held, 0x80 being the
            // down bit. It is cleared right after, so the next key starts with neither.
            BYTE state[256] = {};
            state[VK_SHIFT] = v[1] != 0 ? 0x80 : 0;
            state[VK_CONTROL] = v[2] != 0 ? 0x80 : 0;
            SetKeyboardState(state);
            // The repeat count goes in lParam's low word.
            SendMessageA(chart->m_hWnd, WM_KEYDOWN, WPARAM(v[0]), LPARAM(unsigned(v[3])));
            BYTE none[256] = {};
            SetKeyboardState(none);
        } else if (n == "mouse") {
            // Rows follow the action (down, move, up) and columns the button (left, right).
            static const UINT messages[3][2] = {
                {WM_LBUTTONDOWN, WM_RBUTTONDOWN}, {WM_MOUSEMOVE, WM_MOUSEMOVE}, {WM_LBUTTONUP, WM_RBUTTONUP}};
            bool right = v[1] == 1;
            // An up carries no button flags, since the button is released by then; down and move
            // carry it.
            WPARAM buttons = v[0] == 2 ? 0 : (right ? MK_RBUTTON : MK_LBUTTON);
            SendMessageA(chart->m_hWnd, messages[int(v[0])][right ? 1 : 0], buttons,
                         MAKELPARAM(int(v[2]), int(v[3])));
        } else if (n == "wheel") {
            // The delta sits in wParam's high word. The short-to-WORD cast keeps a negative
            // delta's bits, so -120 becomes 0xFF88.
            SendMessageA(chart->m_hWnd, WM_MOUSEWHEEL, MAKEWPARAM(0, WORD(short(v[0]))), 0);
        } else if (n == "command") {
            SendMessageA(chart->m_hWnd, WM_COMMAND, WPARAM(v[0]), 0);
        } else if (n == "button") {
            // A click on the tool bar's button, pressed and released at its centre.
            CToolBarChart* bar = chart->GetToolBar();
            // CommandToIndex below 0 means the bar has no such button.
            if (!bar || bar->CommandToIndex(UINT(v[0])) < 0) {
                error.line = c.line;
                error.message = "button: the tool bar has no button " + std::to_string(int(v[0]));
                ok = false;
            } else {
                const CPoint centre = bar->GetButtonRect(UINT(v[0])).CenterPoint();
                SendMessageA(bar->m_hWnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(centre.x, centre.y));
                SendMessageA(bar->m_hWnd, WM_LBUTTONUP, 0, MAKELPARAM(centre.x, centre.y));
            }
        } else if (n == "menu") {
            // Menu and dialog lines only queue answers, held by pointer into script.commands. A
            // later command that opens a menu or dialog consumes them.
            answers.push_back(&c);
        } else if (n == "dialog") {
            dialogs.Queue(c);
        } else if (n == "stream") {
            try {
                // A time that COleDateTime or the conversion cannot hold throws a CException,
                // which Delete frees.
                chart->InitializeDataStream(&stream, CCharterGraph::TimeDoubleToLong(COleDateTime(v[0])),
                                            CCharterGraph::TimeDoubleToLong(COleDateTime(v[1])));
            } catch (CException& e) {
                error.line = c.line;
                error.message = "stream: a time the calendar cannot hold";
                e.Delete();
                ok = false;
            }
        } else if (n == "report") {
            Report(*chart, out);
        } else if (n == "save" || n == "load") {
            ok = SaveOrLoad(*chart, n == "save", c.words[0], error);
        } else if (IsWindowCommand(n)) {
            ok = RunWindowCommand(*chart, c, out, error.message);
            // error.line changes only when the command failed.
            error.line = ok ? error.line : c.line;
        }
        // Pumps after every command, so posted commands and any dialog they open run before the
        // checks below.
        Pump();
        // A print the script asked for that did not happen (its box said so to the operator).
        if (ok && chart->m_hWnd) {
            if (const std::string failure = chart->TakePrintFailure(); !failure.empty()) {
                error = ScriptError{c.line, n + ": " + failure};
                ok = false;
            }
        }
        // An answer naming what its dialog or menu has not fails the script at its own line.
        if (ok && dialogs.MissingLine() != 0) {
            error = ScriptError{dialogs.MissingLine(), "dialog: " + dialogs.Missing()};
            ok = false;
        } else if (ok && menuMissing.line != 0) {
            error = menuMissing;
            ok = false;
        }
    }
    // Answers nothing asked for: the script meant something that did not show.
    if (ok) {
        // Warnings are gathered only on success. Each command has its own line, so sorting by line
        // gives no ties.
        for (const Command& unused : dialogs.Unused())
            warnings.push_back(ScriptError{unused.line, "dialog: no dialog " + unused.words[0] +
                                                            " showed for this answer"});
        for (const Command* unused : answers)
            warnings.push_back(ScriptError{unused->line, "menu: no menu showed for this answer"});
        std::sort(warnings.begin(), warnings.end(),
                  [](const ScriptError& a, const ScriptError& b) { return a.line < b.line; });
    }
    pixels.clear();
    width = height = 0;
    // Without a chart window, the pixels stay empty at 0 by 0.
    if (chart->m_hWnd) {
        Settle(*chart);
        std::vector<uint32_t> image = chart->RenderPixels(width, height);
        pixels.assign(image.begin(), image.end());
    }
    // The hook is restored before the chart and parent are torn down.
    SetModalLoopHook(previous);
    // The chart, a child of the parent, is destroyed first.
    chart.reset();
    if (parent.m_hWnd)
        parent.DestroyWindow();
    return ok;
}

} // namespace qxtrend
