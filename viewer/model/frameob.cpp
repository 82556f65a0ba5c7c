// CHyperFrameOb: data, record, copies, local lists and automation of the frame.
#include "model/frameob.h"

#include "model/services/runtime.h"
#include "model/services/runview.h"
#include "model/versioninfo.h"

#include "resstring.h"

#include <array>

// The class schema stays 0; the record's own version travels in the tag that SerializeBody writes
// through CVersionInfo.
IMPLEMENT_SERIAL(CHyperFrameOb, CHyperBaseOb, 0)

CHyperFrameOb::CHyperFrameOb() : m_title(MakeResourceString(IDS_FRAME_DEFAULT_TITLE)) {}

CHyperFrameOb::~CHyperFrameOb() = default;

// ---- Record

void CHyperFrameOb::Serialize(CArchive& ar)
{
    // Serialize only forwards, so an override of SerializeBody changes the record wherever the
    // frame is stored.
    SerializeBody(ar);
}

void CHyperFrameOb::SerializeBody(CArchive& ar)
{
    CVersionInfo version(ar, this, kVersion);
    if (ar.IsStoring()) {
        version.WriteTag();
        // The size is cut to 16 bits: a width of 70000 is stored as 4464, and -1 is stored as
        // 65535 and reads back as 65535.
        ar << m_title << WORD(m_width) << WORD(m_height) << DWORD(m_minimizeBox) << DWORD(m_maximizeBox)
           << DWORD(m_borderStyle);
        m_localLists.Serialize(ar);
        ar << DWORD(m_contextHelp);
        return;
    }

    // Each style is read as a DWORD and taken bit for bit as a LONG, so a value such as
    // ~kContextHelp comes back unchanged.
    auto readDword = [&ar](LONG& value) {
        DWORD read = 0;
        ar >> read;
        value = LONG(read);
    };
    const BOOL tagged = version.ReadTag();
    const int v = version.GetVersion();
    WORD width = 0, height = 0;
    ar >> m_title >> width >> height;
    m_width = width;
    m_height = height;
    readDword(m_minimizeBox);
    readDword(m_maximizeBox);
    readDword(m_borderStyle);
    LONG commandId = 0;
    // The version number only matters for tagged records; an untagged one takes its optional parts
    // from the markers instead.
    if (tagged) {
        m_localLists.Serialize(ar);
        if (v <= 1)
            readDword(commandId);
        if (v == 1) {
            // A version 1 record carries the command's script right after the id; a new CBasicRun
            // takes the place of any command held before.
            m_legacyCommand = std::make_unique<CBasicRun>();
            m_legacyCommand->Serialize(ar);
        }
        if (v >= 2)
            readDword(m_contextHelp);
    } else {
        // The two marker tests must run in this order, because the local lists come before the
        // command id in the stream.
        if (CSchemaTest(ar, kLegacyMarker2).IsPresent())
            m_localLists.Serialize(ar);
        if (CSchemaTest(ar, kLegacyMarker3).IsPresent())
            readDword(commandId);
    }
    // A non-zero id keeps a script read from a version 1 record and only sets its kind: id 0x12345
    // gives kBasicRunCommandBits | 0x2345. Records without a context-help field leave
    // m_contextHelp as it was, ~kContextHelp for a new frame.
    if (commandId != 0) {
        if (!m_legacyCommand)
            m_legacyCommand = std::make_unique<CBasicRun>();
        m_legacyCommand->m_kind = LONG(kBasicRunCommandBits | (DWORD(commandId) & 0xFFFFu));
    }
}

void CHyperFrameOb::CopyFrom(const CHyperBaseOb* base)
{
    const auto* other = dynamic_cast<const CHyperFrameOb*>(base);
    // Copying from itself or from an object of another type changes nothing.
    if (other == nullptr || other == this)
        return;
    m_title = other->m_title;
    m_width = other->m_width;
    m_height = other->m_height;
    m_minimizeBox = other->m_minimizeBox;
    m_maximizeBox = other->m_maximizeBox;
    m_borderStyle = other->m_borderStyle;
    m_localLists.CopyFrom(other->m_localLists);
    m_contextHelp = other->m_contextHelp;
    // The copy points at the same owner view and frame window; the host and the legacy command are
    // not copied.
    m_owner = other->m_owner;
    m_parentFrame = other->m_parentFrame;
    m_variableBase = other->m_variableBase;
}

CHyperFrameOb* CHyperFrameOb::Clone()
{
    auto* copy = new CHyperFrameOb;
    // A clone therefore starts with no host and no legacy command.
    copy->CopyFrom(this);
    return copy;
}

// ---- The frame in its document

CString CHyperFrameOb::GetTypeName() const
{
    return GetResourceText(IDS_FRAME_TYPENAME);
}

int CHyperFrameOb::GetCategory() const
{
    return CategoryFrame;
}

UINT CHyperFrameOb::GetVariableBase() const
{
    return m_variableBase;
}

BOOL CHyperFrameOb::ExchangeState(CHyperBaseOb* other)
{
    // Only the local lists travel, from this frame to the other; the result is TRUE even when
    // other is no frame.
    if (auto* frame = dynamic_cast<CHyperFrameOb*>(other); frame != nullptr && frame != this)
        frame->m_localLists.CopyFrom(m_localLists);
    return TRUE;
}

// ---- Notifications

void CHyperFrameOb::NotifyFormOpen(IHyperRunView* view, int code)
{
    if (m_host != nullptr)
        m_host->OnFormOpen(view, code);
}

void CHyperFrameOb::NotifyFormEnded()
{
    if (m_host != nullptr)
        m_host->OnFormEnded(GetOwner());
}

void CHyperFrameOb::NotifyExchangeError()
{
    if (m_host != nullptr)
        m_host->OnExchangeError(GetOwner());
}

// ---- Automation

HRESULT CHyperFrameOb::DispOnUpdate()
{
    // OnUpdate and OnUpdateResize both end here, so either one reapplies the title, the styles and
    // the size.
    Invalidate(1, nullptr);
    return S_OK;
}

HRESULT CHyperFrameOb::DispPumpDataAll()
{
    // Views without a window or in edit mode are skipped; GUIEventAll below calls every non-null
    // view, and ClearDataAll skips only views in edit mode.
    for (IHyperRunView* view : GetHyperRuntime().GetRunSettings().m_liveRunViews) {
        if (view != nullptr && view->GetSafeHwnd() != nullptr && !view->IsEditMode())
            view->PumpData(0);
    }
    return S_OK;
}

HRESULT CHyperFrameOb::DispGUIEventAll()
{
    for (IHyperRunView* view : GetHyperRuntime().GetRunSettings().m_liveRunViews) {
        if (view != nullptr)
            view->GUIEvent(0);
    }
    return S_OK;
}

HRESULT CHyperFrameOb::DispClearDataAll()
{
    for (IHyperRunView* view : GetHyperRuntime().GetRunSettings().m_liveRunViews) {
        if (view != nullptr && !view->IsEditMode())
            view->ClearData();
    }
    return S_OK;
}

void CHyperFrameOb::GetDispatchMap(std::vector<CDispatchMapPart>& parts)
{
    using T = CHyperFrameOb;
    // Built once; each property's get and put share one id, and every put calls OnUpdate, so
    // setting Title, Width, Height or a style redraws the frame window at once.
    static const std::array members = {
        DispMethod<T, &T::DispOnUpdate>("OnUpdateResize", DISPID_ONUPDATERESIZE),
        DispMethod<T, &T::DispOnUpdate>("OnUpdate", DISPID_ONUPDATE),
        DispMethod<T, &T::DispPumpDataAll>("PumpDataAll", DISPID_PUMPDATAALL),
        DispMethod<T, &T::DispGUIEventAll>("GUIEventAll", DISPID_GUIEVENTALL),
        DispMethod<T, &T::DispClearDataAll>("ClearDataAll", DISPID_CLEARDATAALL),
        DispMemberGet<T, &T::m_title>("Title", DISPID_CAPTION),
        DispMemberPut<T, &T::m_title, &T::OnUpdate>("Title", DISPID_CAPTION),
        DispMemberGet<T, &T::m_width>("Width", DISPID_WIDTH),
        DispMemberPut<T, &T::m_width, &T::OnUpdate>("Width", DISPID_WIDTH),
        DispMemberGet<T, &T::m_height>("Height", DISPID_HEIGHT),
        DispMemberPut<T, &T::m_height, &T::OnUpdate>("Height", DISPID_HEIGHT),
        DispMemberGet<T, &T::m_minimizeBox>("MinimizeBox", DISPID_MINIMIZEBOX),
        DispMemberPut<T, &T::m_minimizeBox, &T::OnUpdate>("MinimizeBox", DISPID_MINIMIZEBOX),
        DispMemberGet<T, &T::m_maximizeBox>("MaximizeBox", DISPID_MAXIMIZEBOX),
        DispMemberPut<T, &T::m_maximizeBox, &T::OnUpdate>("MaximizeBox", DISPID_MAXIMIZEBOX),
        DispMemberGet<T, &T::m_borderStyle>("BorderStyle", DISPID_SIZINGBORDER),
        DispMemberPut<T, &T::m_borderStyle, &T::OnUpdate>("BorderStyle", DISPID_SIZINGBORDER),
        DispMemberGet<T, &T::m_contextHelp>("WhatsThisHelp", DISPID_WHATSTHISHELP),
        DispMemberPut<T, &T::m_contextHelp, &T::OnUpdate>("WhatsThisHelp", DISPID_WHATSTHISHELP),
    };
    parts.push_back(DispatchMapPart<T>(members));
    CHyperBaseOb::GetDispatchMap(parts);
}
