#include "value/labelrequests.h"

#include "value/dynlabelctrl.h"

#include "framework/controlstep.h"
#include "framework/driverbinding.h"
#include "framework/engine.h"

#include "com/bstr.h"
#include "com/variant.h"

#include <cstring>

namespace {

// The label that takes the result, or null when there is none or the request failed (the label
// then shows no value).
CDynLabelCtrl* ResultLabel(CCommRequest& request)
{
    auto* label = dynamic_cast<CDynLabelCtrl*>(request.m_ownerControl);
    if (label && request.m_error != kRequestOk) {
        label->ShowNoValue();
        return nullptr;
    }
    return label;
}

} // namespace

void CDynLabelReadRequest::OnResult()
{
    if (auto* label = dynamic_cast<CDynLabelCtrl*>(m_ownerControl); label && m_pointsNowhere) {
        label->ShowPointsNowhere();
        return;
    }
    CDynLabelCtrl* label = ResultLabel(*this);
    if (!label)
        return;
    VARIANT text;
    VariantInit(&text);
    text.vt = VT_BSTR;
    text.bstrVal = BstrFromUtf8(m_text.Str());
    label->DeliverVariant(text, nullptr);
    VariantClear(&text);
}

void CReadPresentationParamsDynLabel::OnResult()
{
    CDynLabelCtrl* label = ResultLabel(*this);
    if (!label)
        return;
    PresentationTexts texts;
    texts.m_unit = m_shortText;
    texts.m_description = m_longText;
    texts.m_valueText = ShownValueText();
    label->DeliverRaw(m_rawValue, &texts);
}

CDynLabelTerminalCommRequest::CDynLabelTerminalCommRequest(HWND owner, WORD address, LONG terminalWord,
                                                           BOOL indirect, BOOL checkRange, LONG rangeMin,
                                                           LONG rangeMax)
    : CCommRequestTerminalInfo(owner, address, kReadMask, terminalWord, 0), m_address(address),
      m_indirect(indirect), m_checkRange(checkRange), m_rangeMin(rangeMin), m_rangeMax(rangeMax)
{
}

void CDynLabelTerminalCommRequest::Execute()
{
    // What the unit says of its terminal (its count, its state word, its decimals) is the unit's
    // on this station over this connection: a write built from it goes there or nowhere, and a
    // description whose reads a change of station or connection split is no unit's.
    m_engine->MarkConnection(m_readOver);
    ReadDescription();
    if (m_error == kRequestOk && m_engine->CheckMark(m_readOver) != 0)
        m_error = kRequestCommError;
}

void CDynLabelTerminalCommRequest::ReadDescription()
{
    const SPellinDriver& driver = PellinDriver();
    const BYTE slave = m_unitStation;
    // An indirect binding's terminal is the one its pointer names as the write begins: described,
    // and written, there. The pointer itself is no terminal of the binding's, and a pointer past
    // the last terminal names none (the base refuses it, nothing written).
    m_terminal = m_address;
    if (m_indirect) {
        int32_t pointer = 0;
        if (driver.PellinReadAbsolute(m_handle, slave, 1, m_address, 1, &pointer, 0) != 1) {
            SetStatusFromLastError();
            return;
        }
        m_terminal = WORD(pointer);
        m_channel = int(m_terminal);
        m_pointsPastTerminals = !InsideTerminals();
    }
    CCommRequestTerminalInfo::Execute();
    if (m_error != kRequestOk || !m_present)
        return;
    if (IsTextsKind()) {
        if (ReadStateRegister())
            m_digitalRegister = WORD(m_wordC);
        return;
    }
    // Without its decimals the value would be written rounded to a whole number: a failed read
    // fails the request rather than writing a value nobody chose.
    PellinPresentationParams record;
    memset(&record, 0, sizeof(record));
    record.size = sizeof(record);
    constexpr uint32_t kParameterDecimals = 1u << 5;
    if (!driver.PellinReadPresentationParams(m_handle, slave, m_terminal, 1, kParameterDecimals, &record, 0)) {
        SetStatusFromLastError();
        return;
    }
    m_decimals = record.decimals;
    VariantClear(reinterpret_cast<VARIANT*>(&record.value));
    VariantClear(reinterpret_cast<VARIANT*>(&record.lowLimit));
    VariantClear(reinterpret_cast<VARIANT*>(&record.highLimit));
}

void CDynLabelTerminalCommRequest::OnResult()
{
    auto* label = dynamic_cast<CDynLabelCtrl*>(m_ownerControl);
    if (!label)
        return;
    SLabelTerminalAnswer answer;
    answer.error = m_error;
    answer.terminalCount = m_channelCount;
    answer.writable = IsWritable();
    answer.textsKind = IsTextsKind() != FALSE;
    answer.offText = CString(m_stateText1);
    answer.onText = CString(m_stateText2);
    answer.digitalRegister = m_digitalRegister;
    answer.decimals = m_decimals;
    answer.address = m_terminal;
    answer.pointsPastTerminals = m_pointsPastTerminals;
    answer.checkRange = m_checkRange;
    answer.rangeMin = m_rangeMin;
    answer.rangeMax = m_rangeMax;
    answer.readOver = m_readOver;
    // The engine waits in its send until this returns: the operator is asked after it.
    if (!PostControlStep<CDynLabelCtrl>(label->GetSafeHwnd(),
                                        [answer](CDynLabelCtrl& shown) { shown.OnTerminalInfo(answer); }))
        label->ForgetTerminalAsk();
}
