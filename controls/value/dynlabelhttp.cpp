// The label in the engine's HTTP cycle: what it asks of the unit's web server, and how the
// merged reply's description and value of its tag reach the screen.
#include "value/dynlabelctrl.h"
#include "value/valueconvert.h"

#include "framework/httpcycle.h"
#include "framework/modulehelpers.h"

#include "com/quorixdata.h"
#include "timetext.h"

#include "base/textconv.h"
#include "com/bstr.h"

#include <algorithm>
#include <string>

namespace {

// The most characters a wide string is assembled from, whatever its length maximum says.
constexpr LONG kMaxWideStringRegisters = 4096;

// The text of a wide string: one character per register (its low byte), from the first
// register on, up to a 0, a register the reply lacks, or the length maximum.
CString AssembleWideString(const OVN::TagValueSet& values, DWORD station, WORD first, LONG lengthMax)
{
    const LONG limit = std::clamp<LONG>(lengthMax, 0, kMaxWideStringRegisters);
    // A unit that answers the text itself under the tag's id: the same limit and end.
    const auto text = values.find((station << 16) | first);
    if (text != values.end() && text->second.value.Type() == VT_BSTR) {
        std::u16string chars = Utf8ToUtf16(text->second.value.GetText().Str());
        chars = chars.substr(0, std::min<size_t>(chars.find(u'\0'), size_t(limit)));
        return CString(Utf16ToUtf8(chars).c_str());
    }
    std::string bytes;
    for (LONG i = 0; i < limit && DWORD(first) + DWORD(i) <= 0xFFFF; ++i) {
        const auto found = values.find((station << 16) | (DWORD(first) + DWORD(i)));
        if (found == values.end())
            break;
        VARIANT code;
        VariantInit(&code);
        if (FAILED(VariantChangeType(&code, &found->second.value.Get(), 0, VT_I4)))
            break;
        const char c = char(code.lVal & 0xFF);
        if (c == 0)
            break;
        bytes.push_back(c);
    }
    return CString(CodePageToUtf8(bytes, CP_OEMCP).c_str());
}

} // namespace

void CDynLabelCtrl::OnHttpValue(WPARAM context, LPARAM record)
{
    auto& cycle = *reinterpret_cast<CHttpCycleContext*>(context);
    auto& request = *reinterpret_cast<OVN::COrvaneCommRequest*>(record);
    if (!cycle.m_demandSamplingDone) {
        cycle.m_demandSamplingDone = 1;
        if (IsCreatedByViewer() && ReadDemandSampling(GetClientSite()))
            request.m_demandSampling = 1;
    }
    if (!TakesPartInCycle() || m_tagId == 0)
        return;
    Consume(m_readPending);
    const WORD length = WORD(std::clamp<LONG>(m_lengthMax, 0, 0xFFFF));
    if (m_tagId == OVN::kNoTagId) {
        m_httpStation = cycle.m_station;
        const CString key = m_httpStation + "." + m_tagName;
        if (m_format == kFormatStringWide)
            request.m_nameKeys.insert(OVN::NameKey{key, length, 1, 0});
        else
            request.m_tagNames.insert(key);
        return;
    }
    if (m_format == kFormatStringWide)
        request.m_addressKeys.insert(OVN::AddressKey{m_tagId, length, 1, 0});
    else
        request.m_tagIds.insert(m_tagId);
}

void CDynLabelCtrl::OnHttpValues(WPARAM, LPARAM record)
{
    if (m_tagId == 0 || m_readPending.load() == 1)
        return;
    const auto& reply = *reinterpret_cast<const OVN::CSorvikCommResponse*>(record);
    const bool byName = m_tagId == OVN::kNoTagId;
    const CString key = m_httpStation + "." + m_tagName;
    const OVN::TagDescription* description = nullptr;
    if (!byName) {
        const auto found = reply.m_descriptions.find(m_tagId);
        if (found != reply.m_descriptions.end())
            description = &found->second;
    } else {
        for (const auto& [id, candidate] : reply.m_descriptions) {
            if (candidate.name.CompareNoCase(key) == 0) {
                description = &candidate;
                break;
            }
        }
    }
    if (description) {
        m_httpTag = *description;
        if (!m_httpTag.isRegister) {
            if (m_httpTag.formatting.m_falseText.IsEmpty())
                m_httpTag.formatting.m_falseText = "0";
            if (m_httpTag.formatting.m_trueText.IsEmpty())
                m_httpTag.formatting.m_trueText = "1";
        }
    } else {
        m_httpTag.id = OVN::kNoTagId;
    }

    // The refresh word is consumed by the delivery, which then shows the value even if equal;
    // without a refresh or a bad status only a polling label takes the reply.
    const bool refresh = m_refreshDue.load() == 1;
    if (!refresh && m_status == kStatusOK && !m_doPolling)
        return;

    if (m_format == kFormatStringWide) {
        if (m_httpTag.id == OVN::kNoTagId || m_httpTag.address == 0xFFFF)
            return;
        const CString text =
            AssembleWideString(reply.m_values, m_httpTag.id >> 16, m_httpTag.address, m_lengthMax);
        VARIANT value;
        VariantInit(&value);
        value.vt = VT_BSTR;
        value.bstrVal = BstrFromUtf8(text.Str());
        DeliverVariant(value, nullptr);
        VariantClear(&value);
        return;
    }

    const DWORD valueId = byName ? m_httpTag.id : m_tagId;
    const auto found = reply.m_values.find(valueId);
    if (valueId == OVN::kNoTagId || found == reply.m_values.end())
        return;
    const OVN::TagValueRecord& tagValue = found->second;
    m_toolTipText = FormatValueTime(tagValue.time);
    if (tagValue.stale)
        m_toolTipText += " " + LoadResString(IDS_DYNLABEL_FORCED);
    if (m_toolTip.m_hWnd)
        m_toolTip.UpdateTipText(m_toolTipText, this);
    if (tagValue.stale) {
        // The unit has no current value: the last one is not shown as if it were.
        ShowNoValue();
        return;
    }

    PresentationTexts texts;
    texts.m_unit = m_httpTag.shortText;
    texts.m_description = m_httpTag.longText;
    const VARIANT& raw = tagValue.value.Get();
    if (WantsValueText()) {
        const bool boolean = raw.vt == VT_BOOL;
        if (m_type == kAddressDigital || (boolean && m_type == kAddressBoolOrText)) {
            VARIANT flag;
            VariantInit(&flag);
            const bool on =
                SUCCEEDED(VariantChangeType(&flag, &raw, 0, VT_BOOL)) && flag.boolVal != VARIANT_FALSE;
            texts.m_valueText = on ? m_httpTag.formatting.m_trueText : m_httpTag.formatting.m_falseText;
        } else if (raw.vt == VT_BSTR) {
            texts.m_valueText = CString(Utf8FromBstr(raw.bstrVal).c_str());
        } else {
            VARIANT number;
            VariantInit(&number);
            if (SUCCEEDED(VariantChangeType(&number, &raw, 0, VT_R8))) {
                texts.m_valueText = m_httpTag.formatting.ScaledText(number.dblVal, m_type == kAddressFloat);
            }
        }
    }
    DeliverVariant(raw, &texts);
}
