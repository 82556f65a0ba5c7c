#include "model/standin/standin.h"

#include "model/basicrun.h"
#include "model/ctrl/hyperctrl.h"
#include "model/numtext.h"
#include "model/object/anchors.h"
#include "model/object/hyperob.h"
#include "model/scripttext.h"
#include "model/services/viewpasses.h"
#include "model/viewob.h"

#include "archive/exceptions.h"
#include "gdi/dc.h"
#include "ui/dialog.h"
#include "ui/winuser.h"

#include <algorithm>
#include <cmath>

namespace {

std::string Text(LPCTSTR text)
{
    // A null text is treated as empty.
    return text ? text : "";
}

std::string Number(long long value)
{
    return std::to_string(value);
}

// value * num / den in 64 bits, kept within a LONG: the view's zoom on any coordinate.
LONG Scale(LONG value, int num, int den)
{
    // The product is taken in 64 bits and then clamped. A zero denominator leaves the value as it
    // is. For example, 2,000,000,000 × 150 / 100 = 3,000,000,000, which clamps to INT32_MAX.
    const long long scaled = den != 0 ? static_cast<long long>(value) * num / den : value;
    return static_cast<LONG>(std::clamp<long long>(scaled, INT32_MIN, INT32_MAX));
}

} // namespace

std::vector<std::string> CCallLog::Matching(const std::string& prefix) const
{
    std::vector<std::string> found;
    // Matching lines are returned in log order; an empty prefix matches every line.
    for (const std::string& line : m_lines) {
        if (line.compare(0, prefix.size(), prefix) == 0)
            found.push_back(line);
    }
    return found;
}

// ---- CStandInVariable

void CStandInVariable::GetText(CString& text, LPCTSTR format)
{
    // Only a call with a non-empty format is logged.
    if (m_log && format && *format)
        m_log->Add("GetText " + std::to_string(m_id) + " " + format);
    if (m_type == VARTYPE_STRING) {
        text = m_string;
    } else if (m_type == VARTYPE_DOUBLE) {
        // Every numeric type is kept in m_number. A double prints with %g (0.1 as "0.1", 1e20 as
        // "1e+20"); the other types print as a clamped integer.
        text.Format("%g", m_number);
    } else {
        text.Format("%lld", static_cast<long long>(ClampDoubleToLongLong(m_number)));
    }
}

DWORD CStandInVariable::GetDword()
{
    // The DWORD and LONG views of the number are clamped conversions of the same stored double.
    return ClampDoubleToDword(m_number);
}

LONG CStandInVariable::GetLong()
{
    return ClampDoubleToLong(m_number);
}

BOOL CStandInVariable::SetText(LPCTSTR text)
{
    if (m_type == VARTYPE_STRING)
        return SetString(text);
    if (m_type == VARTYPE_BOOL) {
        // As the runtime's BOOL: 0 or 1 after blanks, else refused and unchanged.
        const char* p = text ? text : "";
        while (*p == ' ' || *p == '\t')
            ++p;
        // Leading blanks are skipped, and a text that does not start with a digit reads as -1. So
        // " 1" sets 1, while "2" or "x" is refused and leaves the variable unchanged.
        const LONG value = *p >= '0' && *p <= '9' ? ParseLong(p) : -1;
        if (value != 0 && value != 1)
            return FALSE;
        SetDouble(value);
        return TRUE;
    }
    if (m_type == VARTYPE_DOUBLE)
        SetDouble(ParseDouble(text));
    else
        SetDouble(double(ParseLong(text)));
    return TRUE;
}

void CStandInVariable::SetDouble(double value)
{
    m_number = value;
    // Each set resets the change age to 0 and then reports to the server.
    m_changeAge = 0;
    OnSet();
}

BOOL CStandInVariable::SetString(LPCTSTR text)
{
    m_string = text ? text : "";
    m_changeAge = 0;
    OnSet();
    return TRUE;
}

void CStandInVariable::OnSet()
{
    // The hook hears every set, of any type, after the value has changed.
    if (m_server != nullptr && m_server->m_onSet)
        m_server->m_onSet(*this);
}

// ---- CStandInServer

CStandInServer::~CStandInServer() = default;

IVarGet* CStandInServer::FindVariable(UINT id, UINT base)
{
    // For a relative id, the low byte is added to the base: low byte 5 with base 100 gives 105. Id
    // 0 is never found.
    if (IsRelativeVariableId(id))
        id = (id & 0xFF) + base;
    if (id == 0)
        return nullptr;
    auto it = m_variables.find(id);
    return it == m_variables.end() ? nullptr : it->second.get();
}

IVarGet* CStandInServer::CreateVariable(IHyperRunView*, const CLocalOb& entry, BOOL& init)
{
    // init is set to TRUE even when no variable is made.
    init = TRUE;
    switch (entry.m_type) {
    case VARTYPE_BOOL:
    case VARTYPE_DOUBLE:
    case VARTYPE_DWORD:
    case VARTYPE_LONG:
    case VARTYPE_STRING:
        return new CStandInVariable(entry.m_type, &m_log);
    default:
        return nullptr;
    }
}

void CStandInServer::AddVariable(IVarGet* variable, UINT id, DWORD storeMask, LONG value1, LONG value2,
                                 HYPERSERVERCALLBACK access)
{
    m_log.Add("AddVariable " + Number(id));
    if (auto* own = dynamic_cast<CStandInVariable*>(variable)) {
        own->m_id = id;
        own->m_storeMask = storeMask;
        own->m_value1 = value1;
        own->m_value2 = value2;
        own->m_access = access;
        own->m_server = this;
    }
    m_variables[id].reset(variable);
}

void CStandInServer::RemoveVariable(UINT id)
{
    m_log.Add("RemoveVariable " + Number(id));
    // Erasing deletes the variable.
    m_variables.erase(id);
}

void CStandInServer::Lock()
{
    // Locking only counts depth; each Lock must be matched by an Unlock.
    ++m_lockDepth;
}

void CStandInServer::Unlock()
{
    --m_lockDepth;
}

int CStandInServer::RunCommand(UINT id, CHyperBaseOb* object)
{
    m_log.Add("RunCommand " + Number(id) + (object ? " " + std::string(object->GetName()) : ""));
    auto it = m_commands.find(id);
    // An unknown command id answers 0.
    return it == m_commands.end() ? 0 : it->second;
}

BOOL CStandInServer::StoreGroup(DWORD maskBit, BOOL load)
{
    m_log.Add("StoreGroup " + Number(maskBit) + " " + Number(load));
    // A store always succeeds and is only logged.
    return TRUE;
}

void CStandInServer::GetVariableDisplayName(CString& text, UINT id, IHyperRunView*)
{
    auto it = m_variableNames.find(id);
    // An unknown id gives empty text.
    text = it == m_variableNames.end() ? CString() : it->second;
}

BOOL CStandInServer::GetCommandName(UINT id, CString& name)
{
    auto it = m_commandNames.find(id);
    if (it == m_commandNames.end())
        return FALSE;
    name = it->second;
    return TRUE;
}

CStandInVariable* CStandInServer::Add(UINT id, int type)
{
    auto* variable = new CStandInVariable(type, &m_log);
    variable->m_id = id;
    variable->m_server = this;
    // Like AddVariable, this replaces and deletes any variable already held under the id.
    m_variables[id].reset(variable);
    return variable;
}

CStandInVariable* CStandInServer::Get(UINT id) const
{
    auto it = m_variables.find(id);
    return it == m_variables.end() ? nullptr : dynamic_cast<CStandInVariable*>(it->second.get());
}

// ---- CStandInDoc

CHyperFrameOb* CStandInDoc::CreateFrameOb()
{
    m_log.Add("CreateFrameOb");
    // A new frame replaces, and deletes, any frame made before.
    m_frame = std::make_unique<CHyperFrameOb>();
    return m_frame.get();
}

BOOL CStandInDoc::SaveModified()
{
    m_log.Add("SaveModified");
    return m_saveModified;
}

// ---- CStandInView

CStandInView::CStandInView(CCallLog& log, IHyperServer* server)
    : m_log(log), m_server(server), m_document(log), m_frame(&m_ownFrame)
{
    // The view starts with its own frame, owned by itself.
    m_ownFrame.SetOwner(this);
}

CStandInView::~CStandInView() = default;

int CStandInView::RunScript(CBasicRun* script, DISPPARAMS* args)
{
    // As the runtime's view: an empty script has nothing to run (the update pass asks every
    // object's PumpData script).
    if (script->IsEmpty())
        return TRUE;
    Note("RunScript " + std::string(script->m_procedureName));
    // RunLocked answers FALSE when the script aborted the form, and that is returned here.
    return RunLocked(*this, [&] { script->Run(args); });
}

CString CStandInView::MakeProcedureName(LPCTSTR objectName, LPCTSTR caption, int index, LPCTSTR separator)
{
    CString rest(caption ? caption : "");
    // A non-zero index is appended to the caption as "_index" before it becomes an identifier. The
    // separator is added only when that rest is not empty.
    if (index != 0)
        rest.AppendFormat("_%d", index);
    MakeScriptIdentifier(rest);
    CString name(objectName ? objectName : "");
    if (!rest.IsEmpty())
        name += CString(separator ? separator : "") + rest;
    return name;
}

VBTYPENAMEPROC CStandInView::GetKeywordFunction()
{
    return &GetVbTypeName;
}

DISPPARAMS* CStandInView::MakeMouseEventArgs(CHyperOb*, int x, int y, int buttons, int shift)
{
    Note("MakeMouseEventArgs " + Number(x) + " " + Number(y) + " " + Number(buttons) + " " + Number(shift));
    return MakeEventArgBlock(buttons, shift, x, y);
}

DISPPARAMS* CStandInView::MakeMouseEventArgsEx(CHyperOb* object, COleDataObject*, int x, int y, LONG* effect,
                                               CLongObject*)
{
    Note("MakeMouseEventArgsEx " + Number(x) + " " + Number(y) + " " + Number(effect ? *effect : -1));
    // Drag arguments reuse the mouse block with button 1 and shift 0. The data and holder are
    // unused, and the effect is only logged.
    return MakeMouseEventArgs(object, x, y, 1, 0);
}

void CStandInView::RouteDblClick(CHyperOb*)
{
    Note("RouteDblClick");
}

void CStandInView::RouteMouseMove(CHyperOb*, int button, UINT flags, int x, int y)
{
    Note("RouteMouseMove " + Number(button) + " " + Number(flags) + " " + Number(x) + " " + Number(y));
}

void CStandInView::RouteMouseDown(CHyperOb*, int button, UINT flags, int x, int y)
{
    Note("RouteMouseDown " + Number(button) + " " + Number(flags) + " " + Number(x) + " " + Number(y));
}

void CStandInView::RouteMouseUp(CHyperOb*, int button, UINT flags, int x, int y)
{
    Note("RouteMouseUp " + Number(button) + " " + Number(flags) + " " + Number(x) + " " + Number(y));
}

DROPEFFECT CStandInView::IsDropAcceptable(COleDataObject* data, DWORD keyState)
{
    if (data == nullptr)
        return 0;
    // With Ctrl held (MK_CONTROL, 8) the answer is copy (1), otherwise move (2). Without data the
    // answer is none.
    return (keyState & 8) ? 1 : 2;
}

void CStandInView::OnObjectChanged(CHyperOb* object)
{
    Note("OnObjectChanged");
    // In edit mode or while busy, a change is ignored altogether, Click script included.
    if (m_editMode || m_busy)
        return;
    if (object != nullptr)
        object->RunClick();
    // Input the record did not take stays marked.
    m_modified = TRUE;
    if (RecordsChangeAtOnce(*this, object))
        Record(TRUE);
}

BOOL CStandInView::Record(BOOL flag)
{
    Note("Record " + Number(flag));
    // A cleared m_recordResult makes every record fail; otherwise a record is a saving exchange.
    if (!m_recordResult || !DoDataExchange(TRUE))
        return FALSE;
    // After a commit the window-backed objects hear of it (a record button comes back).
    for (INT_PTR i = 0; i < m_objects.GetSize(); ++i) {
        // Only window-backed objects hear OnRecorded.
        if (auto* ctrl = dynamic_cast<CHyperCtrl*>(m_objects.GetAt(i)))
            ctrl->OnRecorded();
    }
    return TRUE;
}

BOOL CStandInView::DoDataExchange(BOOL save)
{
    // In edit mode there is no exchange, and the answer is success.
    if (m_editMode)
        return TRUE;
    CDataExchange dx(CWnd::FromHandle(GetSafeHwnd()), save);
    const SExchangeResult result = ExchangeControls(*this, dx);
    if (!result.completed)
        return FALSE;
    // A loading exchange ends once the controls are filled.
    if (!save)
        return TRUE;
    if (!FinishSavingExchange(*this, result))
        return FALSE;
    // The modified mark is cleared only when the record took the input.
    m_modified = FALSE;
    return TRUE;
}

BOOL CStandInView::PumpData(BOOL flag)
{
    Note("PumpData " + Number(flag));
    // While updates are suspended, nothing is pumped and the answer is FALSE.
    if (m_updateSuspended)
        return FALSE;
    BOOL aborted = FALSE;
    const std::vector<CHyperOb*> changed = PumpObjects(
        *this, flag,
        [this](CHyperOb* object) {
            // Without live repaint no object counts as shown, so nothing is redrawn. Otherwise the
            // object's rectangle is zoomed to device units and checked against the client area at
            // the scroll position.
            if (!m_liveRepaint)
                return FALSE;
            CRect place = object->GetTransform() ? CRect(object->GetTransform()->m_rect) : CRect();
            if (IsScaled())
                LPtoDPRect(&place);
            return MeetsClientArea(place, m_scrollPosition, m_clientRect);
        },
        aborted);
    // With nothing changed, the answer is TRUE and no DC is made.
    if (changed.empty())
        return TRUE;
    CDC* dc = GetDC();
    if (dc == nullptr)
        return TRUE;
    OnPrepareDC(dc, nullptr);
    for (CHyperOb* object : changed)
        Note("Repaint " + std::string(object->GetName()));
    // The DC from GetDC is prepared with the view's mapping, drawn on, and then deleted by
    // ReleaseDC.
    DrawObjectList(dc, changed);
    ReleaseDC(dc);
    return TRUE;
}

void CStandInView::GUIEvent(BOOL flag)
{
    Note("GUIEvent " + Number(flag));
    if (m_editMode)
        return;
    // TRUE: the frame's scripts are bound again too.
    RebindObjects(*this, TRUE);
}

BOOL CStandInView::ClearData()
{
    Note("ClearData");
    if (m_updateSuspended)
        return FALSE;
    // The stand-in's server keeps no recorded arrays of values: only the objects clear.
    return ClearObjects(*this);
}

BOOL CStandInView::GoToForm(LPCTSTR form, BOOL flag, int mode)
{
    Note("GoToForm " + Text(form) + " " + Number(flag) + " " + Number(mode));
    return TRUE;
}

void CStandInView::SetObjectName(LPCTSTR name, CHyperOb* object)
{
    Note("SetObjectName " + Text(name));
    // A name already held is pointed at the new object.
    m_names.SetAt(name, object);
}

CHyperOb* CStandInView::FindObjectByName(LPCTSTR name, const CRuntimeClass*)
{
    void* object = nullptr;
    // The class argument is ignored; only the name is looked up.
    return m_names.Lookup(name, object) ? static_cast<CHyperOb*>(object) : nullptr;
}

int CStandInView::GetObjectsOfGroup(int groupId, CObArray& objects)
{
    Note("GetObjectsOfGroup " + Number(groupId));
    int count = 0;
    for (INT_PTR i = 0; i < m_objects.GetSize(); ++i) {
        auto* object = static_cast<CHyperOb*>(m_objects.GetAt(i));
        if (object->m_groupIndex == groupId) {
            objects.Add(object);
            ++count;
        }
    }
    return count;
}

int CStandInView::GetGroupedObjects(CObArray& objects)
{
    for (INT_PTR i = 0; i < m_objects.GetSize(); ++i) {
        auto* object = static_cast<CHyperOb*>(m_objects.GetAt(i));
        // Objects with a group index of 0 or more are added. The answer is the size of `objects`,
        // which includes any entries it held before the call.
        if (object != nullptr && object->m_groupIndex >= 0)
            objects.Add(object);
    }
    return int(objects.GetSize());
}

int CStandInView::GetObjectsWithList89(CObArray& objects, BOOL)
{
    int count = 0;
    // The list is walked from last to first, so objects are added in reverse list order.
    for (INT_PTR i = m_objects.GetSize() - 1; i >= 0; --i) {
        auto* object = static_cast<CHyperOb*>(m_objects.GetAt(i));
        if (object->GetAnchorAsst(FALSE) != nullptr) {
            objects.Add(object);
            ++count;
        }
    }
    return count;
}

int CStandInView::GetObjectsWithList94(CObArray& objects, BOOL tiedOnly)
{
    int count = 0;
    for (INT_PTR i = 0; i < m_objects.GetSize(); ++i) {
        auto* object = static_cast<CHyperOb*>(m_objects.GetAt(i));
        CSnapTiesAsst* ties = object->GetSnapTies();
        // With tiedOnly, objects whose snap ties hold no tie are left out.
        if (ties != nullptr && (!tiedOnly || ties->HasTies())) {
            objects.Add(object);
            ++count;
        }
    }
    return count;
}

void CStandInView::OnTieMade(CHyperOb*, int otherEnd, CHyperOb*, int anchorId)
{
    Note("OnTieMade " + Number(otherEnd) + " " + Number(anchorId));
}

void CStandInView::OnTieBroken(CHyperOb*, int otherEnd, CHyperOb*, int anchorId)
{
    Note("OnTieBroken " + Number(otherEnd) + " " + Number(anchorId));
}

UINT CStandInView::AllocateControlId(CHyperOb* object)
{
    void* taken = nullptr;
    // Ids already in the map are skipped. If 0x6F00 is taken, the next object gets 0x6F01. The map
    // key keeps only the id's low 16 bits.
    while (m_controlIds.Lookup(WORD(m_nextControlId), taken))
        ++m_nextControlId;
    const UINT id = m_nextControlId++;
    m_controlIds.SetAt(WORD(id), object);
    Note("AllocateControlId " + Number(id));
    return id;
}

void CStandInView::RegisterAccelerator(UINT key, CHyperOb* object)
{
    Note("RegisterAccelerator " + Number(key));
    m_accelerators.SetAt(WORD(key), object);
}

CHyperViewOb* CStandInView::CreateViewOb()
{
    Note("CreateViewOb");
    return nullptr;
}

void CStandInView::GetObjectDescription(CString& text, CHyperOb*)
{
    text = "object";
}

int CStandInView::FindObjectIndex(CHyperOb* object)
{
    for (INT_PTR i = 0; i < m_objects.GetSize(); ++i) {
        // Pointers are compared as untyped addresses.
        if (static_cast<void*>(m_objects.GetAt(i)) == static_cast<void*>(object))
            return int(i);
    }
    return -1;
}

void CStandInView::LPtoDP(POINT* point)
{
    // Logical to device is zoom / 100: at zoom 200, x = 50 becomes 100.
    point->x = Scale(point->x, m_zoom, 100);
    point->y = Scale(point->y, m_zoom, 100);
}

void CStandInView::LPtoDPRect(RECT* rect)
{
    POINT a{rect->left, rect->top};
    POINT b{rect->right, rect->bottom};
    LPtoDP(&a);
    // Each corner is converted separately; the rectangle is not normalised.
    LPtoDP(&b);
    *rect = RECT{a.x, a.y, b.x, b.y};
}

void CStandInView::DPtoLP(POINT* point)
{
    // The inverse mapping, 100 / zoom. A zoom of 0 leaves the values unchanged, as Scale does for
    // a zero denominator.
    point->x = Scale(point->x, 100, m_zoom);
    point->y = Scale(point->y, 100, m_zoom);
}

void CStandInView::DPtoLPRect(RECT* rect)
{
    POINT a{rect->left, rect->top};
    POINT b{rect->right, rect->bottom};
    DPtoLP(&a);
    DPtoLP(&b);
    *rect = RECT{a.x, a.y, b.x, b.y};
}

void CStandInView::OnPrepareDC(CDC* dc, CPrintInfo*)
{
    Note("OnPrepareDC");
    if (dc == nullptr)
        return;
    // On screen, the negated scroll position becomes the viewport origin; printing leaves the
    // origin as it is.
    if (!dc->IsPrinting())
        dc->SetViewportOrg(-m_scrollPosition.x, -m_scrollPosition.y);
    // The view's own print scale is used when it is positive, else the page's, else 1.
    SetFormMapping(dc, m_zoom, m_printScale > 0 ? m_printScale : (m_page ? m_page->m_printScale : 1.0));
}

CDC* CStandInView::GetDC()
{
    Note("GetDC");
    auto* dc = new CDC;
    // The DC is a memory DC compatible with the screen. The caller must hand it to ReleaseDC,
    // which deletes it.
    dc->CreateCompatibleDC(nullptr);
    return dc;
}

void CStandInView::ReleaseDC(CDC* dc)
{
    Note("ReleaseDC");
    delete dc;
}

void CStandInView::InvalidateRect(const RECT* rect, BOOL)
{
    // A null rectangle means the whole view.
    if (rect == nullptr) {
        Note("InvalidateRect all");
        return;
    }
    Note("InvalidateRect " + Number(rect->left) + " " + Number(rect->top) + " " + Number(rect->right) + " " +
         Number(rect->bottom));
}

void CStandInView::ClientToScreen(RECT* rect)
{
    // Client coordinates are moved by the fixed screen origin.
    rect->left += m_screenOrigin.x;
    rect->right += m_screenOrigin.x;
    rect->top += m_screenOrigin.y;
    rect->bottom += m_screenOrigin.y;
}

void CStandInView::ScrollToDevicePosition(POINT position)
{
    Note("ScrollToDevicePosition " + Number(position.x) + " " + Number(position.y));
    // The position is only stored; nothing is repainted.
    m_scrollPosition = position;
}

void CStandInView::PaintArea(CDC*, int left, int top, int right, int bottom)
{
    Note("PaintArea " + Number(left) + " " + Number(top) + " " + Number(right) + " " + Number(bottom));
}

BOOL CStandInView::PaintBackground(CDC* dc, const RECT& rect)
{
    Note("PaintBackground");
    if (m_page == nullptr)
        return FALSE;
    // The fill is always white, not the page colour. Without a page, nothing is painted and the
    // answer is FALSE.
    if (dc != nullptr)
        dc->FillSolidRect(&rect, RGB(255, 255, 255));
    return TRUE;
}

void CStandInView::PaintObjectsFrom(CDC* dc, const RECT& logical, int firstIndex)
{
    Note("PaintObjectsFrom " + Number(firstIndex));
    if (dc == nullptr)
        return;
    // Bounds measured with the DC are in device units on a zoomed screen: so is the area.
    CRect area(logical);
    // At zoom 200, a logical area from 0 to 100 becomes 0 to 200 on screen.
    if (!dc->IsPrinting() && IsScaled())
        LPtoDPRect(&area);
    std::vector<CHyperOb*> listed;
    // A negative first index starts at 0, and an empty area lists no object.
    for (INT_PTR i = std::max(firstIndex, 0); i < m_objects.GetSize() && !area.IsRectEmpty(); ++i) {
        auto* object = static_cast<CHyperOb*>(m_objects.GetAt(i));
        if (!object->IsVisible())
            continue;
        CRect bounds;
        object->GetBoundsRect(bounds, dc);
        CRect meets;
        // Objects meeting the area are collected in list order; DrawObjects then draws them from
        // the last to the first.
        if (meets.IntersectRect(&bounds, &area))
            listed.push_back(object);
    }
    DrawObjectList(dc, listed);
}

BOOL CStandInView::DrawObjectList(CDC* dc, const std::vector<CHyperOb*>& objects)
{
    return DrawObjects(*this, dc, objects);
}

void CStandInView::PrepareObjectDC(CDC*, int flag)
{
    Note("PrepareObjectDC " + Number(flag));
}

void CStandInView::OnObjectInvalidated(CHyperOb*)
{
    Note("OnObjectInvalidated");
}

void CStandInView::OnObjectMoved(CHyperOb*)
{
    Note("OnObjectMoved");
}

void CStandInView::OnObjectSized(CHyperOb*)
{
    Note("OnObjectSized");
}

void CStandInView::OnControlWindowChanged(HWND)
{
    Note("OnControlWindowChanged");
}

void CStandInView::SetNextFormPosition(int flag)
{
    Note("SetNextFormPosition " + Number(flag));
}

void CStandInView::ThrowIfAborted()
{
    // The abort becomes the not-supported exception that RunLocked treats as closing the form.
    if (m_aborted)
        AfxThrowNotSupportedException();
}

void CStandInView::CloseForm()
{
    // Closing happens once; later calls do nothing.
    if (m_closing)
        return;
    m_closing = TRUE;
    Note("CloseForm");
}

CVbsContext* CStandInView::GetScriptContext()
{
    // Any address of ours will do: the stand-in runtime only compares it with none.
    return m_hasScriptContext ? reinterpret_cast<CVbsContext*>(&m_contextTag) : nullptr;
}

// ---- CStandInRuntime

CStandInRuntime::CStandInRuntime(CCallLog& log) : m_log(log)
{
    // This runtime becomes the one that SetHyperRuntime holds until its destructor clears it.
    SetHyperRuntime(this);
}

CStandInRuntime::~CStandInRuntime()
{
    SetHyperRuntime(nullptr);
    // Stored results are cleared so the resources they hold are freed.
    for (auto& [name, result] : m_results)
        VariantClear(&result);
}

int CStandInRuntime::VbsInvoke(CVbsContext* context, LPCTSTR procedure, DISPPARAMS* args, VARIANT* result)
{
    const std::string name = Text(procedure);
    m_log.Add("VbsInvoke " + name + " " + Number(args ? args->cArgs : 0));
    // Without a context the call fails with 1, before the hook runs.
    if (context == nullptr)
        return 1;
    if (m_onInvoke) {
        // A script that sets what makes it run again ends when the stack is full.
        if (m_depth >= kMaxScriptDepth) {
            m_log.Add("ScriptStackFull " + name);
            return 1;
        }
        ++m_depth;
        try {
            m_onInvoke(name);
        } catch (...) {
            // The depth is restored even when the hook throws.
            --m_depth;
            throw;
        }
        --m_depth;
    }
    auto code = m_codes.find(name);
    // A non-zero code set for the procedure is answered without copying any result. Otherwise the
    // stored result is copied when the caller asks for one.
    if (code != m_codes.end() && code->second != 0)
        return code->second;
    auto it = m_results.find(name);
    if (result != nullptr && it != m_results.end())
        VariantCopy(result, &it->second);
    return 0;
}

void CStandInRuntime::FormatLongValue(LONG value, LPCTSTR format, CString& text)
{
    m_log.Add("FormatLongValue " + Text(format));
    // The format is ignored; the value prints as a plain decimal.
    text.Format("%d", int(value));
}

void CStandInRuntime::FormatDoubleValue(double value, LPCTSTR format, CString& text)
{
    m_log.Add("FormatDoubleValue " + Text(format));
    text.Format("%g", value);
}

void CStandInRuntime::SetResult(const char* procedure, const VARIANT& result, int code)
{
    // A new slot is zero-initialised, which is VT_EMPTY, so clearing it before the copy is
    // harmless.
    VARIANT& slot = m_results[procedure];
    VariantClear(&slot);
    VariantCopy(&slot, &result);
    m_codes[procedure] = code;
}
