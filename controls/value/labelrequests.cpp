#include "value/labelrequests.h"

#include "value/dynlabelctrl.h"

#include "com/bstr.h"
#include "com/variant.h"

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
    texts.m_valueText = m_valueText;
    label->DeliverRaw(m_rawValue, &texts);
}
