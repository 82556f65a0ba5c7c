// The label's writes: a script's or container's Value, and the operator's new value asked for in
// the dialog that suits the tag, both checked against the engine's access level.
#include "value/cancelevent.h"
#include "value/dynlabelctrl.h"
#include "value/labelrequests.h"
#include "value/newvaluedlg.h"
#include "value/terminalvalue.h"
#include "value/writelevel.h"

#include "framework/driverbinding.h"
#include "framework/engine.h"
#include "framework/modulehelpers.h"
#include "framework/valuewrite.h"
#include "windowhelpers.h"

#include "base/lasterror.h"
#include "base/trace.h"

#include "com/bstr.h"
#include "com/dispatcherror.h"
#include "ui/frame.h"
#include "ui/winthread.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

enum : UINT {
    IDS_TERMINAL_NOT_WRITABLE = 257,
    IDS_CHOICES_UNREADABLE = 263, // the driver's 0x10000002
    IDS_CHOICES_FAILED = 264,
    IDS_WRITE_NO_ACCESS = 65202,
    IDS_WRITE_NOWHERE = 371,
};
constexpr DWORD kDriverErrorNoChoices = 0x10000002;

[[noreturn]] void ThrowNoWriteAccess()
{
    throw CDispatchErrorException(CTL_E_PERMISSIONDENIED, LoadResString(IDS_WRITE_NO_ACCESS));
}

CString TextOf(const VARIANT& value)
{
    VARIANT text;
    VariantInit(&text);
    CString result;
    if (SUCCEEDED(VariantChangeType(&text, const_cast<VARIANT*>(&value), 0, VT_BSTR)))
        result = Utf8FromBstr(text.bstrVal).c_str();
    VariantClear(&text);
    return result;
}

template <class T> bool ConvertTo(const VARIANT& value, VARTYPE type, T VARIANT::*member, T& out)
{
    VARIANT converted;
    VariantInit(&converted);
    if (FAILED(VariantChangeType(&converted, const_cast<VARIANT*>(&value), 0, type)))
        return false;
    out = converted.*member;
    VariantClear(&converted);
    return true;
}

// The dialog's answer as the value to write; true.
bool SetLong(VARIANT& value, LONG chosen)
{
    VariantClear(&value);
    value.vt = VT_I4;
    value.lVal = chosen;
    return true;
}

} // namespace

bool CDynLabelCtrl::WriteLevelRefused() const
{
    return m_writeLevel != 0 && GetCommEngine().GetAccessLevel() < DWORD(m_writeLevel);
}

HRESULT CDynLabelCtrl::SetValueProperty(VARIANT value)
{
    if (!AmbientUserMode())
        return S_OK;
    if (WriteLevelRefused())
        ThrowWriteLevelRefused(m_writeLevel);
    return WriteValue(value, true);
}

HRESULT CDynLabelCtrl::UserModification()
{
    // No dialog over a container whose user interface is dead.
    if (!IsLiveUserMode())
        return S_OK;
    if (WriteLevelRefused())
        ThrowWriteLevelRefused(m_writeLevel);
    // A binding the label cannot read names no register anybody chose.
    if (BindingFault() != kStatusOK) {
        PlayExclamation();
        return S_OK;
    }
    CCommEngine& engine = GetCommEngine();
    // The unit's terminal information decides how an engineer-format value is written: the write
    // goes on in the request's result.
    if (m_format == kFormatEngineer && !engine.IsHttpMode()) {
        engine.m_requestQueue.Add(new CDynLabelTerminalCommRequest(m_hWnd, WORD(m_address), m_terminalWord,
                                                                   m_indirect, m_checkRange, m_rangeMin,
                                                                   m_rangeMax));
        return S_OK;
    }

    VARIANT value;
    VariantInit(&value);
    VariantCopy(&value, &m_value);
    if (WantsValueText() && m_type != kAddressDigital && m_httpTag.formatting.m_scaling) {
        double raw = 0;
        if (ConvertTo(value, VT_R8, &VARIANT::dblVal, raw)) {
            VariantClear(&value);
            value.vt = VT_R8;
            value.dblVal = m_httpTag.formatting.Scale(raw);
        }
    }
    HRESULT hr = S_OK;
    if (!FireCancellable(value,
                         [this](const VARIANT& valueRef, const VARIANT& cancelRef) {
                             FireEvent(kLabelEventRequestUserModification, {valueRef, cancelRef});
                         }) &&
        AskNewValue(value) &&
        !FireCancellable(value, [this](const VARIANT& valueRef, const VARIANT& cancelRef) {
            FireEvent(kLabelEventRequestApplyModification, {valueRef, cancelRef});
        })) {
        try {
            hr = WriteValue(value, false);
        } catch (...) {
            VariantClear(&value);
            throw;
        }
    }
    VariantClear(&value);
    return hr;
}

void CDynLabelCtrl::OnTerminalInfo(const CDynLabelTerminalCommRequest& request)
{
    if (request.m_error != kRequestOk) {
        ShowRequestFailedMessage();
        return;
    }
    m_terminalWord = request.m_channelCount;
    if (!request.IsWritable()) {
        AfxMessageBox(LoadResString(IDS_TERMINAL_NOT_WRITABLE), MB_ICONEXCLAMATION);
        return;
    }
    CString shown = TextOf(m_value);
    shown.Trim();
    CCommEngine& engine = GetCommEngine();
    if (request.IsTextsKind()) {
        const CString onText = request.m_stateText2;
        std::vector<CString> texts = {CString(request.m_stateText1), onText};
        LONG chosen = shown == onText ? 0 : 1;
        CDialogNewValChoice dialog(this, m_writePrompt, &chosen, texts);
        if (RunNewValueDialog(dialog) != IDOK || (chosen != 0 && chosen != 1))
            return;
        // The state is a word of the terminal's, whatever the label's own type.
        if (engine.WriteAbsolute(request.m_digitalRegister, DWORD(chosen), request.m_indirect, kAddressWord,
                                 kFormatDefault))
            MakeReadDue();
        else
            ShowWriteFailedMessage();
        return;
    }
    const std::string held = shown.GetString();
    char* end = nullptr;
    const double read = std::strtod(held.c_str(), &end);
    const float current = end != held.c_str() ? float(read) : 0.0f;
    float chosen = current;
    CDialogNewValFloat dialog(this, m_writePrompt, current, &chosen, request.m_checkRange,
                              float(request.m_rangeMin), float(request.m_rangeMax));
    if (RunNewValueDialog(dialog) != IDOK)
        return;
    CString text;
    if (!TerminalValueText(double(chosen), request.m_decimals, text)) {
        char typed[64];
        std::snprintf(typed, sizeof typed, "%g", double(chosen));
        ShowTerminalDecimalsRefused(typed, request.m_decimals, text);
        return;
    }
    if (!engine.WriteStringAbsolute(request.m_address, text, FALSE, kAddressString, kFormatEngineer, 0)) {
        ShowWriteFailedMessage();
        return;
    }
    MakeReadDue();
}

INT_PTR CDynLabelCtrl::RunNewValueDialog(CDialog& dialog)
{
    PreModalDialog();
    const INT_PTR result = dialog.DoModal();
    PostModalDialog();
    return result;
}

bool CDynLabelCtrl::AskNewValue(VARIANT& value)
{
    const CString title = m_writePrompt;
    if (m_type == kAddressString || m_format == kFormatStringWide || m_type == kAddressTextTag) {
        CString text = TextOf(value);
        CDialogNewValText dialog(this, title, &text, m_checkLength ? int(m_lengthMax) : 0);
        if (RunNewValueDialog(dialog) != IDOK)
            return false;
        VariantClear(&value);
        value.vt = VT_BSTR;
        value.bstrVal = BstrFromUtf8(text.GetString());
        return true;
    }
    if (m_type == kAddressChoice) {
        uint8_t current = 0;
        int32_t count = 0;
        int32_t width = 0;
        char* items = nullptr;
        BOOL read = FALSE;
        {
            CWaitCursor wait;
            read = GetCommEngine().GetListOfChoices(WORD(m_address), &current, &count, &width, &items);
        }
        if (!read) {
            const bool unreadable = ::GetLastError() == kDriverErrorNoChoices;
            if (items)
                PellinDriver().PellinFree(items);
            AfxMessageBox(LoadResString(unreadable ? IDS_CHOICES_UNREADABLE : IDS_CHOICES_FAILED),
                          MB_ICONSTOP);
            return false;
        }
        // It opens on the choice the label shows when its text is one of the list's, else on the
        // one the unit names as current.
        LONG chosen = LONG(current);
        if (value.vt == VT_BSTR) {
            CString held = TextOf(value);
            held.Trim();
            const std::vector<CString> texts = ReadChoiceTexts(items, count, width);
            for (size_t i = 0; i < texts.size() && !held.IsEmpty(); ++i) {
                CString entry = texts[i];
                entry.Trim();
                if (entry == held) {
                    chosen = LONG(i);
                    break;
                }
            }
        }
        CDialogNewValChoice dialog(this, title, &chosen, count, width, items);
        const INT_PTR result = RunNewValueDialog(dialog);
        if (items)
            PellinDriver().PellinFree(items);
        return result == IDOK && SetLong(value, chosen);
    }
    if (m_type == kAddressFloat || (WantsValueText() && m_type != kAddressDigital)) {
        float current = 0;
        ConvertTo(value, VT_R4, &VARIANT::fltVal, current);
        float chosen = current;
        CDialogNewValFloat dialog(this, title, current, &chosen, m_checkRange, float(m_rangeMin),
                                  float(m_rangeMax));
        if (RunNewValueDialog(dialog) != IDOK)
            return false;
        VariantClear(&value);
        value.vt = VT_R4;
        value.fltVal = chosen;
        return true;
    }
    if (m_type == kAddressDigital) {
        VARIANT_BOOL on = VARIANT_FALSE;
        ConvertTo(value, VT_BOOL, &VARIANT::boolVal, on);
        std::vector<CString> texts;
        CString offText;
        CString onText;
        if (m_format == kFormatDefault)
            texts = {"0", "1"};
        else if (m_format == kFormatCustom && SplitDigitalFormat(m_formatString, offText, onText))
            texts = {offText, onText};
        else
            texts = {LoadResString(IDS_OFF_TEXT), LoadResString(IDS_ON_TEXT)};
        // The opposite of the current state is what an operator clicks for.
        LONG chosen = on != VARIANT_FALSE ? 0 : 1;
        CDialogNewValChoice dialog(this, title, &chosen, texts);
        return RunNewValueDialog(dialog) == IDOK && SetLong(value, chosen);
    }
    if (m_format == kFormatTime) {
        LONG minutes = 0;
        ConvertTo(value, VT_I4, &VARIANT::lVal, minutes);
        LONG chosen = minutes;
        CDialogNewValTime dialog(title, minutes, &chosen, m_checkRange, m_rangeMin, m_rangeMax);
        return RunNewValueDialog(dialog) == IDOK && SetLong(value, chosen);
    }
    double minimum = 0;
    double maximum = 0;
    bool isSigned = false;
    NumberDialogLimits(int(m_type), m_checkRange != FALSE, m_rangeMin, m_rangeMax, minimum, maximum,
                       isSigned);
    CDialogNewValNumber dialog(this, title, &value, minimum, maximum, isSigned);
    return RunNewValueDialog(dialog) == IDOK;
}

HRESULT CDynLabelCtrl::WriteValue(const VARIANT& value, bool scripted)
{
    if (!AmbientUserMode())
        return S_OK;
    // Nothing is sent: the operator hears it, a script is told.
    const auto nowhere = [scripted, this] {
        if (scripted)
            throw CDispatchErrorException(CTL_E_DEVICEUNAVAILABLE, LoadResString(IDS_WRITE_NOWHERE));
        PlayExclamation();
        return S_OK;
    };
    if (BindingFault() != kStatusOK)
        return nowhere();
    if (!m_doCommunication || DWORD(m_address) == 0xFFFFFFFF) {
        ShowPutValue(value);
        return S_OK;
    }
    CCommEngine& engine = GetCommEngine();
    if (engine.IsCommunicationOff())
        ThrowNoWriteAccess();
    if (!engine.IsHttpMode()) {
        if (engine.GetCommAccess() == kNoCommAccess)
            ThrowNoWriteAccess();
        const BOOL written = engine.WriteVariant(WORD(m_address), value, m_indirect, int(m_type),
                                                 int(m_format), int(m_lengthMax));
        engine.ReleaseCommAccess();
        if (written)
            MakeReadDue();
        else if (scripted)
            throw CDispatchErrorException(CTL_E_DEVICEIOERROR, WriteFailedText());
        else
            ShowWriteFailedMessage();
        return S_OK;
    }
    // A label bound by address, or by name before a reply named its tag, knows no tag of the
    // unit's: tag id 0 is a register of its own, which nobody chose.
    const DWORD tagId = m_tagId == OVN::kNoTagId ? m_httpTag.id : m_tagId;
    if (tagId == 0 || tagId == OVN::kNoTagId)
        return nowhere();
    VARIANT sent;
    VariantInit(&sent);
    if (m_format == kFormatStringWide) {
        // The first character carries the length the unit keeps; the text is cut to it.
        const int length = m_lengthMax > 0 ? int(m_lengthMax) : 0;
        CString text = TextOf(value);
        std::u16string wide;
        const std::string utf8 = text.GetString();
        BSTR converted = BstrFromUtf8(utf8);
        const UINT units = SysStringLen(converted);
        wide.push_back(char16_t(WORD(m_lengthMax)));
        for (UINT i = 0; i < units && int(i) < length; ++i)
            wide.push_back(char16_t(converted[i]));
        SysFreeString(converted);
        sent.vt = VT_BSTR;
        sent.bstrVal = SysAllocStringLen(reinterpret_cast<const OLECHAR*>(wide.data()), UINT(wide.size()));
    } else if (value.vt == VT_BSTR && m_type != kAddressTextTag) {
        double number = 0;
        if (!ConvertTo(value, VT_R8, &VARIANT::dblVal, number))
            return CTL_E_INVALIDPROPERTYVALUE;
        sent.vt = VT_R8;
        sent.dblVal = number;
    } else {
        VariantCopy(&sent, &value);
    }
    StartValueWriteThread(engine.GetCommPort(), tagId, sent);
    VariantClear(&sent);
    return S_OK;
}
