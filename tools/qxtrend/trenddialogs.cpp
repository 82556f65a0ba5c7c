// qxtrend's dialog answers: the actions a user would take, in the dialog's own controls.
#include "trenddialogs.h"

#include "ui/commctrl.h"
#include "ui/datetime.h"
#include "ui/dialog.h"
#include "ui/listview.h"
#include "ui/propsheet.h"
#include "ui/tabctrl.h"

#include <charconv>
#include <cstdio>
#include <ostream>

namespace qxtrend {

namespace {

constexpr size_t kMaxText = 4096;

// True only when the whole word is a base-ten integer from low to high. from_chars takes no
// leading '+' or space, so "+5" and " 5" fail, and "12x" fails because ptr stops before the end.
// value may hold a parsed number even when the range check then returns false.
bool Whole(const std::string& word, long long low, long long high, long long& value)
{
    auto result = std::from_chars(word.data(), word.data() + word.size(), value);
    return result.ec == std::errc() && result.ptr == word.data() + word.size() && value >= low &&
           value <= high;
}

// How a command names a dialog: its template id when it has one, else its caption.
std::string NameOf(const SModalLoop& loop)
{
    // Only a window with a permanent MFC object that is a CDialog and has a nonzero template id is
    // named by that id. Any other window, or a dialog with template id 0, is named by its caption.
    if (auto* dialog = dynamic_cast<CDialog*>(CWnd::FromHandlePermanent(loop.window));
        dialog && dialog->m_nIDTemplate)
        return std::to_string(dialog->m_nIDTemplate);
    return loop.caption;
}

std::string Printed(const std::string& text)
{
    // Quotes a text that is empty or holds a space or tab, so each printed name reads as one word.
    // For example, "Save As" prints with quotes and 102 prints bare. Quotes inside the text are
    // not escaped.
    return text.find_first_of(" \t") == std::string::npos && !text.empty() ? text : "\"" + text + "\"";
}

// The control with that id among the dialog's shown windows (a sheet's active page included).
HWND FindControl(HWND root, int id)
{
    HWND found = nullptr;
    // Depth first over the children in z order, ending at the first match, so a nearer child wins
    // over a deeper one with the same id.
    for (HWND child = GetWindow(root, GW_CHILD); child && !found; child = GetWindow(child, GW_HWNDNEXT)) {
        // A hidden window is skipped with all its children unless it is itself the control.
        // Controls on a sheet's hidden pages are therefore not found, while a hidden control
        // carrying the id still is.
        if (!IsWindowVisible(child) && GetDlgCtrlID(child) != id)
            continue;
        if (GetDlgCtrlID(child) == id)
            found = child;
        else
            found = FindControl(child, id);
    }
    return found;
}

std::string ClassOf(HWND window)
{
    // GetClassNameA returns 0 on failure, which gives "" and matches none of the class names
    // compared against.
    char name[64];
    return GetClassNameA(window, name, sizeof name) ? name : "";
}

bool LeapYear(unsigned year)
{
    // Gregorian rule, as worked examples: 2024 is a leap year, 1900 is not, 2000 is.
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// A date picker takes "YYYY-MM-DD", a time picker "hh:mm:ss", as the user would type them; false
// for a text that is no such date or time (the picker keeps what it showed).
bool SetPicker(HWND picker, const std::string& text)
{
    // The picker's current value is read first so the half not being set stays as it was: the time
    // when a date is set, the date when a time is set. A picker that shows no valid value refuses
    // both.
    SYSTEMTIME time{};
    if (SendMessageA(picker, DTM_GETSYSTEMTIME, 0, LPARAM(&time)) != GDT_VALID)
        return false;
    unsigned a = 0, b = 0, c = 0;
    char tail = 0;
    static const unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The count is 3 only when nothing follows the third number, because a tail makes %c match and
    // the count 4. "2024-01-055" is refused, since %2u takes "05" and %c takes '5'. "2024-1-5"
    // passes as January 5.
    if (std::sscanf(text.c_str(), "%4u-%2u-%2u%c", &a, &b, &c, &tail) == 3) {
        // Years before 1601 are refused, and so is a day past the month's length; February gets
        // one more day only in a leap year. For example, 2023-02-29 is refused and 2024-02-29
        // passes.
        if (a < 1601 || b < 1 || b > 12 || c < 1 || c > kDays[b - 1] + (b == 2 && LeapYear(a) ? 1 : 0))
            return false;
        time.wYear = WORD(a), time.wMonth = WORD(b), time.wDay = WORD(c);
    } else if (std::sscanf(text.c_str(), "%2u:%2u:%2u%c", &a, &b, &c, &tail) == 3) {
        if (a > 23 || b > 59 || c > 59)
            return false;
        // Milliseconds are zeroed so a typed time reads back exactly as typed.
        time.wHour = WORD(a), time.wMinute = WORD(b), time.wSecond = WORD(c), time.wMilliseconds = 0;
    } else {
        return false;
    }
    // A zero return means the picker refused the value; then no change notice is sent and the
    // caller reports the text.
    if (!SendMessageA(picker, DTM_SETSYSTEMTIME, GDT_VALID, LPARAM(&time)))
        return false;
    // Setting the value by message raises no DTN_DATETIMECHANGE, so the notice a user's edit would
    // bring is built here and sent to the picker's parent, where the dialog's handler sees it.
    NMDATETIMECHANGE change{};
    change.nmhdr.hwndFrom = picker;
    change.nmhdr.idFrom = UINT_PTR(GetDlgCtrlID(picker));
    change.nmhdr.code = DTN_DATETIMECHANGE;
    change.dwFlags = GDT_VALID;
    // The notice carries the value the picker now holds, read back, not the one parsed from the
    // text.
    SendMessageA(picker, DTM_GETSYSTEMTIME, 0, LPARAM(&change.st));
    SendMessageA(GetParent(picker), WM_NOTIFY, change.nmhdr.idFrom, LPARAM(&change));
    return true;
}

// How many entries a list, combo, list view or tab control holds; -1 for another control.
int EntryCount(HWND control)
{
    // A control whose class name is none of these four gives -1, and RunActions then skips its
    // range check.
    const std::string cls = ClassOf(control);
    if (cls == WC_LISTBOXA)
        return int(SendMessageA(control, LB_GETCOUNT, 0, 0));
    if (cls == WC_COMBOBOXA)
        return int(SendMessageA(control, CB_GETCOUNT, 0, 0));
    if (cls == WC_LISTVIEWA)
        return int(SendMessageA(control, LVM_GETITEMCOUNT, 0, 0));
    if (cls == WC_TABCONTROLA)
        return int(SendMessageA(control, TCM_GETITEMCOUNT, 0, 0));
    return -1;
}

// Each branch sets the selection by message. The list box and combo box branches send their own
// selection change to the parent, because setting it by message raises none. TCM_SETCURFOCUS is
// used instead of TCM_SETCURSEL because it moves the tab with the control's own selection notices.
// Controls of other classes are left alone.
void Select(HWND control, int index)
{
    std::string cls = ClassOf(control);
    HWND parent = GetParent(control);
    WPARAM id = WPARAM(GetDlgCtrlID(control));
    if (cls == WC_LISTBOXA) {
        SendMessageA(control, LB_SETCURSEL, WPARAM(index), 0);
        SendMessageA(parent, WM_COMMAND, MAKEWPARAM(id, LBN_SELCHANGE), LPARAM(control));
    } else if (cls == WC_COMBOBOXA) {
        SendMessageA(control, CB_SETCURSEL, WPARAM(index), 0);
        SendMessageA(parent, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), LPARAM(control));
    } else if (cls == WC_LISTVIEWA) {
        LVITEMA item{};
        item.stateMask = item.state = LVIS_FOCUSED | LVIS_SELECTED;
        SendMessageA(control, LVM_SETITEMSTATE, WPARAM(index), LPARAM(&item));
    } else if (cls == WC_TABCONTROLA) {
        SendMessageA(control, TCM_SETCURFOCUS, WPARAM(index), 0);
    }
}

void Click(HWND button)
{
    // BM_CLICK presses and releases the button, which then sends BN_CLICKED to its parent. A null
    // handle does nothing.
    if (button)
        SendMessageA(button, BM_CLICK, 0, 0);
}

// Runs the actions in order; an action naming what the dialog has not (an item, a page, an entry
// of a list) or a text its item cannot take stops them, said in `missing`.
void RunActions(HWND dialog, const std::vector<std::string>& words, std::string& missing)
{
    // The first control not found is recorded in `missing`, which ends the loop below.
    auto item = [&](long long id) {
        HWND control = FindControl(dialog, int(id));
        if (!control)
            missing = "no item " + std::to_string(id);
        return control;
    };
    // words[0] is the dialog's name, so the actions start at index 1. The loop ends once `missing`
    // is set.
    for (size_t i = 1; i < words.size() && missing.empty(); ++i) {
        const std::string& action = words[i];
        long long id = 0, n = 0;
        // The dialog's own OK or Cancel button is clicked when it has one. Otherwise the command
        // that button would send is sent directly, so a dialog with no such button still gets it.
        if (action == "ok" || action == "cancel") {
            int button = action == "ok" ? IDOK : IDCANCEL;
            if (HWND control = GetDlgItem(dialog, button))
                Click(control);
            else
                SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), 0);
        } else if (action == "page" && Whole(words[++i], 0, 63, n)) {
            // AFX_IDC_TAB_CONTROL is the tab control of an MFC property sheet. A dialog without
            // one answers a page action with "no page N".
            HWND tab = GetDlgItem(dialog, AFX_IDC_TAB_CONTROL);
            // Pages count from 0, so a sheet with 3 pages has no page 3.
            if (!tab || n >= SendMessageA(tab, TCM_GETITEMCOUNT, 0, 0))
                missing = "no page " + std::to_string(n);
            else
                SendMessageA(tab, TCM_SETCURFOCUS, WPARAM(n), 0);
        } else if (action == "click" && Whole(words[++i], 0, 65535, id)) {
            if (HWND button = item(id))
                Click(button);
        } else if (action == "check" && Whole(words[++i], 0, 65535, id) && Whole(words[++i], 0, 1, n)) {
            HWND box = item(id);
            // The box is clicked only when its state differs from the one asked for, so "check 5
            // 1" on a box already checked leaves it as it is.
            if (box && SendMessageA(box, BM_GETCHECK, 0, 0) != n)
                Click(box);
        } else if (action == "select" && Whole(words[++i], 0, 65535, id) &&
                   Whole(words[++i], 0, 1000000, n)) {
            if (HWND control = item(id)) {
                const int count = EntryCount(control);
                // A count of -1 means the control is of another class, so no bound applies. For
                // example, "select 5 3" on a list of 3 entries gives "item 5 has no entry 3".
                if (count >= 0 && n >= count)
                    missing = "item " + std::to_string(id) + " has no entry " + std::to_string(n);
                else
                    Select(control, int(n));
            }
        } else if (action == "set" && Whole(words[++i], 0, 65535, id)) {
            const std::string& text = words[++i];
            HWND control = item(id);
            // item() has already set `missing`; break ends the actions at once.
            if (!control)
                break;
            // Date and time pickers are set by parsing the text; any other control takes the text
            // as its window text.
            if (ClassOf(control) == DATETIMEPICK_CLASSA) {
                if (!SetPicker(control, text))
                    missing = "item " + std::to_string(id) + " takes a date YYYY-MM-DD or a time hh:mm:ss, not \"" +
                              text + "\"";
            } else {
                // As typed: the edit has the focus, and loses it to whatever comes next.
                SetFocus(control);
                // For an edit control this sends WM_SETTEXT, and the edit then tells its parent
                // EN_CHANGE, as typing would.
                SetWindowTextA(control, text.c_str());
            }
        }
        // An action such as ok, cancel or a button may have ended the dialog and destroyed its
        // window. Later actions would then go to a dead handle, so the rest are dropped.
        if (!IsWindow(dialog))
            return;
    }
}

} // namespace

bool CheckDialogCommand(qxchart::Command& command, std::string& error)
{
    const std::vector<std::string>& w = command.words;
    auto fail = [&](const std::string& message) {
        error = "dialog: " + message;
        return false;
    };
    if (w.empty() || w[0].empty())
        return fail("which dialog: a caption or a template id");
    long long value = 0;
    // Parses into `value` and fails with "WHAT must be an id…". The `at < w.size()` test covers an
    // action whose argument is missing at the end of the line.
    auto id = [&](size_t at, const char* what) {
        return at < w.size() && Whole(w[at], 0, 65535, value)
                   ? true
                   : fail(std::string(what) + " must be an id from 0 to 65535");
    };
    // Walks the same grammar RunActions runs, consuming each action's arguments, so a dialog only
    // ever meets actions that were accepted here.
    for (size_t i = 1; i < w.size(); ++i) {
        const std::string& a = w[i];
        if (a == "ok" || a == "cancel")
            continue;
        if (a == "page") {
            // i + 1 is tested before ++i, so the index never passes the last word.
            if (!(i + 1 < w.size() && Whole(w[++i], 0, 63, value)))
                return fail("page takes a page from 0 to 63");
        } else if (a == "click") {
            if (!id(++i, "click's control"))
                return false;
        } else if (a == "check") {
            if (!id(++i, "check's control") || !(i + 1 < w.size() && Whole(w[++i], 0, 1, value)))
                return fail("check takes a control and 0 or 1");
        } else if (a == "select") {
            if (!id(++i, "select's control") || !(i + 1 < w.size() && Whole(w[++i], 0, 1000000, value)))
                return fail("select takes a control and an index from 0 to 1000000");
        } else if (a == "set") {
            if (!id(++i, "set's control"))
                return false;
            if (i + 1 >= w.size())
                return fail("set takes a control and a text");
            // The limit counts bytes of the stored word, so a text of 4096 ASCII characters passes
            // and one of 4097 fails.
            if (w[++i].size() > kMaxText)
                return fail("a text of at most 4096 bytes");
        } else {
            // Any other word fails here, including a number left where an action should start.
            return fail("expected page, set, select, check, click, ok or cancel, not \"" + a + "\"");
        }
    }
    return true;
}

INT_PTR CDialogAnswers::Answer(const SModalLoop& loop)
{
    // A message box is named by its text, any other dialog by NameOf.
    bool box = loop.kind == EModalKind::MessageBox;
    std::string name = box ? loop.text : NameOf(loop);
    // The name is printed before matching, so every dialog and box shows in the output whether it
    // is answered or not.
    m_out << (box ? "msgbox " : "dialog ") << Printed(name) << "\n";
    auto it = m_pending.begin();
    // Takes the first queued command, in script order, whose ID equals the printed name or the
    // caption. A dialog with a template id can therefore also be named by its caption.
    while (it != m_pending.end() && it->words[0] != name && it->words[0] != loop.caption)
        ++it;
    // An unmatched dialog, or one without a window, gets IDCANCEL and no actions. The queued
    // commands stay for later dialogs.
    if (it == m_pending.end() || !loop.window)
        return IDCANCEL;
    // The command is copied before it is erased, because erase invalidates `it`. Each command
    // answers one dialog at most.
    qxchart::Command command = *it;
    m_pending.erase(it);
    std::string missing;
    RunActions(loop.window, command.words, missing);
    // Only the first missing item of the whole run is kept; later ones are not recorded.
    if (!missing.empty() && m_missingLine == 0) {
        m_missingLine = command.line;
        m_missing = "dialog " + Printed(name) + " has " + missing;
    }
    // When the actions ended the dialog, nothing is left to cancel.
    if (!IsWindow(loop.window))
        return kModalContinue;
    // Whatever the actions left open is cancelled as the user would; once the dialog has
    // ended, its loop is over before this is read, and the window takes it along.
    PostMessageA(loop.window, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                 LPARAM(GetDlgItem(loop.window, IDCANCEL)));
    return kModalContinue;
}

} // namespace qxtrend
