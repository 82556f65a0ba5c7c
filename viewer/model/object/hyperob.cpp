// CHyperOb: data, record, copies, names, scripts and state.
#include "model/object/hyperob.h"

#include "model/object/anchors.h"
#include "model/object/groupinfo.h"
#include "model/versioninfo.h"
#include "model/viewob.h"

#include "gdi/wingdi.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace {

// Coordinates are kept as 16-bit values in the record: signed, so that an object just above
// or left of the page comes back where it was.
LONG ReadCoordinate(CArchive& ar)
{
    // Read as a signed short and widened to a LONG, so a stored 0xFFF6 comes back as -10.
    short value = 0;
    ar >> value;
    return value;
}

void ReadRect(CArchive& ar, RECT& rect)
{
    rect.left = ReadCoordinate(ar);
    rect.top = ReadCoordinate(ar);
    rect.right = ReadCoordinate(ar);
    rect.bottom = ReadCoordinate(ar);
}

void WriteRect(CArchive& ar, const RECT& rect)
{
    // WORD keeps only the low 16 bits; -10 is written as 0xFFF6, which ReadCoordinate turns back
    // into -10.
    ar << WORD(rect.left) << WORD(rect.top) << WORD(rect.right) << WORD(rect.bottom);
}

} // namespace

IMPLEMENT_SERIAL(CHyperOb, CHyperBaseOb, 0)

CHyperOb::CHyperOb()
{
    m_pumpData.SetScriptText("");
    m_click.SetScriptText("");
    m_initialize.SetScriptText("");
    // Enable and Visible start as constant scripts of 1, not as script text.
    m_enable.SetText(BASICRUN_CONSTANT, "1");
    m_visible.SetText(BASICRUN_CONSTANT, "1");
    for (CBasicRun* script : {&m_dblClick, &m_mouseDown, &m_mouseMove, &m_mouseUp, &m_dragOver, &m_drop})
        script->SetScriptText("");
    // Their declarations are the string after the caption's.
    for (CBasicRun* script : {&m_mouseDown, &m_mouseMove, &m_mouseUp, &m_dragOver, &m_drop})
        script->m_declaration = "*";
    // The tag value starts as an empty variant, so VariantClear and VariantCopy always act on an
    // initialised VARIANT.
    VariantInit(&m_tagValue);
}

CHyperOb::~CHyperOb()
{
    VariantClear(&m_tagValue);
}

std::vector<CBasicRun*> CHyperOb::Scripts()
{
    // RegisterName resets the scripts in this order when the object is removed.
    return {&m_initialize, &m_pumpData,  &m_click,   &m_enable,   &m_visible, &m_dblClick,
            &m_mouseDown,  &m_mouseMove, &m_mouseUp, &m_dragOver, &m_drop};
}

// ---- Record

void CHyperOb::Serialize(CArchive& ar)
{
    SerializeBody(ar);
}

void CHyperOb::SerializeBody(CArchive& ar)
{
    CVersionInfo version(ar, this, kVersion);
    // The rectangle, angle and rotated bounds live in the transform, which must exist before
    // either direction.
    CHyperTransform* transform = EnsureTransform();
    if (ar.IsStoring()) {
        version.WriteTag();
        ar << m_name;
        WriteRect(ar, transform->m_rect);
        m_pumpData.Serialize(ar);
        m_click.Serialize(ar);
        ar << DWORD(m_cursor) << m_toolTip << m_helpContext;
        m_enable.Serialize(ar);
        m_visible.Serialize(ar);
        m_initialize.Serialize(ar);
        // The group index and layer go out as 16-bit words. The byte says whether a group record
        // follows.
        ar << WORD(m_groupIndex) << BYTE(m_groupInfo ? 1 : 0);
        if (m_groupInfo)
            m_groupInfo->Serialize(ar);
        ar << WORD(m_layerId);
        if (CSnapTiesAsst* ties = GetSnapTies())
            ties->Serialize(ar);
        else
            ReadLegacyExtra(ar);
        // In CHyperOb itself, GetAnchorAsst(TRUE) yields none, so an anchor list is written only
        // where an override supplies one.
        if (CAnchorFmt* anchors = GetAnchorList(TRUE))
            anchors->Serialize(ar);
        ar << transform->m_angle;
        // The rotated bounds are written only for a non-zero angle; the reader does the same.
        if (transform->m_angle != 0.0)
            WriteRect(ar, transform->m_rotatedBounds);
        // The leading 0 is the count of reserved bytes that a version 6 reader skips. Each 1 is
        // the flag that tells the reader the following script block is present.
        ar << BYTE(0) << m_tagText << BYTE(1);
        for (CBasicRun* script : {&m_dblClick, &m_mouseDown, &m_mouseMove, &m_mouseUp})
            script->Serialize(ar);
        ar << BYTE(1);
        m_dragOver.Serialize(ar);
        m_drop.Serialize(ar);
        return;
    }

    const BOOL tagged = version.ReadTag();
    const int v = version.GetVersion();
    // An untagged record has no name, so m_name keeps its current value.
    if (tagged)
        ar >> m_name;
    ReadRect(ar, transform->m_rect);
    // Version 1 stored the pump script as plain text; version 0 has no pump script at all.
    if (v >= 2) {
        m_pumpData.Serialize(ar);
    } else if (v == 1) {
        CString text;
        ar >> text;
        m_pumpData.SetScriptText(text);
    }
    if (v >= 3) {
        m_click.Serialize(ar);
        DWORD cursor = 0;
        ar >> cursor >> m_toolTip >> m_helpContext;
        m_cursor = LONG(cursor);
        m_enable.Serialize(ar);
        m_visible.Serialize(ar);
    }
    if (v >= 4)
        m_initialize.Serialize(ar);
    // The rotated bounds default to the rectangle and are replaced only when a record of version 5
    // or later carries a non-zero angle.
    transform->m_rotatedBounds = transform->m_rect;
    if (v >= 5) {
        // Read as signed, so a stored 0xFFFF is -1, a group index that GetGroupAnchorAsst treats
        // as no group.
        m_groupIndex = ReadCoordinate(ar);
        BYTE hasGroup = 0;
        ar >> hasGroup;
        // Any group record the object already had is dropped before the new one is read.
        m_groupInfo.reset();
        if (hasGroup) {
            m_groupInfo.reset(CreateGroupInfo());
            m_groupInfo->Serialize(ar);
        }
        m_layerId = ReadCoordinate(ar);
        if (CSnapTiesAsst* ties = GetSnapTies()) {
            ties->Serialize(ar);
            // Snap ties from records of version 7 or earlier are normalised after reading.
            if (v <= 7)
                ties->Normalize(FALSE);
        } else {
            ReadLegacyExtra(ar);
        }
        if (CAnchorFmt* anchors = GetAnchorList(TRUE)) {
            anchors->Serialize(ar);
            // Older editors let a grouped object keep anchors of its own beside the group's:
            // the object's own win.
            if (v <= 7 && m_groupInfo && anchors->GetSize() > 0)
                m_groupInfo->m_groupAnchors = FALSE;
        }
        ar >> transform->m_angle;
        if (transform->m_angle != 0.0)
            ReadRect(ar, transform->m_rotatedBounds);
    }
    if (v >= 6) {
        BYTE reserved = 0;
        ar >> reserved;
        // The byte gives how many reserved bytes follow; each one is read and discarded.
        for (BYTE skipped = 0, i = 0; i < reserved; ++i)
            ar >> skipped;
    }
    if (v >= 7) {
        ar >> m_tagText;
        BYTE follow = 0;
        ar >> follow;
        if (follow) {
            for (CBasicRun* script : {&m_dblClick, &m_mouseDown, &m_mouseMove, &m_mouseUp})
                script->Serialize(ar);
        }
        ar >> follow;
        if (follow) {
            m_dragOver.Serialize(ar);
            m_drop.Serialize(ar);
        }
        // A record declares no arguments of its own for these events: they stay the string
        // resources', as a new object has them.
        for (CBasicRun* script : {&m_mouseDown, &m_mouseMove, &m_mouseUp, &m_dragOver, &m_drop}) {
            // The fallback applies only to scripts whose record left m_declared unset.
            if (!script->m_declared)
                script->m_declaration = "*";
        }
    }
}

void CHyperOb::CopyFrom(const CHyperBaseOb* base)
{
    const auto* other = dynamic_cast<const CHyperOb*>(base);
    // Copying from an object that is not a CHyperOb, or from itself, leaves this object unchanged.
    if (other == nullptr || other == this)
        return;
    CHyperTransform* transform = EnsureTransform();
    // The rectangle is copied only when the source has a transform.
    if (other->m_transform)
        transform->m_rect = other->m_transform->m_rect;
    m_name = other->m_name;
    m_pumpData.CopyFrom(other->m_pumpData);
    m_click.CopyFrom(other->m_click);
    m_cursor = other->m_cursor;
    m_toolTip = other->m_toolTip;
    m_helpContext = other->m_helpContext;
    m_enable.CopyFrom(other->m_enable);
    m_visible.CopyFrom(other->m_visible);
    m_initialize.CopyFrom(other->m_initialize);
    m_backColor = other->m_backColor;
    m_foreColor = other->m_foreColor;
    m_font.AssignLogFont(other->m_font);
    m_groupIndex = other->m_groupIndex;
    if (other->m_groupInfo) {
        // CreateGroupInfo is virtual, so the new group record has the type this class chooses.
        m_groupInfo.reset(CreateGroupInfo());
        m_groupInfo->CopyFrom(*other->m_groupInfo);
    }
    m_layerId = other->m_layerId;
    // The other object is not changed: its lists are only read.
    auto* source = const_cast<CHyperOb*>(other);
    CAnchorFmt* anchors = GetAnchorList(TRUE);
    CAnchorFmt* otherAnchors = source->GetAnchorList(TRUE);
    if (anchors && otherAnchors)
        anchors->CopyFrom(*otherAnchors);
    CSnapTiesAsst* ties = GetSnapTies();
    CSnapTiesAsst* otherTies = source->GetSnapTies();
    if (ties && otherTies)
        ties->CopyFrom(*otherTies);
    // The rotated bounds follow at the next geometry update.
    transform->m_angle = other->GetAngle();
    m_tagText = other->m_tagText;
    // VariantCopy clears the destination before copying, so the old tag value is released.
    VariantCopy(&m_tagValue, &other->m_tagValue);
    m_dblClick.CopyFrom(other->m_dblClick);
    m_mouseDown.CopyFrom(other->m_mouseDown);
    m_mouseMove.CopyFrom(other->m_mouseMove);
    m_mouseUp.CopyFrom(other->m_mouseUp);
    m_dragOver.CopyFrom(other->m_dragOver);
    m_drop.CopyFrom(other->m_drop);
    std::memcpy(m_eventSwitches, other->m_eventSwitches, sizeof m_eventSwitches);
    // The owner is set last because SetOwner also points the group record, anchors and snap ties
    // made above at the right view and object.
    SetOwner(other->GetOwner());
}

CHyperOb* CHyperOb::Clone()
{
    // The copy is created from the runtime class, so it has this object's actual type. If that
    // type is not a CHyperOb, the object is deleted and nullptr returned.
    CObject* made = GetRuntimeClass()->CreateObject();
    auto* copy = dynamic_cast<CHyperOb*>(made);
    if (copy == nullptr) {
        delete made;
        return nullptr;
    }
    copy->CopyFrom(this);
    return copy;
}

CString CHyperOb::MakeShortClassName() const
{
    // With up to three trailing non-capital letters split off as a suffix, "CHyperOb" gives suffix
    // 1 and bare "HyperOb". The stem is 7-2=5, so the result is "Hyper" + "." + "Ob" = "Hyper.Ob".
    // "CHyperDrawOb" gives a stem of 9, which is not below 9, so the result is "HyperDrawOb".
    const std::string name = GetRuntimeClass()->m_lpszClassName;
    const size_t length = name.size();
    size_t suffix = 0;
    while (suffix < 3 && suffix + 3 < length &&
           !std::isupper(static_cast<unsigned char>(name[length - 1 - suffix])))
        ++suffix;
    const std::string bare = !name.empty() && name[0] == 'C' ? name.substr(1) : name;
    if ((suffix == 1 || suffix == 2) && bare.size() >= suffix + 1) {
        const size_t stem = bare.size() - (suffix + 1);
        if (stem < 9)
            return CString(bare.substr(0, std::min<size_t>(stem, 8)) + "." + bare.substr(stem));
    }
    return CString(bare);
}

// ---- Names and scripts

void CHyperOb::RegisterName(BOOL remove)
{
    IHyperRunView* view = GetOwner();
    if (!remove) {
        // Adding needs a view and a non-empty name; otherwise nothing is registered.
        if (view != nullptr && !m_name.IsEmpty())
            view->SetObjectName(m_name, this);
        return;
    }
    if (view != nullptr) {
        // Only the entry that is this object's: another object may have taken the name since.
        void* entry = nullptr;
        if (view->GetNameMap().Lookup(m_name, entry) && entry == static_cast<void*>(this))
            view->GetNameMap().RemoveKey(m_name);
    }
    // On removal the scripts are reset even when there is no view.
    for (CBasicRun* script : Scripts())
        script->Reset();
}

int CHyperOb::MakeUniqueName(LPCTSTR base, int number)
{
    CString candidate = m_name;
    // A negative number sets the name to base and returns the number unchanged, with no uniqueness
    // check.
    if (number < 0) {
        m_name = base ? base : "";
        return number;
    }
    IHyperRunView* view = GetOwner();
    for (;;) {
        // The current name is tried first. After that, base+number is tried with the number rising
        // each time. For an empty name, base "Button" and number 1: "Button1" is held by another
        // object, "Button2" is free, so the name becomes "Button2" and 3 is returned. Without a
        // view, the first candidate is accepted.
        if (candidate.IsEmpty()) {
            candidate.Format("%s%d", base ? base : "", number);
            ++number;
        }
        CHyperOb* holder = view ? view->FindObjectByName(candidate, nullptr) : nullptr;
        if (holder == nullptr || holder == this)
            break;
        candidate.Empty();
    }
    m_name = candidate;
    return number;
}

void CHyperOb::BindScripts()
{
    m_initialize.Bind(this, IDS_SCRIPT_INITIALIZE, 0);
    m_pumpData.Bind(this, IDS_SCRIPT_PUMPDATA, 0);
    // An external window gets no click script bound. A window-backed object binds it under the
    // Change event name instead of Click.
    if (!IsExternalWindow())
        m_click.Bind(this, m_windowBacked ? IDS_SCRIPT_CHANGE : IDS_SCRIPT_CLICK, 0);
    m_enable.Bind(this, IDS_SCRIPT_ENABLE, 0);
    m_visible.Bind(this, IDS_SCRIPT_VISIBLE, 0);
    m_dblClick.Bind(this, IDS_SCRIPT_DBLCLICK, 0);
    m_mouseDown.Bind(this, IDS_SCRIPT_MOUSEDOWN, 0);
    m_mouseMove.Bind(this, IDS_SCRIPT_MOUSEMOVE, 0);
    m_mouseUp.Bind(this, IDS_SCRIPT_MOUSEUP, 0);
    m_dragOver.Bind(this, IDS_SCRIPT_DRAGOVER, 0);
    m_drop.Bind(this, IDS_SCRIPT_DROP, 0);
}

void CHyperOb::GetScriptList(CScriptList& list)
{
    const bool ownEvents = !IsExternalWindow();
    list.push_back({&m_initialize, IDS_SCRIPT_INITIALIZE, VT_VOID});
    list.push_back({&m_pumpData, IDS_SCRIPT_PUMPDATA, VT_VOID});
    // This list follows BindScripts: an external window lists only Initialize, PumpData, Enable
    // and Visible. Enable and Visible are VT_I4 because their value is read.
    if (ownEvents)
        list.push_back({&m_click, UINT(m_windowBacked ? IDS_SCRIPT_CHANGE : IDS_SCRIPT_CLICK), VT_VOID});
    list.push_back({&m_enable, IDS_SCRIPT_ENABLE, VT_I4});
    list.push_back({&m_visible, IDS_SCRIPT_VISIBLE, VT_I4});
    if (!ownEvents)
        return;
    list.push_back({&m_dblClick, IDS_SCRIPT_DBLCLICK, VT_VOID});
    list.push_back({&m_mouseDown, IDS_SCRIPT_MOUSEDOWN, VT_VOID});
    list.push_back({&m_mouseMove, IDS_SCRIPT_MOUSEMOVE, VT_VOID});
    list.push_back({&m_mouseUp, IDS_SCRIPT_MOUSEUP, VT_VOID});
    list.push_back({&m_dragOver, IDS_SCRIPT_DRAGOVER, VT_VOID});
    list.push_back({&m_drop, IDS_SCRIPT_DROP, VT_VOID});
}

BOOL CHyperOb::PumpData(int)
{
    if (IHyperRunView* view = GetOwner())
        view->RunScript(&m_pumpData, nullptr);
    // The script runs only with an owner view; the result is always FALSE.
    return FALSE;
}

void CHyperOb::SetOwner(IHyperRunView* view)
{
    CHyperBaseOb::SetOwner(view);
    if (m_groupInfo)
        m_groupInfo->m_owner = view;
    if (CAnchorAsst* anchors = GetAnchorAsst(TRUE))
        anchors->m_owner = this;
    // The return value is not used; the call binds the group's anchors, when there are any, to
    // this object.
    GetGroupAnchorAsst(FALSE, nullptr);
    if (CSnapTiesAsst* ties = GetSnapTies())
        ties->m_line = this;
}

int CHyperOb::InitObject(IHyperRunView* view, const RECT* rect, BOOL build)
{
    SetOwner(view);
    CHyperTransform* transform = EnsureTransform();
    if (rect != nullptr)
        SetRect(*rect);
    // An empty rotated bounds takes the rectangle. The result is BuildOutline's when build is set,
    // and 0 otherwise.
    if (transform->m_rotatedBounds.IsRectEmpty())
        transform->m_rotatedBounds = transform->m_rect;
    return build ? BuildOutline() : 0;
}

// ---- State

CLayerFmt* CHyperOb::GetPageLayers() const
{
    IHyperRunView* view = GetOwner();
    CHyperViewOb* page = view ? view->GetPageObject() : nullptr;
    return page ? page->GetLayerList() : nullptr;
}

BOOL CHyperOb::IsEnabled()
{
    // An object that is not visible is never enabled.
    return m_enable.GetLong(nullptr) != 0 && IsVisible();
}

BOOL CHyperOb::IsVisible()
{
    IHyperRunView* view = GetOwner();
    // Edit mode shows the object whatever its Visible script says, but a hidden layer still hides
    // it. Without page layers, only the first test counts.
    const BOOL shown = (view != nullptr && view->IsEditMode()) || m_visible.GetLong(nullptr) != 0;
    const CLayerFmt* layers = GetPageLayers();
    return shown && (layers == nullptr || layers->IsLayerVisible(m_layerId));
}

BOOL CHyperOb::IsHiddenOrLocked()
{
    const CLayerFmt* layers = GetPageLayers();
    // A non-zero first event switch also counts as locked.
    return !IsVisible() || (layers != nullptr && layers->IsLayerLocked(m_layerId)) || m_eventSwitches[0] != 0;
}

BOOL CHyperOb::HotSpotsActive()
{
    IHyperRunView* view = GetOwner();
    return m_eventSwitches[2] != 0 && !(view != nullptr && view->DisablesHotSpots());
}

BOOL CHyperOb::IsExternalWindow() const
{
    return m_windowBacked && IsExternalControl();
}

BOOL CHyperOb::IsFreeInDesign()
{
    // Only a design view places free objects; the run view has none.
    return GetOwner() == nullptr;
}

LPDISPATCH CHyperOb::GetObjectDispatch(BOOL addRef)
{
    return GetIDispatch(addRef);
}

// ---- Text, fonts and colours

void CHyperOb::AssignFont(const LOGFONT& font)
{
    m_font.AssignLogFont(CExtLF(font));
}

BOOL CHyperOb::CopyLogFont(LOGFONT& font, BOOL resolve)
{
    // With resolve set, an empty face name becomes the page's font, or the default GUI font when
    // there is no page. The answer is always TRUE.
    font = resolve ? ResolveFont(&m_font.m_logFont) : m_font.m_logFont;
    return TRUE;
}

LOGFONT CHyperOb::ResolveFont(const LOGFONT* font)
{
    if (font != nullptr && font->lfFaceName[0] != '\0')
        return *font;
    IHyperRunView* view = GetOwner();
    if (CHyperViewOb* page = view ? view->GetPageObject() : nullptr)
        return page->m_font.m_logFont;
    LOGFONT system{};
    GetObject(GetStockObject(DEFAULT_GUI_FONT), sizeof system, &system);
    return system;
}

COLORREF CHyperOb::SetForeColor(COLORREF color)
{
    m_foreColor = color;
    return color;
}

COLORREF CHyperOb::SetBackColor(COLORREF color)
{
    m_backColor = color;
    return color;
}

BOOL CHyperOb::GetForeColor(COLORREF& color)
{
    // -1 means no colour set; it reads as the system button-text colour.
    color = m_foreColor == COLORREF(-1) ? GetSysColor(COLOR_BTNTEXT) : m_foreColor;
    return TRUE;
}

BOOL CHyperOb::GetBackColor(COLORREF& color)
{
    // -1 means no colour set; it reads as the page colour, or the base class's colour when there
    // is no page.
    color = m_backColor == COLORREF(-1) ? GetPageColor() : m_backColor;
    return TRUE;
}

COLORREF CHyperOb::GetPageColor()
{
    IHyperRunView* view = GetOwner();
    CHyperViewOb* page = view ? view->GetPageObject() : nullptr;
    return page ? page->GetPageColor() : CHyperBaseOb::GetPageColor();
}

const CExtLF* CHyperOb::GetPageFont()
{
    IHyperRunView* view = GetOwner();
    IHyperRunDoc* document = view ? view->GetDocument() : nullptr;
    // Null without a view or a document.
    return document ? document->GetDefaultFont() : nullptr;
}

// ---- Groups and anchors

CGroupInfo* CHyperOb::CreateGroupInfo()
{
    return new CGroupInfo;
}

void CHyperOb::SetGroupInfo(CGroupInfo* group)
{
    // The new record is owned from here on; any previous one is deleted by the reset.
    m_groupInfo.reset(group);
    if (group != nullptr)
        group->m_owner = GetOwner();
}

CAnchorAsst* CHyperOb::GetAnchorAsst(BOOL own)
{
    // The group's anchors, bound to this member: ties made through them name it.
    return GetGroupAnchorAsst(own, nullptr);
}

CAnchorFmt* CHyperOb::GetAnchorList(BOOL own)
{
    CAnchorAsst* anchors = GetAnchorAsst(own);
    return anchors ? &anchors->GetList() : nullptr;
}

CAnchorAsst* CHyperOb::GetGroupAnchorAsst(BOOL own, CAnchorAsst* fallback)
{
    // Own anchors, no group index, or no group record all give the fallback. So does a group whose
    // anchor flag is clear, through the null from GetAnchorAsst.
    if (own || m_groupIndex < 0 || !m_groupInfo)
        return fallback;
    CAnchorAsst* anchors = m_groupInfo->GetAnchorAsst();
    if (anchors == nullptr)
        return fallback;
    // The group's anchors are rebound to whichever member asked last.
    anchors->m_owner = this;
    return anchors;
}
