// The new-value dialogs and their checks.
#include "value/newvaluedlg.h"

#include "framework/basectrl.h"
#include "framework/modulehelpers.h"
#include "framework/tagvalueformatting.h"
#include "framework/writtenvalue.h"

#include "operatornumber.h"
#include "resstring.h"

#include "bundleresources.h"

#include "base/trace.h"
#include "com/bstr.h"
#include "ui/commctrl.h"
#include "ui/winthread.h"

#include <algorithm>
#include <charconv>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>
#include <string>

// Text i starts i*width bytes past `first`, so count 3 and width 8 read at offsets 0, 8 and 16.
// The bounds check comes first, so the block read is never larger than kMaxNewValChoices *
// kMaxNewValChoiceWidth bytes.
std::vector<CString> ReadChoiceTexts(const char* first, int count, int width)
{
    std::vector<CString> texts;
    if (!first || count <= 0 || count > kMaxNewValChoices || width <= 0 || width > kMaxNewValChoiceWidth)
        return texts;
    texts.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        const char* text = first + size_t(i) * size_t(width);
        // strnlen stops at the width, so a text that fills its slot without a zero byte is cut at
        // the width instead of running into the next slot.
        texts.emplace_back(std::string(text, strnlen(text, size_t(width))).c_str());
    }
    return texts;
}

// The signed comparison rejects both negative choices and choices past the list. For example,
// current 5 with 3 texts gives -1, so the list opens with nothing selected.
int ChoiceAtOpening(LONG current, int count)
{
    return current >= 0 && current < count ? int(current) : -1;
}

ENewNumber NewNumberFromValue(double value, double minimum, double maximum, bool isSigned, VARIANT& result)
{
    // The checks run in a fixed order: non-finite, then fraction, then range. So 7.5 against a
    // range of 0 to 5 is reported as NotWhole, not OutOfRange.
    if (!std::isfinite(value))
        return ENewNumber::OutOfRange;
    if (value != std::trunc(value))
        return ENewNumber::NotWhole;
    if (value < minimum || value > maximum)
        return ENewNumber::OutOfRange;
    // Adding zero to itself turns -0.0 into +0.0, so the stored integer and any text made from it
    // carry no sign.
    if (value == 0)
        value = 0; // no minus zero
    // `result` is cleared and written only on the Ok paths, so every refusal leaves the caller's
    // VARIANT as it was. For example, 255 unsigned with limits 0 to 255 becomes VT_UI4 255.
    if (isSigned) {
        if (value < double(INT_MIN) || value > double(INT_MAX))
            return ENewNumber::OutOfRange;
        VariantClear(&result);
        result.vt = VT_I4;
        result.lVal = LONG(value);
    } else {
        if (value < 0 || value > double(UINT_MAX))
            return ENewNumber::OutOfRange;
        VariantClear(&result);
        result.vt = VT_UI4;
        result.ulVal = ULONG(value);
    }
    return ENewNumber::Ok;
}

void NumberSpinRange(double minimum, double maximum, int& lower, int& upper)
{
    // A DWord's maximum taken as an int would be -1 and turn the spin upside down.
    const auto clamp = [](double value) {
        // Testing `!(value > INT_MIN)` also sends NaN to INT_MIN, because any comparison with NaN
        // is false. A DWord's 4294967295 lands on INT_MAX.
        if (!(value > double(INT_MIN)))
            return INT_MIN;
        if (value >= double(INT_MAX))
            return INT_MAX;
        return int(value);
    };
    lower = clamp(minimum);
    upper = clamp(maximum);
}

bool NumberSpinStep(const CString& entry, int delta, double minimum, double maximum, CString& next)
{
    SOperatorNumber read;
    // The entry is refused if it is unreadable, has any decimals, is not finite, or if the range
    // is inverted. The last case matters because std::clamp requires minimum <= maximum.
    if (!ReadOperatorNumber(std::string_view(entry.GetString(), size_t(entry.GetLength())), read) ||
        read.decimals > 0 || !std::isfinite(read.value) || minimum > maximum)
        return false;
    // Every whole number of the types is exact in a double, and so is one step from it.
    const double from = std::clamp(read.value, minimum, maximum);
    const double to = std::clamp(from + double(delta), minimum, maximum);
    // Zero decimals matches the whole-number check above, so the step writes an integer text in
    // the operator's notation.
    next = CString(OperatorNumberText(to, 0).c_str());
    return true;
}

void NumberDialogLimits(int type, bool checkRange, LONG rangeMin, LONG rangeMax, double& minimum,
                        double& maximum, bool& isSigned)
{
    struct SLimits
    {
        int type;
        double minimum;
        double maximum;
        bool isSigned;
    };
    static const SLimits kLimits[] = {
        {kAddressByte, 0, 255, false},         {kAddressInt, -32768, 32767, true},
        {kAddressWord, 0, 65535, false},       {kAddressLong, -2147483648.0, 2147483647.0, true},
        {kAddressSignedByte, -128, 127, true}, {kAddressDWord, 0, 4294967295.0, false},
    };
    // A type missing from the table keeps the 32-bit signed limits. The loop then overwrites them
    // with the table row whose type matches.
    SLimits limits{type, -2147483648.0, 2147483647.0, true};
    for (const SLimits& entry : kLimits)
        if (entry.type == type)
            limits = entry;
    minimum = limits.minimum;
    maximum = limits.maximum;
    isSigned = limits.isSigned;
    // Each end of the label's range narrows its side independently and only inward. For a Byte
    // with range -10 to 100, the minimum stays 0 and the maximum becomes 100.
    if (checkRange) {
        if (double(rangeMin) >= minimum)
            minimum = rangeMin;
        if (double(rangeMax) <= maximum)
            maximum = rangeMax;
    }
}

namespace {

// A number in a refusal's words, as the operator writes it.
CString NumberWords(double number)
{
    // No digit count is given here, unlike the spin's text, so the number is written in
    // OperatorNumberText's default form.
    return CString(OperatorNumberText(number).c_str());
}

} // namespace

void ExchangeOperatorNumber(CDataExchange* dx, int id, double& value, int type, CString* typed,
                            const std::pair<double, double>* shownRange)
{
    HWND edit = dx->PrepareEditCtrl(id);
    // On load the control shows the value as NewValueEntryText formats it for the type, and
    // nothing is read back.
    if (!dx->m_bSaveAndValidate) {
        ::SetWindowTextA(edit, NewValueEntryText(value, type).GetString());
        return;
    }
    const int length = ::GetWindowTextLengthA(edit);
    // The buffer holds one more byte than the reported length for the terminating zero. The resize
    // then drops everything past the characters actually copied, since the copy can be shorter
    // than the reported length.
    std::string text(size_t(length) + 1, '\0');
    ::GetWindowTextA(edit, text.data(), length + 1);
    text.resize(strlen(text.c_str()));
    if (typed)
        *typed = CString(text.c_str());
    double read = 0;
    CString why;
    if (const HRESULT hr = ReadTypedNumber(text, type, read, why); FAILED(hr)) {
        // Only an overflow gets the range message, built from the trimmed entry and the dialog's
        // shown limits. Every other failure keeps the reason ReadTypedNumber wrote.
        if (hr == CTL_E_OVERFLOW && shownRange) {
            CString entry(text.c_str());
            entry.Trim();
            why = FormatResourceMessage(IDS_WRITE_OUT_OF_RANGE, entry, NumberWords(shownRange->first),
                                        NumberWords(shownRange->second));
        }
        AfxMessageBox(why, MB_OK | MB_ICONEXCLAMATION);
        dx->Fail();
    }
    value = read;
}

bool NewValueInRange(double value, bool checkRange, double minimum, double maximum)
{
    // Both ends are inclusive. With checking off, every value passes, including values outside
    // minimum and maximum.
    return !checkRange || (value >= minimum && value <= maximum);
}

bool AnswerInRange(double value, bool checkRange, double minimum, double maximum)
{
    if (NewValueInRange(value, checkRange, minimum, maximum))
        return true;
    AfxMessageBox(LoadResString(IDS_ENTRY_OUT_OF_RANGE), MB_OK | MB_ICONEXCLAMATION);
    return false;
}

CString NewValueEntryText(double value, int type)
{
    if (value == 0)
        value = 0; // no "-0"
    // The shortest digits that read back as the value, a float's own or the double's; fixed as
    // the controls show numbers, with an exponent only where fixed would be a row of zeros.
    const double magnitude = std::fabs(value);
    // Fixed notation covers magnitudes from 1e-4 up to but not including 1e16, plus zero. Smaller
    // or larger magnitudes get an exponent.
    const std::chars_format form = value == 0 || (magnitude >= 1e-4 && magnitude < 1e16)
                                       ? std::chars_format::fixed
                                       : std::chars_format::scientific;
    char buffer[400];
    // A Float is narrowed to float before formatting, so its shortest digits are the float's. For
    // example, 0.1 shows as "0.1" rather than the longer digits of the double nearest that float.
    const std::to_chars_result written = type == kAddressFloat
                                             ? std::to_chars(buffer, buffer + sizeof buffer, float(value), form)
                                             : std::to_chars(buffer, buffer + sizeof buffer, value, form);
    // If the conversion fails, the text is empty rather than partial.
    const std::string text(buffer, written.ec == std::errc() ? written.ptr : buffer);
    return CString(OperatorNumberShown(text).c_str());
}

bool NewTimeOfValue(const VARIANT& value, LONG& minutes, CString& why)
{
    VARIANT number;
    VariantInit(&number);
    // Any VARIANT the system can turn into a double is accepted. A failed conversion leaves `read`
    // false, and the message then shows "?" instead of a number.
    const bool read = SUCCEEDED(VariantChangeType(&number, const_cast<VARIANT*>(&value), 0, VT_R8));
    const double total = read ? number.dblVal : 0;
    VariantClear(&number);
    // The dialog asks hours 0 to 23: a time past 23:59 would open on what its OK refuses, and its
    // hours' spin would clamp it to a time nobody typed.
    constexpr double kLastMinuteOfDay = 23 * 60 + 59;
    // Accepted values are whole minutes from 0 to 1439. For example, 90 opens as 1:30, while 1440,
    // 12.5 and -1 are refused.
    if (read && std::isfinite(total) && total == std::trunc(total) && total >= 0 && total <= kLastMinuteOfDay) {
        minutes = LONG(total);
        return true;
    }
    why = FormatResourceMessage(IDS_NEWVAL_NOT_A_TIME,
                                read ? NewValueEntryText(total, value.vt == VT_R4 ? kAddressFloat : kAddressDWord)
                                     : CString("?"));
    return false;
}

bool NewTextFits(const CString& text, int maxLength)
{
    // The length comes from EditCharCount rather than GetLength, so it is measured in the same
    // units as the edit's limit.
    return maxLength <= 0 || EditCharCount(text) <= maxLength;
}

void SplitTimeMinutes(LONG total, int& hours, int& minutes)
{
    // The whole hours come from integer division and the remainder is the minutes. For example,
    // 125 gives 2 and 5.
    hours = int(total / 60);
    minutes = int(total - LONG(hours) * 60);
}

ENewTimeCheck CheckNewTime(int hours, int minutes, bool checkRange, LONG minimum, LONG maximum, LONG& total)
{
    // Minutes are checked before hours, so an entry with both wrong is reported as BadMinutes.
    if (minutes < 0 || minutes > 59)
        return ENewTimeCheck::BadMinutes;
    if (hours < 0 || hours > 23)
        return ENewTimeCheck::BadHours;
    const LONG minutesOfDay = LONG(hours) * 60 + minutes;
    // The range is compared against minutes since midnight. With 1:30 and a range of 0 to 60, 90
    // is OutOfRange and `total` is left untouched.
    if (checkRange && (minutesOfDay < minimum || minutesOfDay > maximum))
        return ENewTimeCheck::OutOfRange;
    total = minutesOfDay;
    return ENewTimeCheck::Ok;
}

namespace {

void SetTitle(CDialog& dialog, const CString& title)
{
    // With an empty title the dialog keeps the caption from its resource.
    if (!title.IsEmpty())
        dialog.SetWindowText(title.GetString());
}

} // namespace

// ---- Choice

CDialogNewValChoice::CDialogNewValChoice(CWnd* parent, const CString& title, LONG* result, int count,
                                         int stride, const char* first)
    : CNewValueDialog(IDD_NEWVAL_CHOICE, parent), m_title(title), m_result(result),
      m_texts(ReadChoiceTexts(first, count, stride))
{
    // With a null `result` the dialog opens with no choice selected.
    SetResourceModule(GetModuleResources());
    // Open on the unit's current choice, not on nothing.
    m_selected = ChoiceAtOpening(result ? *result : -1, int(m_texts.size()));
}

CDialogNewValChoice::CDialogNewValChoice(CWnd* parent, const CString& title, LONG* result,
                                         const std::vector<CString>& texts)
    : CNewValueDialog(IDD_NEWVAL_CHOICE, parent), m_title(title), m_result(result), m_texts(texts)
{
    SetResourceModule(GetModuleResources());
    // The list is cut to the same number of choices the fixed-width form accepts.
    if (m_texts.size() > size_t(kMaxNewValChoices))
        m_texts.resize(size_t(kMaxNewValChoices));
    m_selected = ChoiceAtOpening(result ? *result : -1, int(m_texts.size()));
}

BOOL CDialogNewValChoice::OnInitDialog()
{
    // The texts are added before the base initialisation, which runs the data exchange. This way
    // DDX_CBIndex finds the items when it selects m_selected.
    if (HWND list = ::GetDlgItem(m_hWnd, IDC_NEWVAL_LIST))
        for (const CString& text : m_texts)
            ::SendMessageA(list, CB_ADDSTRING, 0, LPARAM(text.GetString()));
    CDialog::OnInitDialog();
    SetTitle(*this, m_title);
    return TRUE;
}

void CDialogNewValChoice::DoDataExchange(CDataExchange* dx)
{
    CDialog::DoDataExchange(dx);
    DDX_CBIndex(dx, IDC_NEWVAL_LIST, m_selected);
}

void CDialogNewValChoice::OnOK()
{
    // If the exchange fails, the dialog stays open, and neither the result nor Validated changes.
    if (!UpdateData(TRUE))
        return;
    // Without a choice there is nothing to write: the dialog stays open.
    if (m_selected < 0 || m_selected >= int(m_texts.size())) {
        ::MessageBeep(MB_ICONEXCLAMATION);
        return;
    }
    // The chosen index is written only on this path and only if a target was given. A null
    // `result` still ends the dialog as validated.
    if (m_result)
        *m_result = m_selected;
    EndValidated();
}

// ---- Float

CDialogNewValFloat::CDialogNewValFloat(CWnd* parent, const CString& title, double value, double* result,
                                       BOOL checkRange, double minimum, double maximum, int type,
                                       const CTagValueFormatting* scaling)
    : CNewValueDialog(IDD_NEWVAL_FLOAT, parent), m_value(value), m_checkRange(checkRange), m_maximum(maximum),
      m_minimum(minimum), m_type(type), m_title(title), m_result(result), m_scaling(scaling)
{
    SetResourceModule(GetModuleResources());
}

BOOL CDialogNewValFloat::OnInitDialog()
{
    CDialog::OnInitDialog();
    SetTitle(*this, m_title);
    return TRUE;
}

void CDialogNewValFloat::DoDataExchange(CDataExchange* dx)
{
    CDialog::DoDataExchange(dx);
    // Read in the tag's type: a Float's float the whole entry rounds to, once; a whole-number
    // type's whole number, exactly. The range judges that value, as the grid's cells do.
    double number = m_value;
    // With a scaling, the entry is in the units shown. ReadEntry returns both the shown number,
    // which is range-checked here, and the tag's raw value, which RawValue then gives.
    if (m_scaling) {
        HWND edit = dx->PrepareEditCtrl(IDC_NEWVAL_EDIT);
        if (!dx->m_bSaveAndValidate) {
            // The scaled value's own digits: a whole-number type's scaled value has decimals.
            ::SetWindowTextA(edit, NewValueEntryText(m_value, kAddressDWord).GetString());
            return;
        }
        const int length = ::GetWindowTextLengthA(edit);
        std::string text(size_t(length) + 1, '\0');
        ::GetWindowTextA(edit, text.data(), length + 1);
        text.resize(strlen(text.c_str()));
        // The typed text is kept before reading, so TypedText holds the entry even when the read
        // fails.
        m_typed = CString(text.c_str());
        CString why;
        if (FAILED(m_scaling->ReadEntry(text, m_type, number, m_raw, why))) {
            AfxMessageBox(why, MB_OK | MB_ICONEXCLAMATION);
            dx->Fail();
        }
    } else {
        ExchangeOperatorNumber(dx, IDC_NEWVAL_EDIT, number, m_type, &m_typed);
    }
    // DDV_MinMaxDouble is called only when the value is outside the range, so that the framework's
    // range message and refusal appear exactly in that case.
    if (dx->m_bSaveAndValidate && !NewValueInRange(number, m_checkRange, m_minimum, m_maximum))
        DDV_MinMaxDouble(dx, number, m_minimum, m_maximum);
    m_value = number;
}

void CDialogNewValFloat::OnOK()
{
    if (!UpdateData(TRUE))
        return;
    // The result is written only after a successful exchange, which has already stored the number
    // read into m_value.
    if (m_result)
        *m_result = m_value;
    EndValidated();
}

// ---- Number

CDialogNewValNumber::CDialogNewValNumber(CWnd* parent, const CString& title, VARIANT* value, double minimum,
                                         double maximum, bool isSigned)
    : CNewValueDialog(IDD_NEWVAL_NUMBER, parent), m_title(title), m_value(value), m_signed(isSigned),
      m_maximum(maximum), m_minimum(minimum)
{
    SetResourceModule(GetModuleResources());
    VARIANT text;
    VariantInit(&text);
    // The edit opens on the VARIANT's own text, converted through a BSTR to UTF-8. If there is no
    // value, or it cannot be converted, the edit stays empty.
    if (value && SUCCEEDED(VariantChangeType(&text, value, 0, VT_BSTR)))
        m_text = Utf8FromBstr(text.bstrVal).c_str();
    VariantClear(&text);
}

BOOL CDialogNewValNumber::OnInitDialog()
{
    CDialog::OnInitDialog();
    int lower = 0;
    int upper = 0;
    // NumberSpinRange keeps a DWord's maximum from becoming -1 in the spin's int range.
    NumberSpinRange(m_minimum, m_maximum, lower, upper);
    m_spin.SetRange32(lower, upper);
    SetTitle(*this, m_title);
    return TRUE;
}

void CDialogNewValNumber::DoDataExchange(CDataExchange* dx)
{
    CDialog::DoDataExchange(dx);
    DDX_Control(dx, IDC_NEWVAL_SPIN, m_spin);
    if (!dx->m_bSaveAndValidate) {
        DDX_Text(dx, IDC_NEWVAL_EDIT, m_text);
        return;
    }
    double number = 0;
    const std::pair<double, double> range(m_minimum, m_maximum);
    // A signed dialog reads the entry as a Long and any other as a DWord. The dialog's limits are
    // passed in, so an overflow is reported with those limits.
    ExchangeOperatorNumber(dx, IDC_NEWVAL_EDIT, number, m_signed ? kAddressLong : kAddressDWord, nullptr, &range);
    VARIANT result;
    VariantInit(&result);
    switch (NewNumberFromValue(number, m_minimum, m_maximum, m_signed, result)) {
    case ENewNumber::Ok:
        break;
    case ENewNumber::NotWhole:
        AfxMessageBox(FormatResourceMessage(IDS_WRITE_NOT_WHOLE, NumberWords(number)),
                      MB_OK | MB_ICONEXCLAMATION);
        dx->Fail();
    case ENewNumber::OutOfRange:
        AfxMessageBox(FormatResourceMessage(IDS_WRITE_OUT_OF_RANGE, NumberWords(number),
                                            NumberWords(m_minimum), NumberWords(m_maximum)),
                      MB_OK | MB_ICONEXCLAMATION);
        dx->Fail();
    }
    // The caller's VARIANT is cleared before the new one is assigned over it, so whatever it held
    // is released first.
    if (m_value) {
        VariantClear(m_value);
        *m_value = result;
    }
}

BOOL CDialogNewValNumber::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    // The spin's position is an int: a DWord's value past it would read as another number (and
    // step to 0 or 1). The dialog steps the entry itself, in the type's limits.
    const auto* header = reinterpret_cast<const NMHDR*>(lParam);
    if (header && header->idFrom == IDC_NEWVAL_SPIN && header->code == UDN_DELTAPOS) {
        CString entry;
        GetDlgItemText(IDC_NEWVAL_EDIT, entry);
        CString next;
        // The delta comes from the spin's notification. The step works on the edit's text, not on
        // the spin's own position.
        if (NumberSpinStep(entry, reinterpret_cast<const NMUPDOWN*>(lParam)->iDelta, m_minimum, m_maximum,
                           next))
            SetDlgItemText(IDC_NEWVAL_EDIT, next);
        else
            ::MessageBeep(MB_ICONEXCLAMATION); // no whole number to step: the entry stays
        // The spin writes nothing of its own: its position is no number the operator typed
        // (Up on "100.5" or on nothing gave 1).
        if (result)
            *result = TRUE;
        // A nonzero result cancels the spin's own position change, so the edit holds only what the
        // step wrote.
        return TRUE;
    }
    return CNewValueDialog::OnNotify(wParam, lParam, result);
}

void CDialogNewValNumber::OnOK()
{
    // The exchange has already written the caller's VARIANT, so OnOK only has to end the dialog.
    if (!UpdateData(TRUE))
        return;
    EndValidated();
}

// ---- Text

CDialogNewValText::CDialogNewValText(CWnd* parent, const CString& title, CString* text, int maxLength)
    : CNewValueDialog(IDD_NEWVAL_TEXT, parent), m_text(text ? *text : CString()), m_title(title),
      m_maxLength(maxLength), m_result(text)
{
    SetResourceModule(GetModuleResources());
}

BOOL CDialogNewValText::OnInitDialog()
{
    CDialog::OnInitDialog();
    SetTitle(*this, m_title);
    return TRUE;
}

void CDialogNewValText::DoDataExchange(CDataExchange* dx)
{
    CDialog::DoDataExchange(dx);
    DDX_Text(dx, IDC_NEWVAL_EDIT, m_text);
    // Loading limits the edit; saving refuses a longer text with the framework's message.
    if (m_maxLength > 0 && (!dx->m_bSaveAndValidate || !NewTextFits(m_text, m_maxLength)))
        DDV_MaxChars(dx, m_text, m_maxLength);
}

void CDialogNewValText::OnOK()
{
    if (!UpdateData(TRUE))
        return;
    // The text is copied back only after the length check in the exchange has passed.
    if (m_result)
        *m_result = m_text;
    EndValidated();
}

// ---- Time

CDialogNewValTime::CDialogNewValTime(const CString& title, LONG value, LONG* result, BOOL checkRange,
                                     LONG minimum, LONG maximum)
    : CNewValueDialog(IDD_NEWVAL_TIME, nullptr), m_total(value), m_title(title), m_result(result),
      m_checkRange(checkRange), m_maximum(maximum), m_minimum(minimum)
{
    SetResourceModule(GetModuleResources());
    // The starting value is split into hours and minutes so that each goes to its own edit. For
    // example, 125 opens as 2 and 5.
    SplitTimeMinutes(value, m_hours, m_minutes);
}

BOOL CDialogNewValTime::OnInitDialog()
{
    CDialog::OnInitDialog();
    // The spins match the limits CheckNewTime enforces: hours 0 to 23 and minutes 0 to 59.
    m_hoursSpin.SetRange32(0, 23);
    m_minutesSpin.SetRange32(0, 59);
    SetTitle(*this, m_title);
    return TRUE;
}

void CDialogNewValTime::DoDataExchange(CDataExchange* dx)
{
    CDialog::DoDataExchange(dx);
    DDX_Control(dx, IDC_NEWVAL_HOURS_SPIN, m_hoursSpin);
    DDX_Control(dx, IDC_NEWVAL_MINUTES_SPIN, m_minutesSpin);
    DDX_Text(dx, IDC_NEWVAL_MINUTES, m_minutes);
    if (!dx->m_bSaveAndValidate) {
        DDX_Text(dx, IDC_NEWVAL_HOURS, m_hours);
        return;
    }
    // The minutes are read and checked on their own before the hours, using a check with no hours
    // and no range. A bad minutes entry is therefore reported with its 0 to 59 limits first.
    if (CheckNewTime(0, m_minutes, false, 0, 0, m_total) == ENewTimeCheck::BadMinutes)
        DDV_MinMaxInt(dx, m_minutes, 0, 59);
    DDX_Text(dx, IDC_NEWVAL_HOURS, m_hours);
    LONG total = 0;
    // The full check runs with the label's range. Only the Ok case updates m_total, which OnOK
    // hands to the caller.
    switch (CheckNewTime(m_hours, m_minutes, m_checkRange, m_minimum, m_maximum, total)) {
    case ENewTimeCheck::Ok:
        m_total = total;
        break;
    case ENewTimeCheck::BadHours:
    case ENewTimeCheck::BadMinutes:
        DDV_MinMaxInt(dx, m_hours, 0, 23);
        break;
    case ENewTimeCheck::OutOfRange:
        // The range message shows the minutes since midnight against the range. For example, 1:30
        // appears as 90.
        DDV_MinMaxLong(dx, LONG(m_hours) * 60 + m_minutes, m_minimum, m_maximum);
        break;
    }
}

void CDialogNewValTime::OnOK()
{
    if (!UpdateData(TRUE))
        return;
    // Every call to EndValidated comes only after UpdateData has succeeded.
    if (m_result)
        *m_result = m_total;
    EndValidated();
}
