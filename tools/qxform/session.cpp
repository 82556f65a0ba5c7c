#include "session.h"
#include "../common/toolsupport.h"
#include "viewerform.h"

#include "model/object/hotspots.h"
#include "model/object/hyperob.h"

#include "model/ctrl/hyperctrl.h"
#include "model/standin/viewwindow.h"

#include "base/numbertext.h"
#include "base/timebase.h"
#include "com/bstr.h"
#include "com/dispatch.h"
#include "com/variant.h"
#include "gdi/pngfile.h"
#include "ui/commctrl.h"
#include "ui/qtwidget.h"
#include "ui/winuser.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QWidget>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <unistd.h>

namespace qxform {

namespace {

// Only space and tab separate words. A trailing CR is stripped by RunLine before splitting.
bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

// The words of a line, with where each begins (a TEXT is the rest of the line after a word).
struct SWords
{
    // Each word in order; starts holds the offset of the same word in the line.
    std::vector<std::string> words;
    // Offsets into the line, kept so textAfter can take the raw rest of the line after any word.
    std::vector<size_t> starts;
};

// For example, "  put A  B" gives the words put, A and B, with starts 2, 6 and 9.
SWords Split(const std::string& line)
{
    SWords s;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && IsBlank(line[i]))
            ++i;
        if (i >= line.size())
            break;
        const size_t start = i;
        while (i < line.size() && !IsBlank(line[i]))
            ++i;
        s.words.push_back(line.substr(start, i - start));
        s.starts.push_back(start);
    }
    return s;
}

// A number in decimal or 0x hexadecimal, within [low, high].
bool ReadNumber(const std::string& text, long long low, long long high, long long& value)
{
    // Only one leading minus is accepted; a plus or a second sign is rejected. "0x" alone takes
    // the decimal path, which stops at the x and fails. The magnitude may not exceed 32 bits
    // before the sign is applied. For example, "-0x10" gives -16, and "0x1FFFFFFFF" fails.
    if (text.empty())
        return false;
    const bool negative = text[0] == '-';
    const std::string digits = negative ? text.substr(1) : text;
    if (digits.empty() || digits[0] == '+' || digits[0] == '-')
        return false;
    const bool hex = digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X');
    errno = 0;
    char* end = nullptr;
    const unsigned long long magnitude = std::strtoull(digits.c_str() + (hex ? 2 : 0), &end, hex ? 16 : 10);
    if (errno != 0 || end == nullptr || *end != '\0' || end == digits.c_str() + (hex ? 2 : 0) ||
        magnitude > 0xFFFFFFFFull)
        return false;
    value = negative ? -static_cast<long long>(magnitude) : static_cast<long long>(magnitude);
    return value >= low && value <= high;
}

// \r, \n, \t and \\ in a TEXT; false for any other escape.
bool Unescape(const std::string& text, std::string& out, std::string& error)
{
    // For example, the text a\tb gives a, a tab, then b. The first bad escape stops the call with
    // its reason in error.
    out.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        if (++i >= text.size()) {
            error = "a TEXT ends in a lone \\";
            return false;
        }
        switch (text[i]) {
        case 'r':
            out += '\r';
            break;
        case 'n':
            out += '\n';
            break;
        case 't':
            out += '\t';
            break;
        case '\\':
            out += '\\';
            break;
        default:
            error = std::string("unknown escape \\") + text[i];
            return false;
        }
    }
    return true;
}

// CR, LF and \ of an answer as \r, \n and \\.
std::string Escape(const std::string& text)
{
    // Tabs pass through unescaped, although Unescape accepts \t on the way in.
    std::string out;
    for (char c : text) {
        if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\\')
            out += "\\\\";
        else
            out += c;
    }
    return out;
}

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...)
{
    // vsnprintf cuts the result at 63 characters, which fits the short numbers callers format.
    char buffer[64];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return buffer;
}

// A VALUE or ARG: VT_I4 when it reads whole as an integer, VT_R8 as a C number, else VT_BSTR.
VARIANT MakeArgument(const std::string& text)
{
    // For example, "0xFF000000" passes the wider hex range and becomes the negative LONG with the
    // same 32 bits. "3000000000" is over INT32_MAX as a decimal, so it falls through to VT_R8.
    // "1.5" stops ReadNumber at the dot and becomes VT_R8. Any other text becomes a BSTR.
    VARIANT v;
    VariantInit(&v);
    long long whole = 0;
    // A decimal integer within 32 bits; a 0x one is a bit pattern of 32 bits (a colour, a mask).
    const bool hex = text.rfind("0x", 0) == 0 || text.rfind("0X", 0) == 0;
    if (ReadNumber(text, INT32_MIN, hex ? UINT32_MAX : INT32_MAX, whole)) {
        v.vt = VT_I4;
        v.lVal = LONG(static_cast<int32_t>(static_cast<uint32_t>(whole)));
        return v;
    }
    // The C form whatever the locale the window layer set: a session says 1.5 in every language.
    char* end = nullptr;
    const double number = text.empty() ? 0 : StrtodCForm(text.c_str(), &end);
    // strtod skips leading whitespace, so a text starting with a blank stays a string instead of
    // becoming a number.
    if (!text.empty() && end != nullptr && *end == '\0' && !IsBlank(text[0])) {
        v.vt = VT_R8;
        v.dblVal = number;
        return v;
    }
    v.vt = VT_BSTR;
    v.bstrVal = BstrFromUtf8(text);
    return v;
}

// Doubles and floats print with 15 significant digits. Strings are escaped. Objects print only as
// a marker. Other types go through VariantChangeType, and text that cannot convert gives an empty
// answer.
std::string AnswerText(const VARIANT& value)
{
    if (value.vt == VT_R8)
        return Format("%.15g", value.dblVal);
    if (value.vt == VT_R4)
        return Format("%.15g", double(value.fltVal));
    if (value.vt == VT_BSTR)
        return Escape(Utf8FromBstr(value.bstrVal));
    if (value.vt == VT_DISPATCH)
        return "(object)";
    VARIANT text;
    VariantInit(&text);
    std::string out;
    if (SUCCEEDED(VariantChangeType(&text, &value, 0, VT_BSTR)) && text.vt == VT_BSTR)
        out = Escape(Utf8FromBstr(text.bstrVal));
    VariantClear(&text);
    return out;
}

// Any other name gives VARTYPE_NONE, which the var command rejects.
int VariableType(const std::string& name)
{
    if (name == "bool")
        return VARTYPE_BOOL;
    if (name == "double")
        return VARTYPE_DOUBLE;
    if (name == "dword")
        return VARTYPE_DWORD;
    if (name == "long")
        return VARTYPE_LONG;
    if (name == "string")
        return VARTYPE_STRING;
    return VARTYPE_NONE;
}

// The session whose lines run: the window layer's beep handler is a plain function.
CSession* g_session = nullptr;

void SessionBeep(UINT)
{
    if (g_session != nullptr)
        g_session->OnBeep();
}

bool SameNoCase(const std::string& a, const std::string& b)
{
    // Each byte is cast to unsigned char before tolower, because a negative char is not a valid
    // argument to it.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// The button a message box answers with when its user presses Enter at once.
INT_PTR DefaultButtonOf(UINT type)
{
    // Rows are indexed by the MB_TYPEMASK value and columns by the default-button bits shifted
    // down by 8. MB_YESNO with MB_DEFBUTTON2 gives row 4, column 1: IDNO. A zero entry falls back
    // to the row's first button, so MB_OK with MB_DEFBUTTON3 gives IDOK. A type past the table
    // also gives IDOK.
    static const INT_PTR buttons[][3] = {
        {IDOK, 0, 0},                 // MB_OK
        {IDOK, IDCANCEL, 0},          // MB_OKCANCEL
        {IDABORT, IDRETRY, IDIGNORE}, // MB_ABORTRETRYIGNORE
        {IDYES, IDNO, IDCANCEL},      // MB_YESNOCANCEL
        {IDYES, IDNO, 0},             // MB_YESNO
        {IDRETRY, IDCANCEL, 0},       // MB_RETRYCANCEL
    };
    const UINT set = type & MB_TYPEMASK;
    const UINT index = (type & MB_DEFMASK) >> 8;
    if (set >= std::size(buttons))
        return IDOK;
    const INT_PTR chosen = index < 3 ? buttons[set][index] : 0;
    return chosen != 0 ? chosen : buttons[set][0];
}

// How many times one spin line may click an arrow.
constexpr long long kMaxSpins = 1000;
// The edit field of a combo box that has one.
constexpr int kComboEditId = 1001;

std::string ClassOf(HWND window)
{
    // The buffer starts zeroed, so a failed call gives an empty name; longer class names are cut
    // to fit.
    char name[64] = {};
    ::GetClassNameA(window, name, sizeof name);
    return name;
}

std::string WindowText(HWND window)
{
    // The buffer holds one extra byte for the terminator. It is then shrunk to the count
    // GetWindowTextA actually copied, clamped at zero.
    const int length = std::max(0, int(::GetWindowTextLengthA(window)));
    std::string text(size_t(length) + 1, '\0');
    text.resize(size_t(std::max(0, ::GetWindowTextA(window, text.data(), length + 1))));
    return text;
}

// The item of a list box (combo) whose text is exactly TEXT: its index, or -1.
int FindItem(HWND window, bool combo, const std::string& text)
{
    const UINT countOf = combo ? CB_GETCOUNT : LB_GETCOUNT;
    const UINT lengthOf = combo ? CB_GETLBTEXTLEN : LB_GETTEXTLEN;
    const UINT textOf = combo ? CB_GETLBTEXT : LB_GETTEXT;
    const int count = int(::SendMessageA(window, countOf, 0, 0));
    for (int i = 0; i < count; ++i) {
        const LRESULT length = ::SendMessageA(window, lengthOf, WPARAM(i), 0);
        // Items whose length differs are skipped without reading their text; the match is exact
        // and case-sensitive.
        if (length != LRESULT(text.size()))
            continue;
        std::string item(text.size() + 1, '\0');
        ::SendMessageA(window, textOf, WPARAM(i), reinterpret_cast<LPARAM>(item.data()));
        // The item was read into one extra byte for its terminator, which this drops before
        // comparing.
        item.resize(text.size());
        if (item == text)
            return i;
    }
    return -1;
}

// A message as the loop dispatches it, then what it caused.
void Dispatch(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    POINT screen{0, 0};
    ::GetCursorPos(&screen);
    // The message is stamped with the tick count and cursor position, as a queued message would
    // be. The pump that follows handles whatever its handlers posted.
    MSG msg{window, message, wParam, lParam, ::GetTickCount(), screen};
    DispatchAsLoop(msg);
    PumpMessagesAsLoop();
}

// The trackbar's thumb pressed, moved to the raw position and let go, as the mouse does it.
bool DragThumb(HWND window, int raw)
{
    // False when the handle has no QSlider behind it. The style option is filled from the slider
    // so the thumb and groove rectangles match what the style paints.
    auto* slider = qobject_cast<QSlider*>(WidgetFromHandle(window));
    if (slider == nullptr)
        return false;
    QStyleOptionSlider option;
    option.initFrom(slider);
    option.orientation = slider->orientation();
    option.minimum = slider->minimum();
    option.maximum = slider->maximum();
    option.sliderPosition = slider->sliderPosition();
    option.sliderValue = slider->value();
    // A vertical slider counts as upside down unless its appearance is inverted, and a horizontal
    // one only when it is inverted.
    option.upsideDown = slider->invertedAppearance() != (slider->orientation() == Qt::Vertical);
    option.tickPosition = slider->tickPosition();
    option.tickInterval = slider->tickInterval();
    QStyle* style = slider->style();
    const QRect thumb = style->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider);
    const QRect groove = style->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, slider);
    const bool vertical = slider->orientation() == Qt::Vertical;
    // The pixels the thumb's edge can travel along the groove, at least 1 so the value mapping
    // never divides by zero.
    const int span =
        std::max(1, vertical ? groove.height() - thumb.height() : groove.width() - thumb.width());
    // On a slider shorter than its positions a pixel stands for more than one: the hand goes to
    // the pixel nearest the first guess that lands on the position, else nearest to it.
    const int first =
        QStyle::sliderPositionFromValue(option.minimum, option.maximum, raw, span, option.upsideDown);
    int along = first;
    int miss = INT_MAX;
    // The search widens one pixel at a time on both sides of the first guess. It stops at an exact
    // hit or when the whole span is searched. For example, with values 0 to 100 over 50 pixels,
    // each pixel stands for two values. An odd raw value then can never be exact, and the nearest
    // pixel wins.
    for (int step = 0; step <= span && miss != 0; ++step) {
        for (const int at : {first - step, first + step}) {
            if (at < 0 || at > span)
                continue;
            const int value =
                QStyle::sliderValueFromPosition(option.minimum, option.maximum, at, span, option.upsideDown);
            if (std::abs(value - raw) < miss) {
                miss = std::abs(value - raw);
                along = at;
            }
        }
    }
    const QPoint from = thumb.center();
    // The target is the thumb centre placed at offset along from the groove start.
    const QPoint to = vertical ? QPoint(from.x(), groove.top() + thumb.height() / 2 + along)
                               : QPoint(groove.left() + thumb.width() / 2 + along, from.y());
    // The press lands on the thumb's centre, so it grabs the thumb instead of paging the slider.
    Dispatch(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(from.x(), from.y()));
    Dispatch(window, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(to.x(), to.y()));
    Dispatch(window, WM_LBUTTONUP, 0, MAKELPARAM(to.x(), to.y()));
    return true;
}

// A dropped combo's list: the item becomes the list's current one and Enter takes it, so the
// combo tells one change. False when the list does not show the item there.
bool ChooseFromDroppedList(HWND combo, int index, const std::string& text)
{
    auto* widget = qobject_cast<QComboBox*>(WidgetFromHandle(combo));
    // The index and text are checked against the widget's own items, so a list that differs from
    // the Win32 view of the combo fails instead of choosing another item.
    if (widget == nullptr || index >= widget->count() || widget->itemText(index).toStdString() != text)
        return false;
    QAbstractItemView* list = widget->view();
    if (list == nullptr)
        return false;
    list->setCurrentIndex(list->model()->index(index, widget->modelColumn(), widget->rootModelIndex()));
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(list, &press);
    PumpMessagesAsLoop();
    return true;
}

// Runs the thread's message loop for the time: what is queued, timers and Qt's own events.
void RunMessageLoop(DWORD milliseconds)
{
    // GetTickCount differences are unsigned, so the count stays right across a wrap. Each pass
    // sleeps at most 5 ms and never past the deadline. Even a wait of 0 runs one full pass plus a
    // final pump.
    const DWORD start = ::GetTickCount();
    for (;;) {
        PumpMessagesAsLoop();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        const DWORD spent = ::GetTickCount() - start;
        if (spent >= milliseconds)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min<DWORD>(5, milliseconds - spent)));
    }
    PumpMessagesAsLoop();
}

} // namespace

bool ParseArguments(const std::vector<std::string>& args, Options& o, std::string& error)
{
    // The tool's five commands; program, dump and make are parsed by their own.
    const std::string commands = "session, modal, program, dump or make";
    // Only session and modal are accepted here; the other three commands are named only so the
    // error lists all of them.
    if (args.empty()) {
        error = "no command: the command is " + commands;
        return false;
    }
    if (args[0] != "session" && args[0] != "modal") {
        error = "unknown command " + args[0] + ": the command is " + commands;
        return false;
    }
    // A modal form runs on the run view, its scripts in the engine.
    o.modal = args[0] == "modal";
    // An engine flag the caller already set in o is kept.
    o.engine = o.engine || o.modal;
    std::vector<std::string> files;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--engine") {
            o.engine = true;
            continue;
        }
        const bool takesValue = a == "--zoom" || a == "--forms" || a == "--host" || a == "--time-limit" || a == "--size";
        // The value check comes before ++i, so reading the value never runs past the arguments.
        if (takesValue && i + 1 >= args.size()) {
            error = a + " needs a value";
            return false;
        }
        if (a == "--zoom") {
            long long zoom = 0;
            if (!ReadNumber(args[++i], kMinZoom, kMaxZoom, zoom)) {
                error = "--zoom takes a percentage from " + std::to_string(kMinZoom) + " to " +
                        std::to_string(kMaxZoom);
                return false;
            }
            o.zoom = int(zoom);
        } else if (a == "--forms") {
            o.formsFolder = args[++i];
            if (const std::string problem = qxtool::FolderProblem(o.formsFolder); !problem.empty()) {
                error = "--forms needs a folder: " + o.formsFolder + ": " + problem;
                return false;
            }
        } else if (a == "--host") {
            if (!ParseHostKind(args[++i], o.host)) {
                error = "--host takes single or multi";
                return false;
            }
        } else if (a == "--time-limit") {
            long long limit = 0;
            if (!ReadNumber(args[++i], 0, kMaxTimeLimitMs, limit)) {
                error = "--time-limit takes milliseconds from 0 (none) to " + std::to_string(kMaxTimeLimitMs);
                return false;
            }
            o.timeLimitMs = ULONG(limit);
        } else if (a == "--size") {
            // The size is split at its first x. For example, "640x480" gives 640 and 480. A side
            // of 0 or above kMaxSide is rejected.
            const std::string& size = args[++i];
            const size_t x = size.find('x');
            long long width = 0, height = 0;
            if (x == std::string::npos || !ReadNumber(size.substr(0, x), 1, kMaxSide, width) ||
                !ReadNumber(size.substr(x + 1), 1, kMaxSide, height)) {
                error = "--size takes WxH, each side from 1 to " + std::to_string(kMaxSide);
                return false;
            }
            o.width = int(width);
            o.height = int(height);
        } else if (a.rfind("--", 0) == 0) {
            error = "unknown option " + a;
            return false;
        } else {
            files.push_back(a);
        }
    }
    // Exactly two files are needed: the form first, then the session.
    if (files.size() != 2) {
        error = "a form and a session file are needed";
        return false;
    }
    o.form = files[0];
    o.session = files[1];
    return true;
}

// Each hook's previous handler is kept so the destructor can put it back. The server's set
// callback prints "write ID TEXT" for values the form writes. It stays silent while m_sessionSets
// is true, so the session's own var and set lines make no echo.
CSession::CSession(FILE* out) : m_out(out), m_stage(TRUE)
{
    g_session = this;
    m_previousHelp = SetHelpHandler([this](const std::string&, UINT command, ULONG_PTR data) {
        OnHelp(command, data);
        return true;
    });
    m_previousModalHook = SetModalLoopHook([this](const SModalLoop& loop) { return OnModalLoop(loop); });
    m_previousBeep = SetMessageBeepHandler(&SessionBeep);
    m_stage.m_runtime.m_onInvoke = [this](const std::string& procedure) { OnInvoke(procedure); };
    m_stage.m_log.SetWatcher([this](const std::string& line) { OnLogLine(line); });
    m_stage.m_server.m_onSet = [this](CStandInVariable& variable) {
        if (m_sessionSets)
            return;
        CString text;
        variable.GetText(text, "");
        Print("write " + std::to_string(variable.m_id) + " " + Escape(std::string(text)));
    };
}

CSession::~CSession()
{
    // The form's windows go while the session still answers what they show.
    m_host.reset();
    // Hosts opened earlier by navigation go after the current one, and the application after both.
    m_earlierHosts.clear();
    m_app.reset();
    m_stage.m_log.SetWatcher(nullptr);
    m_stage.m_server.m_onSet = nullptr;
    m_stage.m_runtime.m_onInvoke = nullptr;
    // The hooks are restored in the reverse order of their installation.
    SetMessageBeepHandler(m_previousBeep);
    SetModalLoopHook(std::move(m_previousModalHook));
    SetHelpHandler(std::move(m_previousHelp));
    if (g_session == this)
        g_session = nullptr;
}

// Only HELP_CONTEXT requests are printed. The installed handler reports every request as handled,
// so other kinds are swallowed.
void CSession::OnHelp(UINT command, ULONG_PTR data)
{
    if (command == HELP_CONTEXT)
        Print("help " + std::to_string(static_cast<unsigned long long>(data)));
}

void CSession::OnBeep()
{
    Print("beep");
}

INT_PTR CSession::OnModalLoop(const SModalLoop& loop)
{
    // The modal form's dialog shows: the session's remaining lines run in it, and its end
    // closes the dialog as its close box would.
    if (loop.kind == EModalKind::Dialog && m_modalDialog != nullptr &&
        loop.window == m_modalDialog->GetSafeHwnd()) {
        // Lines run here advance the same m_nextLine as Run, so Run stops once the dialog has used
        // the rest. An exception thrown by a line is kept and rethrown by RunModal once DoModal
        // has returned.
        try {
            while (m_lines != nullptr && m_nextLine < m_lines->size() && ::IsWindow(loop.window)) {
                const size_t i = m_nextLine++;
                RunLine((*m_lines)[i], int(i + 1));
            }
        } catch (...) {
            m_modalError = std::current_exception();
            return IDCANCEL;
        }
        // After the lines end, a posted WM_CLOSE lets the form close the dialog as its close box
        // would. The hook returns kModalContinue, not a result code.
        if (::IsWindow(loop.window))
            ::PostMessageA(loop.window, WM_CLOSE, 0, 0);
        return kModalContinue;
    }
    // A session has no user: a box is answered at once as Enter answers it, a dialog is
    // cancelled and a menu closed without a choice.
    switch (loop.kind) {
    case EModalKind::MessageBox: {
        Print("message " + Escape(loop.text));
        if (loop.window != nullptr) {
            // A dialog-style box that reports a default id with DC_HASDEFID answers with it.
            // Otherwise the answer comes from the box's type bits.
            const LRESULT defId = ::SendMessageA(loop.window, DM_GETDEFID, 0, 0);
            if (HIWORD(defId) == DC_HASDEFID)
                return LOWORD(defId);
        }
        return DefaultButtonOf(loop.type);
    }
    case EModalKind::Dialog:
        return IDCANCEL;
    case EModalKind::Menu:
    default:
        return 0;
    }
}

// A failure is printed instead of thrown, because this runs from a script's call and not from a
// session line.
void CSession::Put(const std::string& name, CHyperBaseOb* target, const std::string& member,
                   const std::string& value)
{
    std::vector<VARIANT> args{MakeArgument(value)};
    const HRESULT hr =
        InvokeByName(target->GetIDispatch(FALSE), member.c_str(), DISPATCH_PROPERTYPUT, args, nullptr);
    for (VARIANT& arg : args)
        VariantClear(&arg);
    if (FAILED(hr))
        Print(name + "." + member + Format(" failed 0x%08X", unsigned(hr)));
}

// Every when line whose procedure matches without regard to case fires, in the order the lines
// were given.
void CSession::OnInvoke(const std::string& procedure)
{
    // A copy: a put may run a script whose when line is read meanwhile (it is not).
    const std::vector<SWhen> whens = m_whens;
    for (const SWhen& when : whens) {
        if (SameNoCase(when.procedure, procedure))
            Put(when.object, when.target, when.member, when.value);
    }
}

// The view's control-id map may tie several windows to one object, such as a radio group's items.
// Map order is not fixed, so the windows are sorted by id to make the first one stable. A view
// without a window gives none.
std::vector<HWND> CSession::WindowsOf(CHyperOb* object)
{
    std::vector<std::pair<UINT, HWND>> found;
    const HWND view = View().GetSafeHwnd();
    CMapWordToPtr& ids = View().GetControlIdMap();
    POSITION at = ids.GetStartPosition();
    while (view != nullptr && at != nullptr) {
        WORD id = 0;
        void* entry = nullptr;
        ids.GetNextAssoc(at, id, entry);
        if (entry != static_cast<void*>(object))
            continue;
        if (const HWND window = ::GetDlgItem(view, id))
            found.emplace_back(id, window);
    }
    std::sort(found.begin(), found.end());
    std::vector<HWND> windows;
    for (const auto& [id, window] : found)
        windows.push_back(window);
    return windows;
}

bool CSession::Load(const Options& o, std::string& error)
{
    std::string folder = o.formsFolder;
    // Without --forms, the folder is the form's own directory. For example, "/f.qx" gives "/", and
    // "f.qx" gives ".".
    if (folder.empty()) {
        const size_t slash = o.form.rfind('/');
        folder = slash == std::string::npos ? "." : o.form.substr(0, slash == 0 ? 1 : slash);
    }
    m_stage.m_runtime.m_settings.m_formsFolder = folder.c_str();
    m_stage.m_view.m_zoom = o.zoom;
    m_options = o;
    // An engine session on the run view with no host yet takes the run-view path. Otherwise the
    // runtime stage is made once and the form loads onto the stage.
    if (o.engine && o.runView && !m_host)
        return LoadRunView(o, error);
    if (o.engine && !m_runtime) {
        m_runtime = std::make_unique<CRuntimeStage>(m_stage);
        m_runtime->GetRuntime().m_onInvoke = [this](const std::string& procedure) { OnInvoke(procedure); };
        m_runtime->m_onSet = [this](CVarGet& variable) {
            CString text;
            variable.GetText(text, "");
            Print("write " + std::to_string(variable.GetVarID()) + " " + Escape(std::string(text)));
        };
        m_runtime->m_onScriptError = [this](const CScriptErrorReport& report) { TellScriptError(report); };
    }
    if (!LoadFormFile(m_stage, o.form, error))
        return false;
    // Both sides come from the options when a width was given, since --size always sets both;
    // otherwise the stage's page size is used.
    const CSize size = o.width > 0 ? CSize(o.width, o.height) : m_stage.GetPageSize();
    m_stage.m_view.m_clientRect = CRect(0, 0, size.cx, size.cy);
    return true;
}

bool CSession::LoadRunView(const Options& o, std::string& error)
{
    // The runtime's server, variables and script calls; the form itself on the run view.
    m_runtime = std::make_unique<CRuntimeStage>(m_stage);
    m_runtime->GetRuntime().GetRunSettingsRecord().m_scriptTimeLimitMs = o.timeLimitMs;
    m_runtime->GetRuntime().m_onInvoke = [this](const std::string& procedure) { OnInvoke(procedure); };
    m_runtime->m_onSet = [this](CVarGet& variable) {
        CString text;
        variable.GetText(text, "");
        Print("write " + std::to_string(variable.GetVarID()) + " " + Escape(std::string(text)));
    };
    m_runtime->GetRuntime().GetRunSettingsRecord().m_formsFolder = m_stage.m_runtime.m_settings.m_formsFolder;
    // Store notices from the server print the group as hexadecimal, the same format OnLogLine uses
    // for stage store lines.
    m_runtime->GetServer().m_onStore = [this](DWORD group) {
        Print(Format("store 0x%lX", static_cast<unsigned long>(group)));
    };
    // Navigation opens forms through the runner's application, under its main window.
    m_app = std::make_unique<CRunnerApp>();
    // The main window is made before any host, so forms opened by navigation have a parent.
    if (!m_app->MakeMainWindow(o.host, o.modal)) {
        error = "the main window cannot be made";
        return false;
    }
    m_app->m_onOpen = [this](const std::string& path) { return OpenForm(path); };
    // A modal session makes no host here: the dialog makes its own view when start runs.
    if (o.modal)
        return true;
    m_host = std::make_unique<CRunViewHost>();
    std::string report;
    if (!m_host->Load(o.form, &m_runtime->GetServer(), o.timeLimitMs, o.zoom, CSize(o.width, o.height), error,
                      report))
        return false;
    // Load notes go to stderr and not the session output; the load still counts as done.
    if (!report.empty())
        std::fprintf(stderr, "qxform: %s: %s\n", o.form.c_str(), report.c_str());
    WireView(*m_host->GetView());
    return true;
}

void CSession::WireView(CSessionRunView& view)
{
    view.m_onScriptError = [this](const CScriptErrorReport& scriptError) { TellScriptError(scriptError); };
    view.m_onDuplicateNames = [this](const CString& names) {
        // The report quotes each name: " 'A' 'B'".
        const std::string text(names.GetString());
        // For example, " 'A' 'B C'" prints duplicate A, then duplicate B C. A last name with no
        // blank after its quote ends at the final character.
        size_t at = 0;
        while ((at = text.find(" '", at)) != std::string::npos) {
            const size_t end = text.find("' ", at + 2);
            const size_t last = end == std::string::npos ? text.size() - 1 : end;
            Print("duplicate " + Escape(text.substr(at + 2, last - at - 2)));
            at = last + 1;
        }
    };
    view.m_onRunForm = [this](BOOL started) { Print(started ? "started" : "not-started"); };
    view.m_onFormClosed = [this] { Print("closed"); };
}

CDocument* CSession::OpenForm(const std::string& path)
{
    // Told relative to the forms folder, where navigation finds every form.
    const std::string folder(m_runtime->GetRuntime().GetRunSettingsRecord().m_formsFolder.GetString());
    // For example, folder "forms" and path "forms/a/b.qx" print as "a/b.qx"; a path outside the
    // folder prints whole.
    const std::string shown = path.rfind(folder + "/", 0) == 0 ? path.substr(folder.size() + 1) : path;
    auto host = std::make_unique<CRunViewHost>();
    std::string error, report;
    // A failed load returns null to the application's open callback, and the current host stays as
    // it was.
    if (!host->Load(path, &m_runtime->GetServer(), m_options.timeLimitMs, m_options.zoom,
                    CSize(m_options.width, m_options.height), error, report)) {
        std::fprintf(stderr, "qxform: %s: %s\n", path.c_str(), error.c_str());
        return nullptr;
    }
    Print("opened " + Escape(shown));
    WireView(*host->GetView());
    // The earlier host is kept alive with its windows until the session ends, and only the new
    // host answers View().
    if (m_host)
        m_earlierHosts.push_back(std::move(m_host));
    m_host = std::move(host);
    // After start, a form opened by navigation starts at once; before start, the start line starts
    // it.
    if (m_started)
        m_host->Start();
    return m_host->GetDocument();
}

void CSession::RunModal()
{
    // The modal dialog reads a form body; a whole viewer form (what qxform make writes, and what
    // session reads) gives it its body, read through the viewer's document, in a file of its own.
    std::string formPath = m_options.form;
    std::string bodyFile;
    // A form that is not a whole viewer form goes to the dialog unchanged. A viewer form has its
    // body copied into a temporary file, and the dialog reads that file.
    if (IsViewerForm(formPath)) {
        std::vector<BYTE> body;
        const BodyReader copy = [&body](CArchive& ar, std::string&) {
            // Blocks of 64 KiB are read until the archive returns nothing more.
            BYTE block[65536];
            UINT n = 0;
            while ((n = ar.Read(block, sizeof block)) > 0)
                body.insert(body.end(), block, block + n);
            return true;
        };
        std::string error;
        if (!LoadFormFile(copy, formPath, error))
            throw SBadLine{GetLineNumber(), m_options.form + ": " + error};
        const char* folder = std::getenv("TMPDIR");
        // mkstemp fills in the X's and creates the file. TMPDIR is used when set and not empty,
        // else /tmp.
        std::string pattern = std::string(folder && *folder ? folder : "/tmp") + "/qxform-modal-XXXXXX";
        const int fd = mkstemp(pattern.data());
        if (fd < 0)
            throw SBadLine{GetLineNumber(), "no temporary file for the modal form's body"};
        const bool written = ::write(fd, body.data(), body.size()) == ssize_t(body.size());
        ::close(fd);
        bodyFile = pattern;
        // On a failed write the file is removed here, because SRemove does not yet guard it.
        if (!written) {
            ::unlink(bodyFile.c_str());
            throw SBadLine{GetLineNumber(), "the modal form's body cannot be written to " + bodyFile};
        }
        formPath = bodyFile;
    }
    // SRemove removes the body file on every way out of this method, a rethrown line error
    // included. An empty path removes nothing.
    struct SRemove
    {
        const std::string& path;
        ~SRemove()
        {
            if (!path.empty())
                ::unlink(path.c_str());
        }
    } removeBody{bodyFile};
    CSessionModalDlg dialog(formPath.c_str(), m_app ? m_app->m_pMainWnd : nullptr);
    dialog.m_onViewMade = [this](CSessionRunView& view) {
        view.SetServer(&m_runtime->GetServer());
        view.SetScriptTimeLimit(m_options.timeLimitMs);
        view.m_zoom = m_options.zoom;
        WireView(view);
    };
    // While DoModal runs, View(), FindPart and OnModalLoop all act on this dialog.
    m_modalDialog = &dialog;
    const INT_PTR code = dialog.DoModal();
    m_modalDialog = nullptr;
    if (m_modalError) {
        const std::exception_ptr error = m_modalError;
        m_modalError = nullptr;
        std::rethrow_exception(error);
    }
    // The dialog's return code and its result value are printed after it closes.
    Print("result " + std::to_string(code) + " " + AnswerText(dialog.m_resultValue));
}

// The modal dialog's view counts only once the dialog has made it. A host with a closed view falls
// back to the stage's view.
IHyperRunView& CSession::View()
{
    if (m_modalDialog != nullptr && m_modalDialog->m_view != nullptr)
        return *m_modalDialog->m_view;
    if (m_host && m_host->GetView() != nullptr)
        return *m_host->GetView();
    return m_stage.m_view;
}

CHyperBaseOb* CSession::FindPart(const CString& name)
{
    // With neither a host nor a dialog, the stage's own lookup is used. Otherwise the object list
    // is searched by exact name, first match, then the page, then the frame.
    if (!m_host && m_modalDialog == nullptr)
        return m_stage.FindPart(name);
    CObArray& objects = View().GetObjectList();
    for (INT_PTR i = 0; i < objects.GetSize(); ++i) {
        auto* object = static_cast<CHyperOb*>(objects.GetAt(i));
        if (object->m_name == name)
            return object;
    }
    CHyperViewOb* page = View().GetPageObject();
    if (page != nullptr && page->m_name == name)
        return page;
    CHyperFrameOb* frame = View().GetFrameOb();
    if (frame != nullptr && frame->m_name == name)
        return frame;
    return nullptr;
}

void CSession::Print(const std::string& line)
{
    std::fprintf(m_out, "%s\n", line.c_str());
    // Each answer is flushed at once, so a reader of the stream sees it before the session goes
    // on.
    std::fflush(m_out);
}

void CSession::TellScriptError(const CScriptErrorReport& report)
{
    const std::string line = CRuntimeStage::ErrorLine(report);
    Print(line);
    std::fprintf(stderr, "qxform: %s: %s\n", m_options.form.c_str(), line.c_str());
    // Counted as well as printed; the message also goes to stderr, prefixed with the form's path.
    ++m_scriptErrors;
}

void CSession::OnLogLine(const std::string& line)
{
    auto rest = [&line](const char* prefix) -> const char* {
        const size_t n = std::strlen(prefix);
        return line.compare(0, n, prefix) == 0 ? line.c_str() + n : nullptr;
    };
    // For example, "VbsInvoke Foo 2" prints "run Foo", dropping the argument count.
    if (const char* call = rest("VbsInvoke ")) {
        // "VbsInvoke <procedure> <argument count>"
        const std::string text(call);
        Print("run " + text.substr(0, text.rfind(' ')));
    } else if (const char* group = rest("StoreGroup ")) {
        char* end = nullptr;
        // The group is read as a decimal and printed in hexadecimal. For example, "StoreGroup 16"
        // prints "store 0x10". A text without digits prints 0.
        const unsigned long bit = std::strtoul(group, &end, 10);
        Print(Format("store 0x%lX", bit));
    } else if (const char* go = rest("GoToForm ")) {
        // "GoToForm <form> <flag> <mode>": the form may hold blanks, the numbers do not.
        const std::string text(go);
        // For example, "GoToForm my form.qx 1 0" prints "goto my form.qx 1 0". A text with fewer
        // than two blanks prints nothing.
        const size_t modeAt = text.rfind(' ');
        const size_t flagAt =
            modeAt == std::string::npos || modeAt == 0 ? std::string::npos : text.rfind(' ', modeAt - 1);
        if (flagAt != std::string::npos)
            Print("goto " + Escape(text.substr(0, flagAt)) + text.substr(flagAt));
    }
}

void CSession::Run(const std::vector<std::string>& lines)
{
    // m_lines points at the caller's vector only while Run is active; OnModalLoop checks for null
    // before reading it.
    m_lines = &lines;
    m_nextLine = 0;
    while (m_nextLine < lines.size()) {
        const size_t i = m_nextLine++;
        RunLine(lines[i], int(i + 1));
    }
    m_lines = nullptr;
}

void CSession::RunLine(const std::string& raw, int number)
{
    std::string line = raw;
    // A CR left by a CRLF session file is dropped so it does not end up in the last word or TEXT.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    const SWords s = Split(line);
    if (s.words.empty() || s.words[0][0] == '#')
        return;
    // bad always throws, so the helpers below never go on after calling it.
    auto bad = [number](const std::string& what) { throw SBadLine{number, what}; };
    const std::string& command = s.words[0];
    // The words of a command without a TEXT; a word that begins with # starts a comment.
    std::vector<std::string> words;
    // words is cut at the first word starting with #, while s.words keeps every word for commands
    // that end in a TEXT.
    for (const std::string& word : s.words) {
        if (word[0] == '#')
            break;
        words.push_back(word);
    }
    // The count includes the command word itself.
    auto expect = [&](size_t low, size_t high, const char* usage) {
        if (words.size() < low || words.size() > high)
            bad(std::string("usage: ") + usage);
    };
    auto id = [&](const std::string& text, const char* what) {
        long long value = 0;
        if (!ReadNumber(text, 1, 0xFFFF, value))
            bad(std::string(what) + " must be a number from 1 to 0xFFFF: " + text);
        return UINT(value);
    };
    // The rest of the line after word i, as it stands, with its escapes.
    auto textAfter = [&](size_t i) {
        // Exactly one character after word i is skipped, so further blanks belong to the TEXT. For
        // example, "set 5  x" sets " x". A # inside the TEXT is kept.
        const size_t end = s.starts[i] + s.words[i].size();
        std::string text = end < line.size() ? line.substr(end + 1) : std::string();
        std::string out, error;
        if (!Unescape(text, out, error))
            bad(error);
        return out;
    };
    auto part = [&](const std::string& name) {
        CHyperBaseOb* found = FindPart(name.c_str());
        if (found == nullptr)
            bad("no object is named " + name);
        return found;
    };
    auto started = [&](bool want) {
        if (m_started != want)
            bad(command + (want ? " needs start first" : " comes before start"));
    };

    // Before start, var defines a variable; after start, var with an ID prints its value. mask
    // must come before readonly to be seen as an option.
    if (command == "var" && !m_started) {
        // var ID TYPE [mask M] [readonly] TEXT
        if (s.words.size() < 3)
            bad("usage: var ID TYPE [mask M] [readonly] TEXT");
        const UINT variableId = id(s.words[1], "ID");
        const int type = VariableType(s.words[2]);
        if (type == VARTYPE_NONE)
            bad("TYPE is bool, double, dword, long or string: " + s.words[2]);
        size_t last = 2;
        long long mask = 0;
        bool readOnly = false;
        if (s.words.size() > last + 1 && s.words[last + 1] == "mask") {
            if (s.words.size() < last + 3 || !ReadNumber(s.words[last + 2], 0, 0xFFFFFFFF, mask))
                bad("mask takes a number of 32 bits");
            last += 2;
        }
        if (s.words.size() > last + 1 && s.words[last + 1] == "readonly") {
            readOnly = true;
            last += 1;
        }
        // The last option, name NAME: the first word "name" after the options with a NAME after it.
        std::string registered;
        // For example, in "var 3 string hello name Speed", last is 2 and "name" is word 4. The
        // registered name is "Speed", and the line is cut to "var 3 string hello" so the TEXT is
        // "hello". When "name" directly follows the options, the cut leaves the TEXT empty.
        for (size_t i = last + 1; i + 1 < s.words.size(); ++i) {
            if (s.words[i] == "name") {
                registered = textAfter(i);
                // Shortening line keeps every earlier offset in s.starts valid for the textAfter
                // that follows.
                line.resize(i == last + 1 ? s.starts[last] + s.words[last].size() : s.starts[i] - 1);
                break;
            }
        }
        const std::string text = textAfter(last);
        if (m_runtime) {
            std::string error;
            if (!m_runtime->AddVariable(variableId, type, DWORD(mask), readOnly, text, registered, error))
                bad(error);
            return;
        }
        if (!registered.empty())
            m_stage.m_server.m_variableNames[variableId] = registered.c_str();
        CStandInVariable* variable = m_stage.m_server.Add(variableId, type);
        // A read-only variable gets no store mask and no use by controls, whatever mask was given.
        variable->m_storeMask = readOnly ? 0 : DWORD(mask);
        variable->m_canUseGUI = !readOnly;
        // The flag brackets the set so the server's callback does not print the initial value as a
        // write.
        m_sessionSets = true;
        variable->SetText(text.c_str());
        m_sessionSets = false;
        variable->m_changeAge = -1;
    } else if (command == "var") {
        expect(2, 2, "var ID");
        const UINT variableId = id(words[1], "ID");
        IVarGet* variable = m_runtime ? static_cast<IVarGet*>(m_runtime->FindVariable(variableId))
                                      : m_stage.m_server.Get(variableId);
        if (variable == nullptr)
            bad("no variable " + words[1]);
        CString text;
        variable->GetText(text, "");
        Print("var " + std::to_string(variableId) + " " + Escape(std::string(text)));
    } else if (command == "base") {
        started(false);
        expect(2, 2, "base N");
        long long base = 0;
        if (!ReadNumber(words[1], 0, 0xFFFF, base))
            bad("base takes a number from 0 to 0xFFFF");
        View().GetFrameOb()->SetVariableBase(UINT(base));
    } else if (command == "autorecord") {
        started(false);
        expect(2, 2, "autorecord N");
        long long mode = 0;
        if (!ReadNumber(words[1], INT32_MIN, INT32_MAX, mode))
            bad("autorecord takes a number");
        View().GetPageObject()->m_autoRecord = LONG(mode);
    } else if (command == "start") {
        started(false);
        expect(1, 1, "start");
        // m_started is set before the modal dialog runs, so lines run inside its loop pass their
        // start checks.
        m_started = true;
        if (m_options.modal) {
            RunModal();
        } else if (m_host) {
            m_host->Start();
            // Pumping here handles what the form's start posted before the next line runs.
            PumpMessagesAsLoop();
        } else {
            m_stage.Start();
        }
    } else if (command == "set") {
        started(true);
        if (s.words.size() < 2)
            bad("usage: set ID TEXT");
        const UINT variableId = id(s.words[1], "ID");
        if (m_runtime) {
            CVarGet* variable = m_runtime->FindVariable(variableId);
            if (variable == nullptr)
                bad("no variable " + s.words[1]);
            if (!m_runtime->SetVariable(*variable, textAfter(1)))
                bad("the value does not fit the type: " + textAfter(1));
            return;
        }
        CStandInVariable* variable = m_stage.m_server.Get(variableId);
        if (variable == nullptr)
            bad("no variable " + s.words[1]);
        const std::string text = textAfter(1);
        m_sessionSets = true;
        variable->SetText(text.c_str());
        m_sessionSets = false;
    } else if (command == "pump") {
        started(true);
        expect(1, 2, "pump [0|1]");
        // The runtime passes 1 only when the data server replays recorded values: the pass in
        // which graphs take a sample and honour their clear condition.
        long long flag = 0;
        if (words.size() == 2 && !ReadNumber(words[1], 0, 1, flag))
            bad("pump takes 0 or 1");
        View().PumpData(BOOL(flag));
    } else if (command == "cleardata") {
        started(true);
        expect(1, 1, "cleardata");
        View().ClearData();
    } else if (command == "guievent") {
        started(true);
        expect(1, 1, "guievent");
        View().GUIEvent(0);
    } else if (command == "record") {
        started(true);
        expect(1, 1, "record");
        const BOOL recorded = View().Record(TRUE);
        Print(recorded ? "record 1" : "record 0");
    } else if (command == "modified") {
        started(true);
        expect(1, 1, "modified");
        Print(View().IsModified() ? "modified 1" : "modified 0");
    } else if (command == "get" || command == "put" || command == "call") {
        started(true);
        const bool get = command == "get";
        const bool put = command == "put";
        // put needs four raw words because its VALUE is a TEXT that may hold a #. call counts only
        // the words before a comment.
        if (get)
            expect(3, 3, "get OBJ PROP");
        else if (put && s.words.size() < 4)
            bad("usage: put OBJ PROP VALUE");
        else if (!put && words.size() < 3)
            bad("usage: call OBJ METHOD [ARG...]");
        const std::string& name = s.words[1];
        const std::string& member = s.words[2];
        CHyperBaseOb* target = part(name);
        std::vector<VARIANT> args;
        if (put) {
            // The VALUE is one word, or the rest of the line as it stands.
            args.push_back(MakeArgument(textAfter(2)));
        } else if (!get) {
            for (size_t i = 3; i < words.size(); ++i)
                args.push_back(MakeArgument(words[i]));
        }
        VARIANT result;
        VariantInit(&result);
        const WORD flags = get ? DISPATCH_PROPERTYGET : put ? DISPATCH_PROPERTYPUT : DISPATCH_METHOD;
        const HRESULT hr =
            InvokeByName(target->GetIDispatch(FALSE), member.c_str(), flags, args, put ? nullptr : &result);
        for (VARIANT& arg : args)
            VariantClear(&arg);
        // A get always prints its answer. A call prints only when it returns something other than
        // empty or an error. A put prints only on failure.
        if (FAILED(hr))
            Print(name + "." + member + Format(" failed 0x%08X", unsigned(hr)));
        else if (get || (result.vt != VT_EMPTY && result.vt != VT_ERROR))
            Print(name + "." + member + " = " + AnswerText(result));
        VariantClear(&result);
    } else if (command == "hit") {
        started(true);
        expect(3, 3, "hit X Y");
        long long x = 0, y = 0;
        if (!ReadNumber(words[1], INT32_MIN, INT32_MAX, x) || !ReadNumber(words[2], INT32_MIN, INT32_MAX, y))
            bad("hit takes two numbers");
        CObArray& objects = View().GetObjectList();
        std::string answer = "none";
        // The first visible object in list order whose hit test is inside wins; with no such
        // object, the answer is "none".
        for (INT_PTR i = 0; i < objects.GetSize(); ++i) {
            auto* object = static_cast<CHyperOb*>(objects.GetAt(i));
            if (object->IsVisible() && object->HitTestPoint(int(x), int(y)) == HIT_INSIDE) {
                answer = std::string(object->m_name);
                break;
            }
        }
        Print("hit " + answer);
    } else if (command == "hotspot") {
        started(true);
        expect(4, 4, "hotspot OBJ COMMAND upper|lower");
        auto* object = dynamic_cast<CHyperOb*>(part(words[1]));
        if (object == nullptr)
            bad(words[1] + " has no hot spots");
        long long commandId = 0;
        // The id may be given signed or unsigned, and both are compared as DWORD, so -1 finds the
        // spot with id 0xFFFFFFFF.
        if (!ReadNumber(words[2], INT32_MIN, UINT32_MAX, commandId))
            bad("COMMAND must be a number");
        if (words[3] != "upper" && words[3] != "lower")
            bad("the half is upper or lower");
        CHotSpotOb* spot = nullptr;
        CHotSpotArray& spots = object->GetHotSpots();
        for (INT_PTR i = 0; i < spots.GetSize() && spot == nullptr; ++i) {
            if (DWORD(spots.GetHotSpot(i)->m_commandId) == DWORD(commandId))
                spot = spots.GetHotSpot(i);
        }
        if (spot == nullptr)
            bad(words[1] + " has no hot spot " + words[2]);
        const CRect rect = spot->GetRect();
        const int height = rect.Height();
        // For example, with top 10 and height 40, upper presses at y 20 and lower at y 40, both at
        // the horizontal centre.
        const int at = words[3] == "upper" ? rect.top + height / 4 : rect.top + (3 * height) / 4;
        spot->HitTest(rect.left + rect.Width() / 2, at, WM_LBUTTONDOWN, TRUE);
    } else if (command == "render") {
        started(true);
        if (s.words.size() < 2)
            bad("usage: render OUT.png");
        // The path is the whole rest of the line, so it may contain blanks.
        const std::string path = textAfter(0);
        // As qxrender --page paints it: the page's scroll size, within the largest side.
        const CSize page = m_host ? m_host->GetPageSize() : m_stage.GetPageSize();
        // Each side is clamped to kMaxSide separately.
        const CSize size(std::min<LONG>(page.cx, kMaxSide), std::min<LONG>(page.cy, kMaxSide));
        const QImage picture = m_host ? m_host->Render(size) : m_stage.Render(size, FALSE);
        const std::string why = qxgdi::WritePngFile(picture, path.c_str());
        if (!why.empty())
            bad("cannot write " + path + ": " + why);
    } else if (command == "wait") {
        // wait has no start check, so it may run before or after start.
        expect(2, 2, "wait MS");
        long long ms = 0;
        if (!ReadNumber(words[1], 0, kMaxWaitMs, ms))
            bad("wait takes milliseconds from 0 to " + std::to_string(kMaxWaitMs));
        RunMessageLoop(DWORD(ms));
    } else if (command == "when") {
        // when PROCEDURE put OBJ PROP VALUE
        if (s.words.size() < 6 || s.words[2] != "put")
            bad("usage: when PROCEDURE put OBJ PROP VALUE");
        // The target object is found now, so it must exist when this line runs. Its VALUE is the
        // rest of the line after PROP.
        m_whens.push_back({s.words[1], s.words[3], part(s.words[3]), s.words[4], textAfter(4)});
    } else if (RunViewInputLine(words, number, textAfter)) {
        // Done through the run view's routing.
    } else if (command == "click" || command == "dblclick") {
        started(true);
        expect(2, 4, "click|dblclick OBJ [X Y]");
        // Either both coordinates are given or neither is.
        if (words.size() == 3)
            bad("usage: click|dblclick OBJ [X Y]");
        auto* object = dynamic_cast<CHyperOb*>(part(words[1]));
        // A name that is no CHyperOb gives no windows and fails here, so object is non-null below.
        const std::vector<HWND> windows = object ? WindowsOf(object) : std::vector<HWND>();
        if (windows.empty())
            bad(words[1] + " has no control window");
        // The point in logical units from the object's top-left; the centre by default.
        const CRect rect = object->EnsureTransform()->m_rect;
        // For example, a 100 by 40 object is clicked at 50, 20 from its top-left by default.
        long long x = rect.Width() / 2, y = rect.Height() / 2;
        if (words.size() == 4 &&
            (!ReadNumber(words[2], -0x8000, 0x7FFF, x) || !ReadNumber(words[3], -0x8000, 0x7FFF, y)))
            bad("X and Y are numbers from -32768 to 32767");
        // The logical point goes to device units, then is shifted by the scroll position into the
        // view's client area, where it is matched against each window's rectangle.
        POINT at{LONG(rect.left + x), LONG(rect.top + y)};
        View().LPtoDP(&at);
        const POINT scroll = View().GetDeviceScrollPosition();
        at.x -= scroll.x;
        at.y -= scroll.y;
        // The object's window there, in the view's client area (a radio item's row).
        const HWND view = View().GetSafeHwnd();
        HWND target = nullptr;
        for (HWND window : windows) {
            CRect place;
            ::GetWindowRect(window, &place);
            ::MapWindowPoints(nullptr, view, reinterpret_cast<POINT*>(&place), 2);
            if (place.PtInRect(at)) {
                target = window;
                break;
            }
        }
        if (target == nullptr)
            bad(words[1] + " has no control window at that point");
        ::MapWindowPoints(view, target, &at, 1);
        // Messages already queued are handled before the click, so the click meets the windows in
        // their current state.
        PumpMessagesAsLoop();
        ClickWindow(target, at, command == "dblclick");
    } else if (command == "key") {
        started(true);
        expect(3, 3, "key OBJ KEY");
        auto* object = dynamic_cast<CHyperOb*>(part(words[1]));
        if (!IsKeyName(words[2]))
            bad("unknown key " + words[2]);
        auto* ctrl = dynamic_cast<CHyperCtrl*>(object);
        HWND window = ctrl && ctrl->HasWindow() ? ctrl->GetCtrlWindow()->m_hWnd : nullptr;
        if (window == nullptr && object != nullptr) {
            const std::vector<HWND> windows = WindowsOf(object);
            window = windows.empty() ? nullptr : windows.front();
        }
        // The page's keys go to the run view's window.
        if (window == nullptr && object == nullptr && &View() != &m_stage.m_view)
            window = View().GetSafeHwnd();
        if (window == nullptr)
            bad(words[1] + " has no control window");
        PumpMessagesAsLoop();
        PressKey(window, words[2]);
    } else if (command == "enabled") {
        started(true);
        expect(2, 2, "enabled OBJ");
        auto* object = dynamic_cast<CHyperOb*>(part(words[1]));
        if (object == nullptr)
            bad(words[1] + " is not a form object");
        PumpMessagesAsLoop();
        // A control is as enabled as its window; a drawn object as its Enable condition.
        auto* ctrl = dynamic_cast<CHyperCtrl*>(object);
        // A control without a window falls back to the object's own condition, like a drawn
        // object.
        const BOOL enabled = ctrl && ctrl->HasWindow() ? ::IsWindowEnabled(ctrl->GetCtrlWindow()->m_hWnd)
                                                       : object->IsEnabled();
        Print("enabled " + words[1] + (enabled ? " 1" : " 0"));
    } else if (command == "checked") {
        started(true);
        expect(2, 2, "checked OBJ");
        auto* object = dynamic_cast<CHyperOb*>(part(words[1]));
        if (object == nullptr)
            bad(words[1] + " is not a form object");
        PumpMessagesAsLoop();
        std::string answer = "checked " + words[1];
        for (HWND window : WindowsOf(object))
            answer += " " + std::to_string(::SendMessageA(window, BM_GETCHECK, 0, 0));
        Print(answer);
    } else if (command == "shot") {
        started(true);
        if (s.words.size() < 2)
            bad("usage: shot OUT.png");
        const std::string path = textAfter(0);
        PumpMessagesAsLoop();
        // Unlike render, this grabs the view's live widget as it shows on screen.
        QWidget* widget = WidgetFromHandle(View().GetSafeHwnd());
        const std::string why = widget == nullptr ? std::string("the view has no window")
                                                  : qxgdi::WritePngFile(widget->grab().toImage(), path.c_str());
        if (!why.empty())
            bad("cannot write " + path + ": " + why);
    } else if (command == "type" || command == "select" || command == "text" || command == "drag" ||
               command == "spin") {
        started(true);
        if (command == "type" || command == "select") {
            if (s.words.size() < 3)
                bad("usage: " + command + " OBJ TEXT");
        } else if (command == "text") {
            expect(2, 2, "text OBJ");
        } else if (command == "drag") {
            expect(3, 3, "drag OBJ POS");
        } else {
            expect(3, 4, "spin OBJ up|down [N]");
        }
        const std::string& name = s.words[1];
        auto* object = dynamic_cast<CHyperOb*>(part(name));
        auto* ctrl = dynamic_cast<CHyperCtrl*>(object);
        HWND window = ctrl && ctrl->HasWindow() ? ctrl->GetCtrlWindow()->m_hWnd : nullptr;
        if (window == nullptr && object != nullptr) {
            const std::vector<HWND> windows = WindowsOf(object);
            window = windows.empty() ? nullptr : windows.front();
        }
        if (window == nullptr)
            bad(name + " has no control window");
        const std::string kind = ClassOf(window);
        auto needs = [&](bool fits, const char* what) {
            if (!fits)
                bad(name + " is no " + what);
        };
        PumpMessagesAsLoop();
        if (command == "text") {
            Print("text " + name + " " + Escape(WindowText(window)));
        } else if (command == "type") {
            HWND edit = window;
            // A combo is typed into through its edit child, which a combo without one lacks.
            if (SameNoCase(kind, WC_COMBOBOXA))
                edit = ::GetDlgItem(window, kComboEditId);
            else
                needs(SameNoCase(kind, WC_EDITA), "edit box or combo box");
            if (edit == nullptr)
                bad(name + " has no edit field");
            // As a user comes to it: the field takes the focus with its text all selected, so
            // that what is typed replaces it.
            ::SetFocus(edit);
            PumpMessagesAsLoop();
            ::SendMessageA(edit, EM_SETSEL, 0, -1);
            const QString typed = QString::fromUtf8(textAfter(1).c_str());
            // Each UTF-16 unit goes as its own WM_CHAR to whichever window has the focus at that
            // moment, since a handler may move the focus. A character outside the BMP therefore
            // sends two messages.
            for (QChar unit : typed) {
                const HWND focus = ::GetFocus();
                Dispatch(focus != nullptr ? focus : edit, WM_CHAR, WPARAM(unit.unicode()), 1);
            }
        } else if (command == "select") {
            const bool combo = SameNoCase(kind, WC_COMBOBOXA);
            needs(combo || SameNoCase(kind, WC_LISTBOXA), "list box or combo box");
            const std::string text = textAfter(1);
            const int index = FindItem(window, combo, text);
            if (index < 0)
                bad(name + " has no item " + Escape(text));
            if (!combo) {
                // A click on the item, scrolled into view first as the user would.
                CRect item, client;
                ::GetClientRect(window, &client);
                ::SendMessageA(window, LB_GETITEMRECT, WPARAM(index), reinterpret_cast<LPARAM>(&item));
                // An item outside the client area is scrolled to the top, and its rectangle is
                // read again before the click.
                if (item.top < client.top || item.bottom > client.bottom) {
                    ::SendMessageA(window, LB_SETTOPINDEX, WPARAM(index), 0);
                    PumpMessagesAsLoop();
                    ::SendMessageA(window, LB_GETITEMRECT, WPARAM(index), reinterpret_cast<LPARAM>(&item));
                }
                if (item.IsRectEmpty() || item.top < client.top || item.bottom > client.bottom)
                    bad(name + " does not show its item " + Escape(text));
                ClickWindow(window, item.CenterPoint(), FALSE);
            } else if ((::GetWindowLongA(window, GWL_STYLE) & 3) != CBS_SIMPLE) {
                // A click on the combo drops its list; the item is taken from there.
                CRect field;
                ::GetClientRect(window, &field);
                if (!::SendMessageA(window, CB_GETDROPPEDSTATE, 0, 0))
                    ClickWindow(window, CPoint(field.right - 4, field.Height() / 2), FALSE);
                if (!ChooseFromDroppedList(window, index, text))
                    bad(name + " does not show its list");
            } else {
                // A simple combo's list stands open: the arrow keys walk to the item.
                const int current = int(::SendMessageA(window, CB_GETCURSEL, 0, 0));
                const HWND focus = ::GetDlgItem(window, kComboEditId);
                ::SetFocus(focus != nullptr ? focus : window);
                PumpMessagesAsLoop();
                // For example, with nothing selected and index 2, three downs are sent; with
                // current 5 and index 2, three ups are sent.
                const int steps = current < 0 ? index + 1 : std::abs(index - current);
                const WPARAM key = current >= 0 && index < current ? VK_UP : VK_DOWN;
                for (int i = 0; i < steps; ++i)
                    Dispatch(::GetFocus() != nullptr ? ::GetFocus() : window, WM_KEYDOWN, key, 1);
            }
        } else if (command == "drag") {
            needs(SameNoCase(kind, TRACKBAR_CLASSA), "slider");
            long long position = 0;
            if (!ReadNumber(words[2], 0, 100, position))
                bad("POS is a number from 0 to 100");
            // An upright slider runs from its maximum at the top: its raw position is inverted.
            const int low = int(::SendMessageA(window, TBM_GETRANGEMIN, 0, 0));
            const int high = int(::SendMessageA(window, TBM_GETRANGEMAX, 0, 0));
            // For example, a vertical slider with range 0 to 100 and POS 30 gets raw 70. POS
            // itself is always 0 to 100, whatever the slider's range.
            const int raw =
                (::GetWindowLongA(window, GWL_STYLE) & TBS_VERT) ? low + high - int(position) : int(position);
            if (!DragThumb(window, raw))
                bad(name + " does not show its thumb");
        } else {
            needs(SameNoCase(kind, UPDOWN_CLASSA), "spinner");
            if (words[2] != "up" && words[2] != "down")
                bad("the arrow is up or down");
            long long times = 1;
            if (words.size() == 4 && !ReadNumber(words[3], 1, kMaxSpins, times))
                bad("N is a number from 1 to " + std::to_string(kMaxSpins));
            // The up arrow is the upper half, or the right half of a horizontal spinner.
            CRect arrows;
            ::GetClientRect(window, &arrows);
            const bool up = words[2] == "up";
            // For example, on a vertical 20 by 30 spinner, up clicks at 10, 7 and down at 10, 22.
            const CPoint at =
                (::GetWindowLongA(window, GWL_STYLE) & UDS_HORZ)
                    ? CPoint(up ? arrows.Width() * 3 / 4 : arrows.Width() / 4, arrows.Height() / 2)
                    : CPoint(arrows.Width() / 2, up ? arrows.Height() / 4 : arrows.Height() * 3 / 4);
            // Each click is a separate press on the same point.
            for (long long i = 0; i < times; ++i)
                ClickWindow(window, at, FALSE);
        }
    } else {
        bad("unknown command " + command);
    }
}

} // namespace qxform
