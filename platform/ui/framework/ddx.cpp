// Dialog data exchange and validation, and the user exception that a failed exchange throws.
#include "ui/dialog.h"
#include "ui/winthread.h"

#include "base/numbertext.h"
#include "base/textconv.h"

#include <cfloat>
#include <climits>
#include <cmath>
#include <limits>
#include <string>

IMPLEMENT_DYNAMIC(CUserException, CException)

void AfxThrowUserException()
{
    // Thrown by value; CWnd::UpdateData catches it by reference and turns it into FALSE, so the
    // first failing field ends the whole DoDataExchange pass.
    throw CUserException();
}

namespace {

// The framework's own texts; a module's resources may give its language's.
const char* BuiltinText(UINT id)
{
    // Used only when the resource module has no string for the id; an id not listed here yields an
    // empty message.
    switch (id) {
    case AFX_IDP_PARSE_INT:
        return "Please enter an integer.";
    case AFX_IDP_PARSE_REAL:
        return "Please enter a number.";
    case AFX_IDP_PARSE_INT_RANGE:
        return "Please enter an integer between %1 and %2.";
    case AFX_IDP_PARSE_REAL_RANGE:
        return "Please enter a number between %1 and %2.";
    case AFX_IDP_PARSE_STRING_SIZE:
        return "Please enter no more than %1 characters.";
    case AFX_IDP_PARSE_RADIO_BUTTON:
        return "Please select a button.";
    case AFX_IDP_PARSE_UINT:
        return "Please enter a positive integer.";
    default:
        return "";
    }
}

// The module's string wins whenever LoadStringA copies one, else the built-in text is used; then
// the first "%1" becomes first and the first "%2" becomes second. For example,
// AFX_IDP_PARSE_INT_RANGE with "0" and "255" gives "Please enter an integer between 0 and 255."
std::string FrameworkText(UINT id, const std::string& first = {}, const std::string& second = {})
{
    // LoadStringA cuts a longer resource string to fit the buffer and always terminates what it
    // copies.
    char loaded[512];
    std::string text =
        ::LoadStringA(AfxGetResourceHandle(), id, loaded, sizeof loaded) ? loaded : BuiltinText(id);
    // Only the first occurrence of each marker is replaced, and "%1" is done before "%2" is
    // searched.
    for (auto [marker, value] : {std::pair<const char*, const std::string*>{"%1", &first}, {"%2", &second}}) {
        size_t at = text.find(marker);
        if (at != std::string::npos)
            text.replace(at, 2, *value);
    }
    return text;
}

// The message box comes first, while the dialog is unchanged; Fail then moves focus and ends by
// throwing, which is what makes [[noreturn]] hold.
[[noreturn]] void FailWith(CDataExchange* dx, const std::string& message)
{
    AfxMessageBox(message.c_str(), MB_ICONEXCLAMATION);
    dx->Fail();
}

// The length is read first and the buffer is one longer for the terminator; building the CString
// from c_str stops at the first NUL, so any unused tail is dropped.
CString ControlText(HWND control)
{
    int length = ::GetWindowTextLengthA(control);
    std::string text(size_t(length) + 1, '\0');
    ::GetWindowTextA(control, text.data(), length + 1);
    return CString(text.c_str());
}

// Numbers in the one form the whole program reads and writes (the C form, whatever the
// process's locale), integers within the variable's range and finite reals only.
bool ParseInteger(const CString& text, long long minValue, long long maxValue, long long& value)
{
    // On failure value is left as it was; the range check is also what makes the callers' later
    // narrowing cast exact.
    long long parsed = 0;
    if (!ParseIntegerText(text.GetString(), parsed) || parsed < minValue || parsed > maxValue)
        return false;
    value = parsed;
    return true;
}

// With largest set to the target type's maximum, an infinity fails here as well, because its
// magnitude exceeds any finite limit.
bool ParseReal(const CString& text, double largest, double& value)
{
    double parsed = 0;
    if (!ParseRealText(text.GetString(), parsed) || std::fabs(parsed) > largest)
        return false;
    value = parsed;
    return true;
}

// Shared by the int, UINT, long and short overloads. On save it parses the control text within
// [minValue, maxValue] and narrows to T; on load it writes value in decimal. The failText these
// callers pass has no placeholders, so the bounds are not shown to the user.
template <class T>
void ExchangeInteger(CDataExchange* dx, int id, T& value, long long minValue, long long maxValue,
                     UINT failText)
{
    // Marks the control as an edit, so that a failure selects its text.
    HWND control = dx->PrepareEditCtrl(id);
    if (dx->m_bSaveAndValidate) {
        long long parsed = 0;
        if (!ParseInteger(ControlText(control), minValue, maxValue, parsed))
            FailWith(dx, FrameworkText(failText));
        // Exact, because the parsed value already lies within T's range.
        value = T(parsed);
    } else {
        ::SetWindowTextA(control, std::to_string(value).c_str());
    }
}

// digits sets the precision of the text shown on load: DBL_DIG for double and FLT_DIG for float.
template <class T> void ExchangeReal(CDataExchange* dx, int id, T& value, int digits)
{
    HWND control = dx->PrepareEditCtrl(id);
    if (dx->m_bSaveAndValidate) {
        double parsed = 0;
        // A float takes only what it can hold: beyond its range the conversion is undefined.
        if (!ParseReal(ControlText(control), double(std::numeric_limits<T>::max()), parsed))
            FailWith(dx, FrameworkText(AFX_IDP_PARSE_REAL));
        // Within range, so the conversion from double to float is defined; it may round to the
        // nearest float.
        value = T(parsed);
    } else {
        ::SetWindowTextA(control, FormatRealText(double(value), digits).c_str());
    }
}

// These overloads put range bounds into messages. Integers go through long long, and reals use the
// full DBL_DIG precision.
std::string NumberText(long long value)
{
    return std::to_string(value);
}

std::string NumberText(double value)
{
    return FormatRealText(value, DBL_DIG);
}

} // namespace

// The direction is fixed for the object's lifetime: TRUE reads controls into variables, and FALSE
// writes variables into controls.
CDataExchange::CDataExchange(CWnd* dialog, BOOL saveAndValidate)
    : m_bSaveAndValidate(saveAndValidate), m_pDlgWnd(dialog)
{
}

// A missing child id throws a not-supported exception, which UpdateData does not catch, unlike a
// CUserException.
HWND CDataExchange::PrepareCtrl(int id)
{
    HWND control = ::GetDlgItem(m_pDlgWnd->m_hWnd, id);
    if (!control)
        AfxThrowNotSupportedException();
    m_idLastControl = control;
    // Cleared on each call so that the flag always describes the latest control; PrepareEditCtrl
    // sets it again afterwards.
    m_bEditLastControl = FALSE;
    return control;
}

HWND CDataExchange::PrepareEditCtrl(int id)
{
    HWND control = PrepareCtrl(id);
    m_bEditLastControl = TRUE;
    return control;
}

// Focus and selection move only on save and only if the remembered window still exists; EM_SETSEL
// with 0 and -1 selects the whole text for retyping. It throws in either direction.
void CDataExchange::Fail()
{
    if (m_bSaveAndValidate && m_idLastControl && ::IsWindow(m_idLastControl)) {
        ::SetFocus(m_idLastControl);
        if (m_bEditLastControl)
            ::SendMessageA(m_idLastControl, EM_SETSEL, 0, -1);
    }
    AfxThrowUserException();
}

// Each call builds a fresh exchange object, so no last-control state carries over between calls;
// only a CUserException becomes FALSE.
BOOL CWnd::UpdateData(BOOL saveAndValidate)
{
    CDataExchange dx(this, saveAndValidate);
    try {
        DoDataExchange(&dx);
        return TRUE;
    } catch (CUserException&) {
        return FALSE;
    }
}

void DDX_Text(CDataExchange* dx, int id, CString& value)
{
    HWND control = dx->PrepareEditCtrl(id);
    if (dx->m_bSaveAndValidate)
        value = ControlText(control);
    else
        ::SetWindowTextA(control, value.GetString());
}

void DDX_Text(CDataExchange* dx, int id, int& value)
{
    ExchangeInteger(dx, id, value, INT_MIN, INT_MAX, AFX_IDP_PARSE_INT);
}

// The bounds are checked in long long, so "-1" fails with the positive-integer message instead of
// wrapping round to UINT_MAX.
void DDX_Text(CDataExchange* dx, int id, UINT& value)
{
    ExchangeInteger(dx, id, value, 0, UINT_MAX, AFX_IDP_PARSE_UINT);
}

void DDX_Text(CDataExchange* dx, int id, long& value)
{
    ExchangeInteger(dx, id, value, LONG_MIN, LONG_MAX, AFX_IDP_PARSE_INT);
}

void DDX_Text(CDataExchange* dx, int id, short& value)
{
    ExchangeInteger(dx, id, value, SHRT_MIN, SHRT_MAX, AFX_IDP_PARSE_INT);
}

// Unlike the template path, the failure message names its bounds: "Please enter an integer between
// 0 and 255."
void DDX_Text(CDataExchange* dx, int id, BYTE& value)
{
    HWND control = dx->PrepareEditCtrl(id);
    if (dx->m_bSaveAndValidate) {
        long long parsed = 0;
        if (!ParseInteger(ControlText(control), 0, 255, parsed))
            FailWith(dx, FrameworkText(AFX_IDP_PARSE_INT_RANGE, "0", "255"));
        value = BYTE(parsed);
    } else {
        ::SetWindowTextA(control, std::to_string(int(value)).c_str());
    }
}

void DDX_Text(CDataExchange* dx, int id, double& value)
{
    ExchangeReal(dx, id, value, DBL_DIG);
}

void DDX_Text(CDataExchange* dx, int id, float& value)
{
    ExchangeReal(dx, id, value, FLT_DIG);
}

// BM_GETCHECK gives BST_UNCHECKED (0), BST_CHECKED (1) or BST_INDETERMINATE (2); the value passes
// through unchanged in both directions.
void DDX_Check(CDataExchange* dx, int id, int& value)
{
    HWND control = dx->PrepareCtrl(id);
    if (dx->m_bSaveAndValidate)
        value = int(::SendMessageA(control, BM_GETCHECK, 0, 0));
    else
        ::SendMessageA(control, BM_SETCHECK, WPARAM(value), 0);
}

// id must be the group's first button. Save gives -1 when nothing is checked, otherwise the index
// of the checked button; with three buttons and the second checked, value is 1. Load checks the
// button at index value and unchecks the rest, so -1 clears them all.
void DDX_Radio(CDataExchange* dx, int id, int& value)
{
    HWND control = dx->PrepareCtrl(id);
    if (dx->m_bSaveAndValidate)
        value = -1;
    // The group: this radio button and those after it up to the next group start.
    int index = 0;
    // Siblings are walked in z-order with GW_HWNDNEXT. The walk stops at the next WS_GROUP window
    // or at the first sibling that is not a radio button.
    for (HWND walk = control; walk; walk = ::GetWindow(walk, GW_HWNDNEXT), ++index) {
        if (walk != control && (::GetWindowLongA(walk, GWL_STYLE) & WS_GROUP))
            break;
        if (!(::SendMessageA(walk, WM_GETDLGCODE, 0, 0) & DLGC_RADIOBUTTON))
            break;
        if (dx->m_bSaveAndValidate) {
            if (::SendMessageA(walk, BM_GETCHECK, 0, 0) == BST_CHECKED)
                value = index;
        } else {
            ::SendMessageA(walk, BM_SETCHECK, index == value ? BST_CHECKED : BST_UNCHECKED, 0);
        }
    }
}

// Save gives LB_ERR (-1) when nothing is selected; loading -1 clears the selection.
void DDX_LBIndex(CDataExchange* dx, int id, int& index)
{
    HWND control = dx->PrepareCtrl(id);
    if (dx->m_bSaveAndValidate)
        index = int(::SendMessageA(control, LB_GETCURSEL, 0, 0));
    else
        ::SendMessageA(control, LB_SETCURSEL, WPARAM(index), 0);
}

void DDX_CBIndex(CDataExchange* dx, int id, int& index)
{
    HWND control = dx->PrepareCtrl(id);
    if (dx->m_bSaveAndValidate)
        index = int(::SendMessageA(control, CB_GETCURSEL, 0, 0));
    else
        ::SendMessageA(control, CB_SETCURSEL, WPARAM(index), 0);
}

namespace {

// The length is asked for first; a negative reply (the error value) yields an empty string. The
// message pair chooses the control kind.
CString ListItemText(HWND control, UINT lengthMessage, UINT textMessage, int index)
{
    LRESULT length = ::SendMessageA(control, lengthMessage, WPARAM(index), 0);
    if (length < 0)
        return CString();
    std::string text(size_t(length) + 1, '\0');
    ::SendMessageA(control, textMessage, WPARAM(index), LPARAM(text.data()));
    return CString(text.c_str());
}

} // namespace

// On load LB_SELECTSTRING, starting from -1, searches the whole list for the first item that
// begins with value, ignoring case; with no match the selection stays as it was.
void DDX_LBString(CDataExchange* dx, int id, CString& value)
{
    HWND control = dx->PrepareCtrl(id);
    if (dx->m_bSaveAndValidate) {
        int index = int(::SendMessageA(control, LB_GETCURSEL, 0, 0));
        value = index < 0 ? CString() : ListItemText(control, LB_GETTEXTLEN, LB_GETTEXT, index);
    } else {
        ::SendMessageA(control, LB_SELECTSTRING, WPARAM(-1), LPARAM(value.GetString()));
    }
}

// Save is identical to DDX_LBString. Load only selects an item equal to value as a whole
// (case-insensitive); with no match the selection is left alone.
void DDX_LBStringExact(CDataExchange* dx, int id, CString& value)
{
    HWND control = dx->PrepareCtrl(id);
    if (dx->m_bSaveAndValidate) {
        DDX_LBString(dx, id, value);
    } else {
        LRESULT index = ::SendMessageA(control, LB_FINDSTRINGEXACT, WPARAM(-1), LPARAM(value.GetString()));
        if (index != LB_ERR)
            ::SendMessageA(control, LB_SETCURSEL, WPARAM(index), 0);
    }
}

// Save reads the combo's window text, so a typed entry is kept even when it matches no list item.
void DDX_CBString(CDataExchange* dx, int id, CString& value)
{
    HWND control = dx->PrepareCtrl(id);
    if (dx->m_bSaveAndValidate) {
        value = ControlText(control);
    } else if (::SendMessageA(control, CB_SELECTSTRING, WPARAM(-1), LPARAM(value.GetString())) == CB_ERR) {
        // A drop-down's edit takes the text; a drop-down list ignores it.
        ::SetWindowTextA(control, value.GetString());
    }
}

// With no exact match, the text goes to the window as in DDX_CBString.
void DDX_CBStringExact(CDataExchange* dx, int id, CString& value)
{
    HWND control = dx->PrepareCtrl(id);
    if (dx->m_bSaveAndValidate) {
        value = ControlText(control);
        return;
    }
    LRESULT index = ::SendMessageA(control, CB_FINDSTRINGEXACT, WPARAM(-1), LPARAM(value.GetString()));
    if (index != CB_ERR)
        ::SendMessageA(control, CB_SETCURSEL, WPARAM(index), 0);
    else
        ::SetWindowTextA(control, value.GetString());
}

// An object that is already attached returns at once, so repeated UpdateData calls subclass only
// once; a refused subclass throws.
void DDX_Control(CDataExchange* dx, int id, CWnd& control)
{
    if (control.m_hWnd)
        return;
    HWND window = dx->PrepareCtrl(id);
    if (!control.SubclassWindow(window))
        AfxThrowNotSupportedException();
}

// Empty text returns 0 directly; otherwise the length is the number of UTF-16 units
// MultiByteToWideChar would produce from the CP_ACP text.
int EditCharCount(const CString& text)
{
    // Counted as the edit control counts what it holds (UTF-16 units), not in the UTF-8 bytes
    // the text is kept in: "ééé" is three characters.
    return text.IsEmpty() ? 0 : MultiByteToWideChar(CP_ACP, 0, text.GetString(), text.GetLength(), nullptr, 0);
}

// Must follow the DDX_Text for the same control, because it acts on m_idLastControl. On load it
// sets EM_LIMITTEXT so typing stops at maxChars; on save it reports, for example, "Please enter no
// more than 20 characters."
void DDV_MaxChars(CDataExchange* dx, const CString& value, int maxChars)
{
    if (dx->m_bSaveAndValidate) {
        if (EditCharCount(value) > maxChars)
            FailWith(dx, FrameworkText(AFX_IDP_PARSE_STRING_SIZE, std::to_string(maxChars)));
    } else if (dx->m_idLastControl && dx->m_bEditLastControl) {
        ::SendMessageA(dx->m_idLastControl, EM_LIMITTEXT, WPARAM(maxChars), 0);
    }
}

namespace {

// Does nothing on load. On save outside [minValue, maxValue] it fills %1 and %2: DDV_MinMaxInt(dx,
// 12, 1, 10) fails with "Please enter an integer between 1 and 10." Focus goes to the control the
// preceding DDX call prepared.
template <class T> void CheckRange(CDataExchange* dx, T value, T minValue, T maxValue, UINT text)
{
    if (!dx->m_bSaveAndValidate || (value >= minValue && value <= maxValue))
        return;
    if constexpr (std::is_floating_point_v<T>)
        FailWith(dx, FrameworkText(text, NumberText(double(minValue)), NumberText(double(maxValue))));
    else
        FailWith(dx, FrameworkText(text, NumberText((long long)minValue), NumberText((long long)maxValue)));
}

} // namespace

void DDV_MinMaxInt(CDataExchange* dx, int value, int minValue, int maxValue)
{
    CheckRange(dx, value, minValue, maxValue, AFX_IDP_PARSE_INT_RANGE);
}

// UINT bounds convert to long long exactly, so UINT_MAX appears in full in the message.
void DDV_MinMaxUInt(CDataExchange* dx, UINT value, UINT minValue, UINT maxValue)
{
    CheckRange(dx, value, minValue, maxValue, AFX_IDP_PARSE_INT_RANGE);
}

void DDV_MinMaxLong(CDataExchange* dx, long value, long minValue, long maxValue)
{
    CheckRange(dx, value, minValue, maxValue, AFX_IDP_PARSE_INT_RANGE);
}

void DDV_MinMaxDouble(CDataExchange* dx, const double& value, double minValue, double maxValue)
{
    // Bounds are shown with DBL_DIG digits through FormatRealText, in the C number form.
    CheckRange(dx, value, minValue, maxValue, AFX_IDP_PARSE_REAL_RANGE);
}
