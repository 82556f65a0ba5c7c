// Message pumping, default modal answers and pictures of qxhost (hostloop.h).
#include "hostloop.h"

#include "../../util/glimmarviewdoc.h"

#include "ui/dialog.h"
#include "ui/qtwidget.h"

#include "base/timebase.h"
#include "com/bstr.h"
#include "com/hresult.h"
#include "gdi/pngfile.h"
#include "kernel/sync.h"

#include "../common/toolsupport.h"

#include <QApplication>
#include <QImage>
#include <QWidget>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <fstream>
#include <utility>

namespace qxhost {

namespace {

// The message the innermost PumpUntil on this thread is dispatching, or null outside any dispatch.
// A nested pump saves the outer value and restores it, so each level sees its own message.
thread_local const MSG* t_hostMessage = nullptr;

} // namespace

const MSG* HostLoopMessage()
{
    return t_hostMessage;
}

// Pumps this thread's window messages and Qt's events until done() is true. Returns false only
// when a nonzero deadline (a GetTickCount64 time) passes first; zero means no deadline. done is
// checked before any wait, so a condition already met pumps nothing, and each runs after every
// round.
bool PumpUntil(const std::function<bool()>& done, uint64_t deadline, const std::function<void()>& each)
{
    while (!done()) {
        if (deadline && GetTickCount64() >= deadline)
            return false;
        // The wait lasts at most 20 ms, so done and the deadline are checked again even when
        // nothing arrives. After a wake, the whole queue is drained before Qt runs.
        if (MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT) == WAIT_OBJECT_0) {
            MSG msg;
            while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&msg);
                // If DispatchMessageA enters a nested pump, that pump replaces this pointer, and
                // the restore below puts the outer message back.
                const MSG* outer = std::exchange(t_hostMessage, &msg);
                DispatchMessageA(&msg);
                t_hostMessage = outer;
            }
        }
        QApplication::processEvents();
        if (each)
            each();
    }
    return true;
}

// The answer given to a modal loop that no step answered. A menu gets 0. A Yes/No box gets IDYES
// or IDNO, and a Yes/No/Cancel box gets IDYES or IDCANCEL; for example, MB_YESNOCANCEL with
// answerOk false gives IDCANCEL. Any other case gets IDOK or IDCANCEL.
INT_PTR DefaultModalAnswer(const SModalLoop& loop, bool answerOk)
{
    if (loop.kind == EModalKind::Menu)
        return 0;
    if (loop.kind == EModalKind::MessageBox) {
        // The low four bits of a message box's type select its buttons.
        const UINT buttons = loop.type & 0x0F;
        if (buttons == MB_YESNO || buttons == MB_YESNOCANCEL)
            return answerOk ? IDYES : (buttons == MB_YESNO ? IDNO : IDCANCEL);
        // An OK-only box is answered IDOK whatever answerOk says.
        if (buttons == MB_OK)
            return IDOK;
    }
    return answerOk ? IDOK : IDCANCEL;
}

// Walks down from control to the deepest visible child under point, rewriting point into each
// child's coordinates on the way. The caller gets both the target and the point it should receive.
// It stops at no child, at the window itself or at a hidden child, and after at most 64 levels.
HWND WindowAt(HWND control, POINT& point)
{
    HWND window = control;
    for (int depth = 0; depth < 64; ++depth) {
        HWND child = ChildWindowFromPoint(window, point);
        if (!child || child == window || !IsWindowVisible(child))
            break;
        MapWindowPoints(window, child, &point, 1);
        window = child;
    }
    return window;
}

// The result is whatever WritePngFile returns, passed through. A handle with no Qt widget behind
// it is refused before anything is grabbed.
std::string SaveWindowPicture(HWND window, const std::string& file)
{
    QWidget* widget = window ? WidgetFromHandle(window) : nullptr;
    if (widget == nullptr)
        return "there is no window to picture";
    return qxgdi::WritePngFile(widget->grab().toImage(), file.c_str());
}

namespace {

// The largest input accepted is 1 << 20 = 1048576 bytes. ReadBoundedFile asks for one byte more so
// that a longer file shows itself.
constexpr size_t kMaxInputFile = 1 << 20;
// What the host posts its own frame to know that what it posted before has been handled.
constexpr UINT kDrainedMessage = WM_APP + 0x3F0;
// How long a posted step may take to be handled (a dialog it shows answered included).
constexpr uint64_t kDrainMs = 20000;
// The moves of a drag between its press and its release.
constexpr int kDragMoves = 5;
// A held step's timer and its period.
constexpr UINT_PTR kHoldTimerId = 0x484C;
constexpr UINT kHoldTickMs = 10;

// One UTF-8 text as UTF-16 units, for WM_CHAR.
std::u16string Utf16Units(const std::string& text)
{
    // A null BSTR from a failed conversion gives an empty text. The length comes from
    // SysStringLen, not from a terminator.
    BSTR wide = BstrFromUtf8(text);
    std::u16string units(wide ? wide : u"", wide ? SysStringLen(wide) : 0);
    SysFreeString(wide);
    return units;
}

} // namespace

// Reads a file of at most kMaxInputFile bytes into text. On any failure it prints one stderr line
// and returns false. For example, a file of 1048576 bytes passes, while a longer one reads as
// 1048577 bytes and is refused.
bool ReadBoundedFile(const std::string& path, std::string& text)
{
    text.clear();
    std::string problem = qxtool::InputFileProblem(path);
    std::ifstream file;
    if (problem.empty()) {
        file.open(path, std::ios::binary);
        errno = 0;
        if (file) {
            text.resize(kMaxInputFile + 1);
            file.read(text.data(), std::streamsize(text.size()));
            // gcount is the number of bytes actually read, so text shrinks to the file's size,
            // capped at the limit plus one.
            text.resize(size_t(file.gcount()));
        }
        // A short read sets eofbit along with failbit. Only a failure without end of file counts
        // as a read problem.
        if (!file && !file.eof())
            problem = errno ? std::strerror(errno) : "the read failed";
    }
    if (!problem.empty()) {
        std::fprintf(stderr, "qxhost: cannot read %s: %s\n", path.c_str(), problem.c_str());
        return false;
    }
    if (text.size() > kMaxInputFile) {
        std::fprintf(stderr, "qxhost: %s is larger than 1 MB\n", path.c_str());
        return false;
    }
    return true;
}

// Returns the template id of the CDialog object behind window. It returns 0 for a null handle, a
// window with no permanent object, or an object that is no dialog.
UINT DialogTemplateId(HWND window)
{
    CWnd* object = window ? CWnd::FromHandlePermanent(window) : nullptr;
    return object && object->IsKindOf(RUNTIME_CLASS(CDialog)) ? static_cast<CDialog*>(object)->m_nIDTemplate
                                                              : 0;
}

namespace {

bool IsComboBox(HWND item)
{
    // Class names longer than 31 characters are cut off here, and then match neither name
    // compared.
    char className[32] = {};
    GetClassNameA(item, className, int(sizeof className));
    return strcasecmp(className, "ComboBox") == 0;
}

bool IsListBox(HWND item)
{
    char className[32] = {};
    GetClassNameA(item, className, int(sizeof className));
    return strcasecmp(className, "ListBox") == 0;
}

} // namespace

// Finds the window that holds the item with this id. The dialog's own items come first; next comes
// the first visible CDialog child that has the item, such as a property sheet's shown page.
// Returns null when no window holds it.
HWND ItemHolder(HWND dialog, UINT id)
{
    if (GetDlgItem(dialog, int(id)))
        return dialog;
    for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        CWnd* object = CWnd::FromHandlePermanent(child);
        if (object && object->IsKindOf(RUNTIME_CLASS(CDialog)) && IsWindowVisible(child) &&
            GetDlgItem(child, int(id)))
            return child;
    }
    return nullptr;
}

// Says why an action cannot run on this dialog, or returns empty when it can. Only Set, Select,
// Check and Click name an item, so only they are checked. Select also needs a list or combo box
// and an index in range: a list of 3 entries accepts 0 to 2, and 3 gives "no entry 3 … (it has
// 3)".
std::string MissingInDialog(HWND dialog, const SDialogAction& action)
{
    if (action.kind != SDialogAction::Set && action.kind != SDialogAction::Select &&
        action.kind != SDialogAction::Check && action.kind != SDialogAction::Click)
        return {};
    const std::string id = std::to_string(action.item);
    HWND holder = ItemHolder(dialog, action.item);
    if (!holder)
        return "no item " + id;
    HWND item = GetDlgItem(holder, int(action.item));
    if (action.kind != SDialogAction::Select)
        return {};
    const bool combo = IsComboBox(item);
    if (!combo && !IsListBox(item))
        return "no list " + id + " (the item is no list or combo box)";
    const LRESULT count = SendMessageA(item, combo ? CB_GETCOUNT : LB_GETCOUNT, 0, 0);
    if (action.number < 0 || action.number >= long(count))
        return "no entry " + std::to_string(action.number) + " in the list " + id + " (it has " +
               std::to_string(count) + ")";
    return {};
}

namespace {

// The state of the command's item in the menu or a submenu of it; -1 when none holds it.
int MenuItemState(HMENU menu, UINT command, int depth)
{
    // A null menu, or a depth of 16, yields a count of 0 and ends this branch of the search. The
    // search is depth-first, and the first match in menu order wins.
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

} // namespace

// Returns empty when the command is found and enabled. Command 0 is never searched and reads as
// missing. Both grayed and disabled states are told as greyed.
std::string MissingInMenu(HMENU menu, UINT command)
{
    const int state = command != 0 ? MenuItemState(menu, command, 0) : -1;
    if (state < 0)
        return "no command " + std::to_string(command);
    if (state & (MF_GRAYED | MF_DISABLED))
        return "the command " + std::to_string(command) + " greyed";
    return {};
}

// The text a script host would show for common dispatch failures, used when the control said
// nothing itself. Any other code gives an empty text.
const char* ComponentRefusalText(HRESULT hr)
{
    switch (hr) {
    case DISP_E_TYPEMISMATCH:
        return "Type mismatch";
    case DISP_E_OVERFLOW:
        return "Overflow";
    case DISP_E_MEMBERNOTFOUND:
    case DISP_E_UNKNOWNNAME:
        return "Object doesn't support this property or method";
    case DISP_E_BADPARAMCOUNT:
    case DISP_E_NONAMEDARGS:
    case DISP_E_PARAMNOTFOUND:
        return "Wrong number of arguments or invalid property assignment";
    case DISP_E_PARAMNOTOPTIONAL:
        return "Argument not optional";
    case DISP_E_BADINDEX:
        return "Subscript out of range";
    case E_NOTIMPL:
        return "Object doesn't support this action";
    case E_INVALIDARG:
        return "Invalid procedure call or argument";
    case E_OUTOFMEMORY:
        return "Out of memory";
    case HRESULT(0x800A017C): // a script's error 380, from an object that says no more
        return "Invalid property value";
    default:
        return "";
    }
}

// Turns an Invoke's result into the code that counts: DISP_E_EXCEPTION with a nonzero scode
// becomes that scode. The description goes to said. All three strings are freed and error is
// zeroed, so the same EXCEPINFO can serve the next call.
HRESULT TakeRefusal(HRESULT hr, EXCEPINFO& error, std::string& said)
{
    said = error.bstrDescription ? Utf8FromBstr(error.bstrDescription) : std::string();
    if (hr == DISP_E_EXCEPTION && error.scode != 0)
        hr = error.scode;
    SysFreeString(error.bstrDescription);
    SysFreeString(error.bstrSource);
    SysFreeString(error.bstrHelpFile);
    error = EXCEPINFO{};
    return hr;
}

// For example, E_INVALIDARG with nothing said gives " (0x80070057): Invalid procedure call or
// argument". An unknown code with nothing said gives only the parenthesized code.
std::string RefusalReason(HRESULT hr, const std::string& said)
{
    char code[16];
    std::snprintf(code, sizeof code, " (0x%08X)", unsigned(hr));
    const std::string why = said.empty() ? std::string(ComponentRefusalText(hr)) : said;
    return code + (why.empty() ? why : ": " + why);
}

void TellMissing(const std::string& file, int line, const std::string& what)
{
    // stdout is flushed first, so when both streams share a terminal this line appears after what
    // was already printed.
    std::fflush(stdout);
    std::fprintf(stderr, "qxhost: %s: line %d: %s\n", file.c_str(), line, what.c_str());
}

// Reports each dialog, box, menu or hold answer the run never used, at that answer's own line.
// Steps of every other kind are skipped.
void TellUnusedAnswers(const std::string& file, const std::vector<SInputStep>& answers)
{
    for (const SInputStep& answer : answers) {
        std::string what;
        switch (answer.kind) {
        case EInputKind::Dialog:
            what = answer.number == kPropertyFrameId ? std::string("no property frame showed")
                                                     : "no dialog " + std::to_string(answer.number) + " showed";
            break;
        case EInputKind::MsgBox:
            what = "no box " + std::to_string(answer.number) + " showed";
            break;
        case EInputKind::Menu:
            what = "no menu showed";
            break;
        case EInputKind::HoldBox:
            what = "no box showed to hold";
            break;
        default:
            continue;
        }
        TellMissing(file, answer.line, what + " for this answer");
    }
}

// Runs the actions in order, stopping quietly once the dialog is destroyed or ended. At the first
// action whose item is missing, it stores the reason (when missing is given) and sends Cancel.
// Returns whether the dialog is gone or ended at the end.
bool AnswerDialog(HWND dialog, const std::vector<SDialogAction>& actions, std::string* missing)
{
    for (const SDialogAction& action : actions) {
        if (!IsWindow(dialog) || IsDialogEnded(dialog))
            return true;
        if (std::string what = MissingInDialog(dialog, action); !what.empty()) {
            if (missing)
                *missing = std::move(what);
            // IDCANCEL is sent even when the dialog has no Cancel button; lParam is then null.
            SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), LPARAM(GetDlgItem(dialog, IDCANCEL)));
            return !IsWindow(dialog) || IsDialogEnded(dialog);
        }
        // An item of the dialog, or of the page a property sheet shows, notifies its holder.
        HWND holder = ItemHolder(dialog, action.item);
        HWND item = holder ? GetDlgItem(holder, int(action.item)) : nullptr;
        switch (action.kind) {
        case SDialogAction::Set:
            SetDlgItemTextA(holder, int(action.item), action.text.c_str());
            break;
        case SDialogAction::Select: {
            const bool combo = IsComboBox(item);
            // Setting the selection sends no change notification, so the holder is sent the
            // notification a user's pick would raise.
            SendMessageA(item, combo ? CB_SETCURSEL : LB_SETCURSEL, WPARAM(action.number), 0);
            SendMessageA(holder, WM_COMMAND, MAKEWPARAM(action.item, combo ? CBN_SELCHANGE : LBN_SELCHANGE),
                         LPARAM(item));
            break;
        }
        case SDialogAction::Check:
            // Any nonzero number checks the box, and zero clears it. The BN_CLICKED that follows
            // lets the holder react as to a click.
            SendMessageA(item, BM_SETCHECK, action.number ? BST_CHECKED : BST_UNCHECKED, 0);
            SendMessageA(holder, WM_COMMAND, MAKEWPARAM(action.item, BN_CLICKED), LPARAM(item));
            break;
        case SDialogAction::Click:
            SendMessageA(holder, WM_COMMAND, MAKEWPARAM(action.item, BN_CLICKED), LPARAM(item));
            break;
        case SDialogAction::Ok:
        case SDialogAction::Cancel: {
            const UINT id = action.kind == SDialogAction::Ok ? IDOK : IDCANCEL;
            SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), LPARAM(GetDlgItem(dialog, int(id))));
            break;
        }
        default: // the property frame's own (Page, Apply): not a dialog's
            break;
        }
    }
    return !IsWindow(dialog) || IsDialogEnded(dialog);
}

// Presses OK or Cancel first. If OK left the dialog open, it presses Cancel. If the dialog is
// still open after that, it falls back to DefaultModalAnswer.
INT_PTR AnswerHeldDialog(const SModalLoop& loop, bool answerOk)
{
    SDialogAction press;
    press.kind = answerOk ? SDialogAction::Ok : SDialogAction::Cancel;
    if (AnswerDialog(loop.window, {press}))
        return kModalContinue;
    press.kind = SDialogAction::Cancel;
    if (answerOk && AnswerDialog(loop.window, {press}))
        return kModalContinue;
    return DefaultModalAnswer(loop, answerOk);
}

bool CInputFrame::Drain()
{
    // Tokens only grow, so the >= test below also counts a later token that was handled.
    const WPARAM token = ++m_token;
    ::PostMessageA(m_hWnd, kDrainedMessage, token, 0);
    // A later token handled says this one was (the queue keeps their order): a held step's own
    // drain ends after those of the steps run inside its wait.
    return PumpUntil([&] { return closed || m_drained >= token; }, GetTickCount64() + kDrainMs) && !closed;
}

// Runs step while a 10 ms timer ticks. The first tick that arrives from any loop other than the
// host's own dispatch of that timer means step is waiting in a modal loop; that tick runs inside
// once, between "hold on" and "hold off" when events is set. Returns whether inside ran. The
// previous tick handler is restored, so holds can nest.
bool CInputFrame::RunHeld(const std::function<void()>& step, const std::function<void()>& inside, bool events)
{
    bool waited = false;
    std::function<void()> outer = std::exchange(m_holdTick, [&] {
        // The host's own loop handing out the tick: nothing waits yet.
        const MSG* hosted = HostLoopMessage();
        if (waited || (hosted && hosted->message == WM_TIMER && hosted->hwnd == m_hWnd &&
                       hosted->wParam == kHoldTimerId))
            return;
        waited = true;
        // The timer is killed before inside runs, and waited stays set, so later ticks cannot run
        // inside again.
        KillTimer(kHoldTimerId);
        if (events) {
            std::printf("hold on\n");
            std::fflush(stdout);
        }
        inside();
        if (events) {
            std::printf("hold off\n");
            std::fflush(stdout);
        }
    });
    SetTimer(kHoldTimerId, kHoldTickMs, nullptr);
    step();
    // The frame's window may have been destroyed during step, so the timer is killed only while it
    // exists.
    if (m_hWnd)
        KillTimer(kHoldTimerId);
    m_holdTick = std::move(outer);
    return waited;
}

LRESULT CInputFrame::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_TIMER && wParam == kHoldTimerId) {
        // A copy: what it runs may hold a step of its own.
        if (std::function<void()> tick = m_holdTick)
            tick();
        return 0;
    }
    // closed is set on destroy, which makes a pending Drain stop and report failure.
    if (message == WM_DESTROY)
        closed = true;
    if (message == kDrainedMessage) {
        // Messages are handled in the order they were posted, so this is the newest token handled
        // so far.
        m_drained = wParam;
        return 0;
    }
    return CWnd::WindowProc(message, wParam, lParam);
}

CInputSender::CInputSender(CInputFrame& frame, std::function<bool()> after)
    : m_frame(frame), m_after(std::move(after))
{
}

// Posts every message with the same lParam, then drains so all of them are handled before this
// returns. Drain's result is not checked here.
void CInputSender::Post(HWND window, std::initializer_list<std::pair<UINT, WPARAM>> messages, LPARAM lParam)
{
    for (const auto& [message, wParam] : messages)
        PostMessageA(window, message, wParam, lParam);
    m_frame.Drain();
}

// With no check given, a step counts as settled.
bool CInputSender::Settled()
{
    return m_after ? m_after() : true;
}

// Sends a mouse move and then the button messages to the deepest visible window under point, in
// that window's coordinates. The target is remembered as the fallback target for keys. A double
// click posts down, up, double-click and up.
bool CInputSender::Click(HWND window, POINT point, EInputKind kind)
{
    HWND target = WindowAt(window, point);
    m_lastClicked = target;
    const LPARAM at = MAKELPARAM(point.x, point.y);
    // The move is posted without its own drain; the drain in the following Post covers it.
    PostMessageA(target, WM_MOUSEMOVE, 0, at);
    if (kind == EInputKind::RClick)
        Post(target, {{WM_RBUTTONDOWN, MK_RBUTTON}, {WM_RBUTTONUP, 0}}, at);
    else if (kind == EInputKind::DblClick)
        Post(target,
             {{WM_LBUTTONDOWN, MK_LBUTTON},
              {WM_LBUTTONUP, 0},
              {WM_LBUTTONDBLCLK, MK_LBUTTON},
              {WM_LBUTTONUP, 0}},
             at);
    else
        Post(target, {{WM_LBUTTONDOWN, MK_LBUTTON}, {WM_LBUTTONUP, 0}}, at);
    return Settled();
}

// Presses at from, makes kDragMoves moves toward to, then releases at to. The steps use integer
// division: from (0,0) to (10,5) gives (2,1), (4,2), (6,3), (8,4), (10,5). Each message is drained
// before the next.
bool CInputSender::Drag(HWND window, POINT from, POINT to)
{
    POINT at = from;
    HWND pressed = WindowAt(window, at);
    m_lastClicked = pressed;
    PostMessageA(pressed, WM_MOUSEMOVE, 0, MAKELPARAM(at.x, at.y));
    Post(pressed, {{WM_LBUTTONDOWN, MK_LBUTTON}}, MAKELPARAM(at.x, at.y));
    // Each message goes where the window layer keeps the capture now, in that window's
    // coordinates (a point outside it is negative, as a captured mouse gives it).
    auto send = [&](UINT message, WPARAM wParam, POINT point) {
        HWND capture = GetCapture();
        HWND receiver = capture && IsWindow(capture) ? capture : pressed;
        // from and to are in window's coordinates. They are mapped for each message, because the
        // capture can change during the drag.
        MapWindowPoints(window, receiver, &point, 1);
        Post(receiver, {{message, wParam}}, MAKELPARAM(point.x, point.y));
    };
    for (int i = 1; i <= kDragMoves; ++i)
        send(WM_MOUSEMOVE, MK_LBUTTON,
             POINT{from.x + (to.x - from.x) * i / kDragMoves, from.y + (to.y - from.y) * i / kDragMoves});
    send(WM_LBUTTONUP, 0, to);
    return Settled();
}

// The focused window, or else the last clicked one. Returns null when neither exists any longer.
HWND CInputSender::KeyTarget() const
{
    HWND target = GetFocus() ? GetFocus() : m_lastClicked;
    return target && IsWindow(target) ? target : nullptr;
}

// Queries control for IGMEUnitAnswers and asks it for its state and reason. Returns false when the
// control is null, lacks the interface or the call fails. state is preset to kUnitNotAsked before
// the call, and why is set only on success.
bool AskUnitAnswers(IUnknown* control, LONG& state, std::string& why)
{
    CComPtr<IGMEUnitAnswers> answers;
    if (!control || FAILED(ComQuery(control, &answers)) || !answers)
        return false;
    state = kUnitNotAsked;
    BSTR reason = nullptr;
    if (FAILED(answers->GetUnitAnswers(&state, &reason)))
        return false;
    why = reason ? Utf8FromBstr(reason) : std::string();
    SysFreeString(reason);
    return true;
}

// A Type step posts each UTF-16 unit as its own WM_CHAR, so a character outside the BMP goes as
// two surrogates. Any other step presses Shift and Ctrl as asked, sends the key down and up, then
// releases Ctrl and Shift in reverse order. Returns false when there is no target.
bool CInputSender::Keys(const SInputStep& step)
{
    HWND target = KeyTarget();
    if (!target)
        return false;
    if (step.kind == EInputKind::Type) {
        for (char16_t unit : Utf16Units(step.text))
            PostMessageA(target, WM_CHAR, WPARAM(unit), 1);
        m_frame.Drain();
        return Settled();
    }
    if (step.shift)
        PostMessageA(target, WM_KEYDOWN, VK_SHIFT, 1);
    if (step.ctrl)
        PostMessageA(target, WM_KEYDOWN, VK_CONTROL, 1);
    PostMessageA(target, WM_KEYDOWN, step.key, 1);
    // 0xC0000001 sets the previous-state and transition bits that a key release carries, with a
    // repeat count of 1.
    PostMessageA(target, WM_KEYUP, step.key, LPARAM(0xC0000001));
    if (step.ctrl)
        PostMessageA(target, WM_KEYUP, VK_CONTROL, LPARAM(0xC0000001));
    if (step.shift)
        PostMessageA(target, WM_KEYUP, VK_SHIFT, LPARAM(0xC0000001));
    m_frame.Drain();
    return Settled();
}

} // namespace qxhost
