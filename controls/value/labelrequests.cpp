#include "value/labelrequests.h"

#include "value/dynlabelctrl.h"

#include "com/bstr.h"
#include "com/variant.h"

namespace {

CDynLabelCtrl* OwnerLabel(CCommRequest& request)
{
    return dynamic_cast<CDynLabelCtrl*>(request.m_ownerControl);
}

} // namespace

void CDynLabelReadRequest::OnResult()
{
    CDynLabelCtrl* label = OwnerLabel(*this);
    if (!label)
        return;
    if (m_error != kRequestOk) {
        label->ShowNoValue();
        return;
    }
    VARIANT text;
    VariantInit(&text);
    text.vt = VT_BSTR;
    text.bstrVal = BstrFromUtf8(m_text.Str());
    label->DeliverVariant(text, nullptr);
    VariantClear(&text);
}

void CReadPresentationParamsDynLabel::OnResult()
{
    CDynLabelCtrl* label = OwnerLabel(*this);
    if (!label)
        return;
    if (m_error != kRequestOk) {
        label->ShowNoValue();
        return;
    }
    PresentationTexts texts;
    texts.m_unit = m_shortText;
    texts.m_description = m_longText;
    texts.m_valueText = m_valueText;
    label->DeliverRaw(m_rawValue, &texts);
}
