#include "control/setpointaction.h"

#include "control/basedoc.h"

#include "comm/commdialogs.h"
#include "model/versioninfo.h"

#include "resstring.h"

#include "archive/exceptions.h"
#include "base/trace.h"
#include "ui/winthread.h"
#include "ui/winuser.h"

#include <memory>
#include <vector>

IMPLEMENT_SERIAL(CGMSetPointProperties, CGMActionProperties, 1)

namespace {

// The station and target identifiers stand in the record only in a form document's archive.
CBaseGlimmarDoc* FormDocumentOf(CArchive& ar)
{
    return dynamic_cast<CBaseGlimmarDoc*>(ar.m_pDocument);
}

CBaseGlimmarDoc* DocumentOf(IActionSite* site)
{
    return site != nullptr ? site->GetDocument() : nullptr;
}

} // namespace

CGMSetPointProperties::CGMSetPointProperties()
{
    // Texts as they stand: the message's "%new_value%" is no insert of the message formatter.
    m_setPoint.m_title = MakeResourceString(IDS_SETPOINT_TITLE);
    m_setPoint.m_message = MakeResourceString(IDS_SETPOINT_CONFIRM);
}

void CGMSetPointProperties::Serialize(CArchive& ar)
{
    SSetPoint& s = m_setPoint;
    CVersionInfo version(ar, this, kVersion);
    CBaseGlimmarDoc* document = FormDocumentOf(ar);
    if (ar.IsStoring()) {
        version.WriteTag();
        if (document != nullptr)
            ar << s.m_stationId << s.m_tagId;
        ar << s.m_inputType << s.m_title << s.m_description << s.m_maximum << s.m_minimum << s.m_kept
           << s.m_confirm << s.m_message << s.m_initial << s.m_showInitial << s.m_formula;
        ar << DWORD(s.m_inputs.size());
        for (const CDiscInput& input : s.m_inputs)
            ar << input.m_name << input.m_value;
        return;
    }
    version.ReadTag();
    SSetPoint read;
    read.m_tagName = s.m_tagName;
    if (document != nullptr)
        ar >> read.m_stationId >> read.m_tagId;
    ar >> read.m_inputType >> read.m_title >> read.m_description >> read.m_maximum >> read.m_minimum >>
        read.m_kept >> read.m_confirm >> read.m_message >> read.m_initial >> read.m_showInitial >>
        read.m_formula;
    DWORD count = 0;
    ar >> count;
    // Each input is read before the next is made: a false count ends the record, it sizes
    // nothing; a menu of more inputs than an operator could pick from is refused.
    if (count > kMaxInputs)
        AfxThrowArchiveException(CArchiveException::genericException);
    for (DWORD i = 0; i < count; ++i) {
        CDiscInput input;
        ar >> input.m_name >> input.m_value;
        read.m_inputs.push_back(input);
    }
    s = read;
    if (version.GetVersion() < 1)
        CompileFormula(document);
}

void CGMSetPointProperties::StoreExtras(CArchive& ar)
{
    if (m_setPoint.IsByName())
        ar << m_setPoint.m_tagName;
}

void CGMSetPointProperties::LoadExtras(CArchive& ar)
{
    if (m_setPoint.IsByName())
        ar >> m_setPoint.m_tagName;
}

BOOL CGMSetPointProperties::IsEqual(const CGMActionProperties& other) const
{
    const auto* p = dynamic_cast<const CGMSetPointProperties*>(&other);
    if (p == nullptr)
        return FALSE;
    const SSetPoint &a = m_setPoint, &b = p->m_setPoint;
    if (a.m_stationId != b.m_stationId || a.m_tagId != b.m_tagId || a.m_inputType != b.m_inputType)
        return FALSE;
    if (a.m_inputType == kInputTyped &&
        (a.m_title != b.m_title || a.m_description != b.m_description || a.m_minimum != b.m_minimum ||
         a.m_maximum != b.m_maximum || a.m_kept != b.m_kept || a.m_initial != b.m_initial ||
         a.m_showInitial != b.m_showInitial))
        return FALSE;
    if (a.m_inputType == kInputDiscrete && a.m_inputs != b.m_inputs)
        return FALSE;
    if (a.m_inputType == kInputNone && a.m_formula != b.m_formula)
        return FALSE;
    if ((a.m_confirm != 0) != (b.m_confirm != 0) || (a.m_confirm && a.m_message != b.m_message))
        return FALSE;
    return TRUE;
}

void CGMSetPointProperties::CopyFromSource(const CGMActionProperties& source)
{
    if (const auto* p = dynamic_cast<const CGMSetPointProperties*>(&source))
        m_setPoint = p->m_setPoint;
}

void CGMSetPointProperties::OnSelect()
{
    CBaseGlimmarDoc* document = DocumentOf(GetSite());
    if (document != nullptr && document->m_stations.GetDefaultStation() != nullptr)
        m_setPoint.m_stationId = document->m_stations.GetDefaultStation()->m_id;
}

const CTag* CGMSetPointProperties::FindTarget(CBaseGlimmarDoc* document) const
{
    return document != nullptr ? document->m_tags.GetTag(m_setPoint.m_tagId) : nullptr;
}

BOOL CGMSetPointProperties::IsTextTarget(CBaseGlimmarDoc* document) const
{
    const CTag* tag = FindTarget(document);
    return tag != nullptr && TagTypeCode(*tag) == kTagCodeText;
}

BOOL CGMSetPointProperties::IsFloatTarget(CBaseGlimmarDoc* document) const
{
    const CTag* tag = FindTarget(document);
    return tag != nullptr && TagTypeCode(*tag) != kTagCodeText &&
           (TagTypeCode(*tag) == kTagCodeFloat || document->m_type == 1);
}

void CGMSetPointProperties::CompileFormula(CBaseGlimmarDoc* document)
{
    if (document == nullptr || IsTextTarget(document))
        return;
    m_setPoint.m_formula = ::CompileFormula(m_setPoint.m_formula, document->m_tags);
}

std::vector<DWORD> CGMSetPointProperties::ResolveFormulaTags(CBaseGlimmarDoc* document) const
{
    if (document == nullptr)
        return {};
    return ::ResolveFormulaTags(m_setPoint, document->m_tags);
}

BOOL CGMSetPointProperties::AskValue(CBaseGlimmarDoc* document, double& value, float& single, CString& text)
{
    CDialogTagValue dialog(m_setPoint.m_title, m_setPoint.m_minimum, m_setPoint.m_maximum,
                           m_setPoint.m_initial, m_setPoint.m_showInitial, m_setPoint.m_description,
                           IsTextTarget(document) ? 1 : 0);
    if (!IsFloatTarget(document)) {
        // A fraction would be truncated on its way to a whole target: the operator is asked
        // again instead. A target by name is written as a long.
        double low = 0, high = 0;
        const CTag* tag = FindTarget(document);
        DriverTypeRange(tag != nullptr ? DriverTypeOfTag(*tag) : 2, low, high);
        dialog.SetNumberType(true, low, high);
    }
    if (dialog.DoModal() != IDOK || !dialog.Validated())
        return FALSE;
    value = dialog.m_value;
    single = dialog.m_single;
    text = dialog.m_textValue;
    return TRUE;
}

BOOL CGMSetPointProperties::TrackDiscInputMenu(HWND window, int x, int y, LONG& value, const RECT* exclude)
{
    // The values as the menu shows them: the menu's loop lets the form change what it likes.
    const std::vector<CDiscInput> inputs = m_setPoint.m_inputs;
    if (inputs.empty())
        return FALSE;
    HMENU menu = CreatePopupMenu();
    if (menu == nullptr)
        return FALSE;
    for (size_t i = 0; i < inputs.size(); ++i)
        AppendMenuA(menu, MF_STRING, UINT_PTR(i + 1), inputs[i].m_name);
    POINT at{x, y};
    ClientToScreen(window, &at);
    RECT screenExclude{};
    if (exclude != nullptr) {
        screenExclude = *exclude;
        ClientToScreen(window, reinterpret_cast<POINT*>(&screenExclude.left));
        ClientToScreen(window, reinterpret_cast<POINT*>(&screenExclude.right));
    }
    const int chosen = int(TrackPopupMenu(menu, TPM_RETURNCMD | TPM_LEFTALIGN | TPM_LEFTBUTTON, at.x, at.y, 0,
                                          window, exclude != nullptr ? &screenExclude : nullptr));
    DestroyMenu(menu);
    if (chosen < 1 || size_t(chosen) > inputs.size())
        return FALSE;
    value = inputs[size_t(chosen - 1)].m_value;
    return TRUE;
}

BOOL CGMSetPointProperties::Execute(int x, int y, UINT)
{
    IActionSite* site = GetSite();
    CBaseGlimmarDoc* document = DocumentOf(site);
    if (site == nullptr || document == nullptr)
        return FALSE;
    const SSetPoint& s = m_setPoint;
    const CTag* tag = nullptr;
    if (!s.IsByName()) {
        tag = FindTarget(document);
        if (tag == nullptr || tag->m_unavailable) {
            CString insert;
            if (tag != nullptr && !tag->m_name.IsEmpty())
                insert = ": " + tag->m_name;
            else if (tag != nullptr)
                insert.Format(": %lX", static_cast<unsigned long>(tag->m_address));
            AfxMessageBox(FormatResourceString(IDS_SETPOINT_NO_TAG, insert), MB_OK);
            return FALSE;
        }
    }
    // The write is asked with this click: its target, the stations and tags it is computed from
    // and the worker's connection are taken now. The input comes through a menu or a dialog whose
    // loop runs the form's timers and the worker's completions: what they change meanwhile (a
    // station's address, the connection, these properties) does not redirect it, and nothing of
    // the form is touched after the answer but the window it goes to.
    const HWND window = site->GetViewWindow();
    const bool floatTarget = IsFloatTarget(document);
    const bool textTarget = IsTextTarget(document);
    const bool discreteFloat =
        document->m_type == 1 || (tag != nullptr && TagTypeCode(*tag) == kTagCodeFloat);
    auto message =
        std::make_unique<CMsgPrepareSetPoint>(window, s, document->m_stations, document->m_tags, LONG(0));
    message->m_connection = site->GetAskedConnection();
    // The operator's answer is sent once, to the view's document, while its window stands; a
    // window closed meanwhile takes the write with it.
    auto post = [site, window, &message] {
        if (window != nullptr && !::IsWindow(window)) {
            Trace("viewer", "a set point's window went while the operator was asked: nothing is written");
            return;
        }
        site->PostMsg(message.release());
    };
    switch (s.m_inputType) {
    case kInputDiscrete: {
        LONG picked = 0;
        if (!TrackDiscInputMenu(window, x, y, picked, nullptr))
            return TRUE;
        if (discreteFloat)
            message->SetInput(float(picked));
        else
            message->SetInput(picked);
        post();
        break;
    }
    case kInputTyped: {
        double value = 0;
        float single = 0;
        CString text;
        if (!AskValue(document, value, single, text))
            return TRUE;
        if (floatTarget)
            message->SetInput(single);
        else if (textTarget)
            message->SetInput(text);
        else
            message->SetInput(LONG(value)); // whole, in range
        post();
        break;
    }
    default:
        if (floatTarget)
            message->SetInput(0.0f);
        else if (textTarget)
            message->SetInput(s.m_formula);
        post();
        break;
    }
    return TRUE;
}
