// The label's writes: a script's or container's Value, and the operator's new value asked for in
// the dialog that suits the tag, both checked against the engine's access level.
#include "value/cancelevent.h"
#include "value/dynlabelctrl.h"
#include "value/labelrequests.h"
#include "value/newvaluedlg.h"
#include "value/tagwrite.h"
#include "value/terminalvalue.h"
#include "value/writelevel.h"

#include "framework/driverbinding.h"
#include "framework/engine.h"
#include "framework/modulehelpers.h"
#include "framework/scopeguard.h"
#include "framework/waithold.h"
#include "operatornumber.h"
#include "windowhelpers.h"

#include "base/lasterror.h"
#include "base/modalobserver.h"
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
    IDS_WRITE_NOWHERE = 371,
};
constexpr DWORD kDriverErrorNoChoices = 0x10000002;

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

// The label reads and writes the same tag as when the operator was asked (the tag's HTTP
// identifier may have been named by a reply meanwhile: that is the same tag).
bool SameBinding(const STagWriteTarget& a, const STagWriteTarget& b)
{
    return a.address == b.address && a.indirect == b.indirect && a.type == b.type && a.format == b.format &&
           a.length == b.length;
}

} // namespace

bool CDynLabelCtrl::WriteLevelRefused() const
{
    return m_writeLevel != 0 && !GetCommEngine().ReachesAccessLevel(m_writeLevel);
}

HRESULT CDynLabelCtrl::SetValueProperty(VARIANT value)
{
    if (!AmbientUserMode())
        return S_OK;
    if (WriteLevelRefused())
        ThrowWriteLevelRefused(m_writeLevel);
    return WriteValue(value, EWriteAsker::Script);
}

HRESULT CDynLabelCtrl::AskUserModification(EWriteAsker asker)
{
    // No dialog over a container whose user interface is dead.
    if (!IsLiveUserMode())
        return S_OK;
    // Refused before any dialog opens: nothing the operator answered would go anywhere.
    if (WriteRefused(*this, m_writeLevel, asker))
        return S_OK;
    // A binding the label cannot read names no register anybody chose; nor does a pointer that
    // last led past the end (the value of no register is shown to answer).
    if (BindingFault() != kStatusOK || (m_indirect && m_status == kStatusBadAddress)) {
        PlayExclamation();
        return S_OK;
    }
    CCommEngine& engine = GetCommEngine();
    // The unit's terminal information decides how an engineer-format value is written: the write
    // goes on in the request's result, whose dialog or box opens from a step of its own, outside
    // whatever asked. So the asker's charge goes with it, and a script's entry counts the dialog
    // among its form's boxes when it opens; and while one is asked, the operator answers that one.
    if (m_format == kFormatEngineer && !engine.IsHttpMode()) {
        if (m_terminalAsked)
            return S_OK;
        m_terminalAsker = TakeModalLoopToken();
        m_terminalTarget = WriteTarget();
        // The unit's count of terminals holds for the connection it was given over: over another
        // the unit is asked again.
        const LONG count = StillConnectedAs(m_terminalWordOver) ? m_terminalWord : -1;
        engine.m_requestQueue.Add(new CDynLabelTerminalCommRequest(m_hWnd, WORD(m_address), count, m_indirect,
                                                                   m_checkRange, m_rangeMin, m_rangeMax));
        m_terminalAsked = true;
        return S_OK;
    }

    VARIANT value;
    VariantInit(&value);
    VariantCopy(&value, &m_value);
    // The raw value the scaled one shown was made of, kept for a bare OK. A factor of 0 shows
    // every value alike: its dialog opens on the raw value, which nothing scaled could name.
    VARIANT raw;
    VariantInit(&raw);
    std::optional<SScaledValue> scaled;
    double unscalable = 0;
    if (WantsValueText() && m_type != kAddressDigital && m_httpTag.formatting.m_scaling &&
        m_httpTag.formatting.Unscale(0, unscalable)) {
        double number = 0;
        if (ConvertTo(value, VT_R8, &VARIANT::dblVal, number)) {
            VariantCopy(&raw, &m_value);
            VariantClear(&value);
            value.vt = VT_R8;
            value.dblVal = m_httpTag.formatting.Scale(number);
            scaled = SScaledValue{value.dblVal, &raw};
        }
    }
    // The events' handlers, the unit's list and the dialog run other entries meanwhile (a timer's
    // script may bind the label anew, move the engine to another unit or close the page): the value
    // goes only to the tag the operator was asked for, a Choice's entry over the connection its
    // list came over, and nothing follows once the window went.
    const STagWriteTarget asked = WriteTarget();
    const std::optional<SConnectionMark> askedOver = OperatorAskedOver();
    // A Choice's entry is a position in the list of the unit that gave it.
    std::optional<SConnectionMark> learnedOver;
    std::optional<double> ranged;
    CWaitHold hold(*this);
    HRESULT hr = S_OK;
    if (!FireCancellable(value,
                         [this](const VARIANT& valueRef, const VARIANT& cancelRef) {
                             FireEvent(kLabelEventRequestUserModification, {valueRef, cancelRef});
                         }) &&
        !hold.WindowGone() && AskNewValue(value, learnedOver, ranged, scaled) && !hold.WindowGone() &&
        !FireCancellable(value,
                         [this](const VARIANT& valueRef, const VARIANT& cancelRef) {
                             FireEvent(kLabelEventRequestApplyModification, {valueRef, cancelRef});
                         }) &&
        !hold.WindowGone()) {
        try {
            // A page may have narrowed the range while the operator answered: the one it has now
            // judges his answer.
            if (!SameBinding(WriteTarget(), asked))
                AfxMessageBox(LoadResString(IDS_WAIT_TARGET_GONE), MB_OK | MB_ICONEXCLAMATION);
            else if (!ranged || AnswerInLabelRange(*ranged))
                hr = WriteValue(value, EWriteAsker::Operator, learnedOver ? learnedOver : askedOver);
        } catch (...) {
            VariantClear(&value);
            VariantClear(&raw);
            throw;
        }
    }
    VariantClear(&value);
    VariantClear(&raw);
    return hr;
}

void CDynLabelCtrl::OnTerminalInfo(const SLabelTerminalAnswer& answer)
{
    CModalLoopTokenScope charged(std::exchange(m_terminalAsker, CModalLoopToken()));
    // Its boxes and dialog serve every message: the page may let the label go or close, a script
    // bind it anew or move the engine to another unit. The label stays until the step ends; the
    // value goes to the register the unit described for the binding asked about, over the
    // connection it described it over, or nowhere.
    CWaitHold hold(*this);
    CDismissibleGuard answered(m_terminalAsked, [](bool& asked) { asked = false; });
    const STagWriteTarget asked = m_terminalTarget;
    // Bound anew before the unit answered: its answer is of another register's terminal.
    if (!SameBinding(WriteTarget(), asked)) {
        AfxMessageBox(LoadResString(IDS_WAIT_TARGET_GONE), MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    // An indirect binding whose pointer names no terminal has none to take a value.
    if (answer.pointsPastTerminals) {
        AfxMessageBox(LoadResString(IDS_TERMINAL_NOT_WRITABLE), MB_ICONEXCLAMATION);
        return;
    }
    if (answer.error != kRequestOk) {
        ShowRequestFailedMessage();
        return;
    }
    m_terminalWord = answer.terminalCount;
    m_terminalWordOver = answer.readOver;
    if (!answer.writable) {
        AfxMessageBox(LoadResString(IDS_TERMINAL_NOT_WRITABLE), MB_ICONEXCLAMATION);
        return;
    }
    CString shown = TextOf(m_value);
    shown.Trim();
    // After the dialog: nothing once the window went; refused when the label was bound anew.
    const auto stillAsked = [&]() {
        if (hold.WindowGone())
            return false;
        if (SameBinding(WriteTarget(), asked))
            return true;
        AfxMessageBox(LoadResString(IDS_WAIT_TARGET_GONE), MB_OK | MB_ICONEXCLAMATION);
        return false;
    };
    STagWriteTarget target = asked;
    target.learnedOver = answer.readOver;
    if (answer.textsKind) {
        const CString onText = answer.onText;
        std::vector<CString> texts = {answer.offText, onText};
        LONG chosen = shown == onText ? 0 : 1;
        CDialogNewValChoice dialog(this, m_writePrompt, &chosen, texts);
        if (RunNewValueDialog(dialog) != IDOK || (chosen != 0 && chosen != 1) || !stillAsked())
            return;
        // The state is a word of the terminal's, whatever the label's own type: word C names the
        // register itself, no pointer to it.
        target.address = answer.digitalRegister;
        target.indirect = FALSE;
        target.type = kAddressWord;
        target.format = kFormatDefault;
        VARIANT state;
        VariantInit(&state);
        state.vt = VT_I4;
        state.lVal = chosen;
        if (WriteToTag(*this, target, state, EWriteAsker::Operator) && !hold.WindowGone())
            MakeReadDue();
        return;
    }
    // The label's value as the number it holds, not its text read back in the C library's
    // locale: under a locale of decimal commas 12.5 was proposed, and a bare OK written, as 12.
    double current = 0;
    ConvertTo(m_value, VT_R8, &VARIANT::dblVal, current);
    double chosen = current;
    CDialogNewValFloat dialog(this, m_writePrompt, current, &chosen, answer.checkRange, double(answer.rangeMin),
                              double(answer.rangeMax), kAddressFloat);
    if (RunNewValueDialog(dialog) != IDOK || !stillAsked() || !AnswerInLabelRange(chosen))
        return;
    // The terminal described, where an indirect binding's pointer led when the write began.
    target.address = answer.address;
    target.indirect = FALSE;
    if (WriteTerminalText(*this, target, answer.decimals, dialog.TypedText(), EWriteAsker::Operator) &&
        !hold.WindowGone())
        MakeReadDue();
}

INT_PTR CDynLabelCtrl::RunNewValueDialog(CNewValueDialog& dialog)
{
    PreModalDialog();
    const INT_PTR result = dialog.DoModal();
    PostModalDialog();
    // Ended IDOK without its OK's check, the dialog holds the value it opened on, which nobody
    // typed or chose: nothing is written.
    if (result == IDOK && !dialog.Validated()) {
        Trace("pellinx", "the new-value dialog ended without its OK: nothing written");
        return IDCANCEL;
    }
    return result;
}

bool CDynLabelCtrl::AnswerInLabelRange(double value) const
{
    return AnswerInRange(value, m_checkRange != FALSE, double(m_rangeMin), double(m_rangeMax));
}

bool CDynLabelCtrl::AskNewValue(VARIANT& value, std::optional<SConnectionMark>& learnedOver,
                                std::optional<double>& ranged, const std::optional<SScaledValue>& scaled)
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
        SConnectionMark over;
        {
            CWaitCursor wait;
            read = ReadListOfChoices(WORD(m_address), &current, &count, &width, &items, over);
        }
        // The list came through the writer's wait: a page closed meanwhile shows nothing more.
        if (!m_hWnd || !::IsWindow(m_hWnd)) {
            if (items)
                PellinDriver().PellinFree(items);
            return false;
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
        learnedOver = over;
        return result == IDOK && SetLong(value, chosen);
    }
    if (m_type == kAddressFloat || (WantsValueText() && m_type != kAddressDigital)) {
        // A value text's label of another type shows its number here too, but what is typed is a
        // number of the tag's own type, refused as any writer's would be when the type does not
        // hold it: never rounded to a float on the way.
        double current = 0;
        ConvertTo(value, VT_R8, &VARIANT::dblVal, current);
        double chosen = current;
        // A scaled tag's entry is a number in the units shown, read as the raw value of the tag's
        // type it names; the range judges it in the units shown. The scaling it opened with reads
        // it, whatever a script binds meanwhile.
        const CTagValueFormatting scaling = m_httpTag.formatting;
        CDialogNewValFloat dialog(this, title, current, &chosen, m_checkRange, double(m_rangeMin),
                                  double(m_rangeMax), int(m_type), scaled ? &scaling : nullptr);
        if (RunNewValueDialog(dialog) != IDOK)
            return false;
        ranged = chosen;
        if (scaled && current == scaled->shown) {
            // Left as it opened on the scaled value, the entry writes back the bits the tag holds.
            CString typed = dialog.TypedText();
            typed.Trim();
            if (typed == NewValueEntryText(current, kAddressDWord)) {
                VariantClear(&value);
                VariantCopy(&value, const_cast<VARIANT*>(scaled->raw));
                return true;
            }
        }
        if (scaled)
            chosen = dialog.RawValue();
        VariantClear(&value);
        if (m_type == kAddressFloat) {
            value.vt = VT_R4;
            value.fltVal = float(chosen); // the float the entry read as: exact
        } else {
            value.vt = VT_R8;
            value.dblVal = chosen;
        }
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
        CString why;
        if (!NewTimeOfValue(value, minutes, why)) {
            AfxMessageBox(why, MB_OK | MB_ICONEXCLAMATION);
            return false;
        }
        LONG chosen = minutes;
        CDialogNewValTime dialog(title, minutes, &chosen, m_checkRange, m_rangeMin, m_rangeMax);
        if (RunNewValueDialog(dialog) != IDOK)
            return false;
        ranged = double(chosen);
        return SetLong(value, chosen);
    }
    double minimum = 0;
    double maximum = 0;
    bool isSigned = false;
    NumberDialogLimits(int(m_type), m_checkRange != FALSE, m_rangeMin, m_rangeMax, minimum, maximum,
                       isSigned);
    CDialogNewValNumber dialog(this, title, &value, minimum, maximum, isSigned);
    if (RunNewValueDialog(dialog) != IDOK)
        return false;
    double number = 0;
    if (ConvertTo(value, VT_R8, &VARIANT::dblVal, number))
        ranged = number;
    return true;
}

STagWriteTarget CDynLabelCtrl::WriteTarget() const
{
    STagWriteTarget target;
    target.address = WORD(m_address);
    target.indirect = m_indirect;
    target.type = int(m_type);
    target.format = int(m_format);
    target.length = int(m_lengthMax);
    target.writeLevel = m_writeLevel;
    // A label bound by address, or by name before a reply named its tag, knows no tag of the
    // unit's: tag id 0 is a register of its own, which nobody chose.
    target.httpTagId = m_tagId == OVN::kNoTagId ? m_httpTag.id : m_tagId;
    target.nowhereText = IDS_WRITE_NOWHERE;
    return target;
}

HRESULT CDynLabelCtrl::WriteValue(const VARIANT& value, EWriteAsker asker,
                                  const std::optional<SConnectionMark>& learnedOver)
{
    if (!AmbientUserMode())
        return S_OK;
    if (BindingFault() != kStatusOK) {
        // Nothing is sent: the operator hears it, a script is told.
        if (asker == EWriteAsker::Script)
            throw CDispatchErrorException(CTL_E_DEVICEUNAVAILABLE, LoadResString(IDS_WRITE_NOWHERE));
        PlayExclamation();
        return S_OK;
    }
    if (!m_doCommunication || DWORD(m_address) == 0xFFFFFFFF) {
        ShowPutValue(value);
        return S_OK;
    }
    // In HTTP mode the next cycle brings the value back; through the port a read is due.
    STagWriteTarget target = WriteTarget();
    target.learnedOver = learnedOver;
    if (WriteToTag(*this, target, value, asker) && !GetCommEngine().IsHttpMode())
        MakeReadDue();
    return S_OK;
}
