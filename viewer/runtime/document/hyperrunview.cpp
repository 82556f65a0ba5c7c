// The run view's life: creation, the maps of its objects, the form's start and end, the script
// program it owns and the run state.
#include "hyperrunview.h"

#include "hyperruntime.h"
#include "scriptprogram.h"
#include "server/hyperserver.h"
#include "vbscontext.h"

#include "model/basicrun.h"
#include "model/ctrl/hyperctrl.h"
#include "model/object/anchors.h"
#include "model/object/hyperob.h"
#include "model/scripttext.h"
#include "model/services/viewpasses.h"

#include "archive/exceptions.h"
#include "base/trace.h"
#include "ui/frame.h"
#include "ui/olecontrol.h"
#include "ui/winthread.h"
#include "ui/winuser.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <utility>

IMPLEMENT_DYNCREATE(CHyperRunView, CRunViewPart)

BEGIN_MESSAGE_MAP(CHyperRunView, CRunViewPart)
ON_WM_CREATE()
ON_WM_ERASEBKGND()
ON_WM_SIZE()
ON_MESSAGE(WM_HYPER_MOVEFOCUS, &CHyperRunView::OnMoveFocus)
ON_COMMAND(ID_HYPER_CLOSEFORM, &CHyperRunView::OnCloseFormCommand)
END_MESSAGE_MAP()

namespace {

// The kinds of the form objects and the classes they stand for; a class the program lacks is
// not entered.
const struct
{
    WORD kind;
    const char* className;
} kFormObjectKinds[] = {
    {60448, "CTextOb"},    {60449, "CTextRt"},     {60450, "CLineOb"},    {60451, "CRectOb"},
    {60452, "CGaugeRt"},   {60453, "CEditCtrlOb"}, {60454, "CBtnRteOb"},  {60456, "CEditLongOb"},
    {60457, "CEditDblOb"}, {60458, "CGraphRt"},    {60459, "CPointerRt"}, {60460, "CRadioRt"},
    {60461, "CComboRt"},   {60462, "CBitmapOb"},   {60464, "CSliderRt"},  {60465, "CSpinnerRt"},
    {60466, "CCheckRt"},   {60467, "CListBoxRt"},  {60468, "CMLEditOb"},  {60469, "CGenericOcx"},
    {60471, "CCircleOb"},  {60472, "CLineOb"},     {60473, "CBorderOb"},  {60478, "CArcOb"},
    {60480, "CHiliteOb"},  {60481, "CConnectOb"},
};

BOOL IsObjectOf(CObject* object, const CRuntimeClass* runtimeClass)
{
    return runtimeClass == nullptr || (object != nullptr && object->IsKindOf(runtimeClass));
}

} // namespace

// ---- Construction and windows

CHyperRunView::CHyperRunView()
{
    CreateProgram();
}

CHyperRunView::~CHyperRunView()
{
    RemoveFromLiveViews();
    // The program's named items refer to the objects: it goes first.
    if (m_program) {
        m_program->DestroyScriptContext(FALSE);
        m_program->ReleaseNamedItems();
        m_program.reset();
    }
    if (m_controlBrush.m_hObject != nullptr)
        m_controlBrush.DeleteObject();
}

void CHyperRunView::CreateProgram()
{
    m_program = std::make_unique<CScriptProgram>(*this, GetRunSettingsRecord());
    m_program->m_formBoxWindows = [this](IScriptBoxWindows* own) -> IScriptBoxWindows* {
        CHyperRunDoc* document = GetRunDocument();
        return document != nullptr ? document->BoxWindowsOfForm(own) : own;
    };
    m_program->m_listVariables = [this](std::vector<std::pair<CString, IDispatch*>>& variables) {
        auto* server = dynamic_cast<CHyperServer*>(m_server);
        if (server == nullptr)
            return;
        for (const auto& [id, variable] : server->GetVariables()) {
            auto* automation = dynamic_cast<CVarGet*>(variable);
            CString name;
            if (id < 0x8000 && automation != nullptr && server->GetVariableName(name, id, this))
                variables.push_back(
                    {CHyperServer::MakeScriptIdentifier(name), automation->GetIDispatch(FALSE)});
        }
    };
    m_program->m_onScriptError = [this](const CScriptErrorReport& report) { ReportScriptError(report); };
}

void CHyperRunView::ReportScriptError(const CScriptErrorReport& report)
{
    if (m_onScriptError)
        m_onScriptError(report);
    else
        Trace("viewer", "script error in %s %s line %ld: %s", report.m_objectName.GetString(),
              report.m_eventName.GetString(), long(report.m_lineInBlock), report.m_message.GetString());
    // A stop the engine makes where no entry of the view's fails with it (a box an ended entry
    // asked for, one too many as it shows) closes the form as a stopped entry does: left
    // running, its timer went on sending what it asked, its boxes refused.
    if (report.m_stopped)
        CloseForm();
}

BOOL CHyperRunView::Create(LPCSTR className, LPCSTR windowName, DWORD style, const RECT& rect, CWnd* parent,
                           UINT id, void* createParam)
{
    if (!CRunViewPart::Create(className, windowName, style, rect, parent, id, createParam))
        return FALSE;
    SetScrollSizes(MM_TEXT, CSize(rect.right - rect.left, rect.bottom - rect.top));
    ::SetWindowPos(m_hWnd, nullptr, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
    // The kind map is filled once: the view's first creation.
    if (m_kindMap.IsEmpty())
        RegisterObjectClasses();
    return TRUE;
}

int CHyperRunView::OnCreate(LPCREATESTRUCT create)
{
    // A view without a form shows an empty page; a document's read replaces it.
    if (!m_record.m_page)
        CreateViewOb();
    const int created = CRunViewPart::OnCreate(create);
    if (created != -1)
        PrepareInput();
    return created;
}

void CHyperRunView::RegisterObjectClasses()
{
    for (const auto& entry : kFormObjectKinds) {
        if (CRuntimeClass* runtimeClass = CRuntimeClass::FromName(entry.className))
            RegisterObjectClass(entry.kind, runtimeClass);
    }
}

int CHyperRunView::GetObjectClassId(CHyperOb* object)
{
    if (object == nullptr)
        return -1;
    auto* owner = dynamic_cast<CHyperRunView*>(object->GetOwner());
    CMapWordToPtr& kinds = owner != nullptr ? owner->m_kindMap : m_kindMap;
    const CRuntimeClass* runtimeClass = object->GetRuntimeClass();
    POSITION position = kinds.GetStartPosition();
    while (position != nullptr) {
        WORD kind = 0;
        void* value = nullptr;
        kinds.GetNextAssoc(position, kind, value);
        if (value == runtimeClass)
            return kind;
    }
    return -1;
}

CHyperViewOb* CHyperRunView::CreateViewOb()
{
    m_record.m_page = std::make_unique<CHyperViewOb>();
    m_record.m_page->SetOwner(this);
    return m_record.m_page.get();
}

CHyperRunDoc* CHyperRunView::GetRunDocument() const
{
    return dynamic_cast<CHyperRunDoc*>(CView::GetDocument());
}

HWND CHyperRunView::GetParentFrame()
{
    CFrameWnd* frame = CView::GetParentFrame();
    return frame != nullptr ? frame->m_hWnd : nullptr;
}

CHyperFrameOb* CHyperRunView::XDocServices::CreateFrameOb()
{
    CHyperRunDoc* document = m_view.GetRunDocument();
    if (document == nullptr || !document->CreateFrameOb())
        return nullptr;
    return document->GetFrameOb();
}

BOOL CHyperRunView::XDocServices::SaveModified()
{
    CHyperRunDoc* document = m_view.GetRunDocument();
    return document == nullptr || document->SaveModified();
}

const CExtLF* CHyperRunView::XDocServices::GetDefaultFont()
{
    return &GetRunSettingsRecord().m_defaultFont;
}

// ---- Lifecycle

void CHyperRunView::OnInitialUpdate()
{
    CWaitCursor wait;
    CRunViewPart::OnInitialUpdate();
    m_firstUpdatePending = FALSE;
    SetScrollSizes(MM_TEXT, CSize(0, 0));
    CHyperViewOb* page = GetPageObject();
    if (page != nullptr && IsScaled())
        ScaleToPage(page->m_scrollWidth, page->m_scrollHeight);
    // Without a data server there is nothing to record to: the form records on close unasked.
    if (page != nullptr && m_server == nullptr)
        page->m_autoRecord = 2;
    OnViewReady();
    if (!m_inLiveViews) {
        GetRunSettingsRecord().m_liveRunViews.push_back(this);
        m_inLiveViews = TRUE;
    }
    if (AutoRunOnUpdate())
        RunForm(FALSE);
    else if (m_hWnd != nullptr)
        SendMessage(WM_HYPER_FORMSTART, 0, 0);
    // A start that closed the form has deleted its objects: the walk takes those still there.
    for (INT_PTR i = 0; i < m_record.m_objects.GetSize(); ++i)
        ObjectAt(i)->OnViewInitialUpdate();
}

void CHyperRunView::RemoveFromLiveViews()
{
    if (!m_inLiveViews)
        return;
    std::vector<IHyperRunView*>& views = GetRunSettingsRecord().m_liveRunViews;
    views.erase(std::remove(views.begin(), views.end(), static_cast<IHyperRunView*>(this)), views.end());
    m_inLiveViews = FALSE;
}

BOOL CHyperRunView::RunForm(BOOL quiet)
{
    XEntry entry(*this);
    if (m_hWnd != nullptr)
        SendMessage(WM_HYPER_FORMSTART, 0, 0);
    SuspendPump(TRUE);
    if (!quiet && m_frameOb != nullptr)
        m_frameOb->NotifyFormOpen(this, 0);
    if (!LoadScripts(TRUE)) {
        if (m_frameOb != nullptr)
            m_frameOb->NotifyFormEnded();
        return FALSE;
    }
    StartRun(FALSE);
    if (m_hWnd != nullptr)
        EnableWindow(TRUE);
    return TRUE;
}

BOOL CHyperRunView::LoadScripts(BOOL compile)
{
    if (!compile)
        return m_program->CompileScripts(FALSE);
    if (!CheckUniqueNames())
        return FALSE;
    if (!m_program->CompileScripts(TRUE))
        return FALSE;
    CVbsContext* context = m_program->GetContext();
    if (context != nullptr && m_scriptTimeLimit != ULONG(-1))
        VbsSetTimeLimit(context, m_scriptTimeLimit);
    return TRUE;
}

void CHyperRunView::StartRun(BOOL stop)
{
    CHyperViewOb* page = GetPageObject();
    CHyperFrameOb* frame = GetFrameOb();
    if (!stop && IsScaled())
        ScrollToPosition(CPoint(0, 0));
    m_tooltipTool = -1;
    SetNextCtrlId(kFirstControlId);
    m_savedFocus = nullptr;
    // Objects take their own entries out at stop: the maps are emptied after them.
    if (!stop) {
        m_controlIdMap.RemoveAll();
        m_mnemonicMap.RemoveAll();
        m_nameMap.RemoveAll();
    }

    // The form's own variables exist while it runs: its objects bind them by relative ids and its
    // scripts by name, from the registration on.
    if (!stop && frame != nullptr && !frame->BindLocalLists(this, FALSE))
        Trace("viewer", "the form's local variables could not all be made");

    const BOOL busy = m_busy;
    m_busy = TRUE;
    const BOOL creationOrder = GetRunSettingsRecord().m_creationOrder;
    const INT_PTR count = m_record.m_objects.GetSize();
    BOOL aborted = FALSE;
    try {
        // Windows made from the last object to the first give the last the first place in the
        // tab order. At stop every object lets go, whatever a script made of its visibility.
        for (INT_PTR i = count - 1; i >= 0; --i) {
            CHyperOb* object = ObjectAt(i);
            if (stop || (object->IsVisible() && (!object->IsExternalWindow() || !creationOrder)))
                object->RegisterName(stop);
        }
        if (!stop && creationOrder) {
            for (INT_PTR i = 0; i < count; ++i) {
                CHyperOb* object = ObjectAt(i);
                if (object->IsVisible() && object->IsExternalWindow())
                    object->RegisterName(FALSE);
            }
        }
        if (stop) {
            if (page != nullptr)
                page->RegisterName(TRUE);
            if (frame != nullptr) {
                frame->RegisterName(TRUE);
                frame->UnbindLocalLists();
            }
            m_controlIdMap.RemoveAll();
            m_mnemonicMap.RemoveAll();
            m_nameMap.RemoveAll();
            m_scriptsBound = FALSE;
        } else {
            if (page != nullptr) {
                SetObjectNameEntry(page->m_name, page);
                page->RegisterName(FALSE);
            }
            if (frame != nullptr) {
                SetObjectNameEntry(frame->m_name, frame);
                frame->RegisterName(FALSE);
            }
            // Enable and Visible conditions run scripts: a failing one aborts the start.
            aborted = !RunLocked(*this, [&] {
                for (INT_PTR i = count - 1; i >= 0; --i) {
                    CHyperOb* object = ObjectAt(i);
                    if (object->IsVisible())
                        object->BindScripts();
                }
                if (page != nullptr)
                    page->BindScripts();
                if (frame != nullptr)
                    frame->BindScripts();
            });
            if (!aborted && m_program->GetContext() != nullptr)
                m_program->BindDeclaredObjects();
            m_scriptsBound = !aborted;
        }
        if (!aborted && m_hWnd != nullptr)
            UpdateData(FALSE);
    } catch (...) {
        m_busy = busy;
        throw;
    }
    m_busy = busy;
    if (m_controlBrush.m_hObject != nullptr)
        m_controlBrush.DeleteObject();
    if (stop || aborted)
        return;

    m_controlBrush.CreateSolidBrush(page != nullptr ? page->GetColor() : RGB(255, 255, 255));
    FocusNext(-1, 0);
    m_closing = FALSE;
    SuspendPump(FALSE);

    // The program's global code, then the Initialize scripts: a failing one closes the form.
    BOOL started = TRUE;
    if (!RunLocked(*this, [&] { started = m_program->GetContext() == nullptr || m_program->StartScripts(); }))
        return;
    if (!started) {
        CloseForm();
        return;
    }
    if (page != nullptr && !RunScript(&page->m_initialize, nullptr))
        return;
    for (INT_PTR i = m_record.m_objects.GetSize() - 1; i >= 0 && !m_closing; --i) {
        if (i >= m_record.m_objects.GetSize())
            continue;
        CHyperOb* object = ObjectAt(i);
        if (object->IsVisible() && !RunScript(&object->m_initialize, nullptr))
            return;
    }
    if (m_closing)
        return;
    PumpData(FALSE);
    SuspendPump(page != nullptr && page->m_reportLock != 0);
}

BOOL CHyperRunView::StopForm(BOOL quiet)
{
    CancelRun();
    EndScriptInstances();
    LoadScripts(FALSE);
    if (!quiet && m_frameOb != nullptr)
        m_frameOb->NotifyFormEnded();
    StartRun(TRUE);
    if (m_hWnd != nullptr)
        EnableWindow(TRUE);
    return TRUE;
}

void CHyperRunView::EndForm()
{
    // The focus in the form's windows stays with the view when they go (a stopped form closes):
    // left to none, the operator's keys (F5, the reload) reached nothing.
    const HWND focus = ::GetFocus();
    const bool focusHere = !m_windowGoing && m_hWnd != nullptr && focus != nullptr &&
                           (focus == m_hWnd || ::IsChild(m_hWnd, focus));
    struct SKeepFocus
    {
        CHyperRunView& view;
        bool keep;
        ~SKeepFocus()
        {
            if (keep && view.m_hWnd != nullptr && ::IsWindow(view.m_hWnd) && ::GetFocus() == nullptr)
                ::SetFocus(view.m_hWnd);
        }
    } const keepFocus{*this, focusHere};
    RemoveFromLiveViews();
    if (m_program) {
        EndScriptInstances();
        m_program->DestroyScriptContext(FALSE);
    }
    // The maps point into the objects that go now.
    m_controlIdMap.RemoveAll();
    m_mnemonicMap.RemoveAll();
    m_nameMap.RemoveAll();
    m_buttonDownTarget = nullptr;
    m_exchangeObject = nullptr;
    for (INT_PTR i = 0; i < m_record.m_objects.GetSize(); ++i)
        delete m_record.m_objects.GetAt(i);
    m_record.m_objects.RemoveAll();
    m_record.m_page.reset();
    // A form that comes next starts afresh.
    m_runState = RunRunning;
    if (m_frameOb != nullptr) {
        // A server shared by views (the viewer's) would keep an ended form's variables.
        m_frameOb->UnbindLocalLists();
        m_frameOb->NotifyFormEnded();
    }
}

void CHyperRunView::ClearRecord()
{
    if (m_scriptsBound)
        StopForm(TRUE);
    EndForm();
    CRunViewPart::ClearRecord();
}

void CHyperRunView::SerializeRecord(CArchive& ar)
{
    if (ar.IsLoading() && (m_scriptsBound || m_record.m_objects.GetSize() > 0))
        ClearRecord();
    CRunViewPart::SerializeRecord(ar);
}

void CHyperRunView::PostNcDestroy()
{
    // The script that runs still holds the view and its objects.
    if (m_goneUnderEntry) {
        m_deletePending = TRUE;
        return;
    }
    // A modal view read its frame itself.
    if (m_modal) {
        delete m_frameOb;
        m_frameOb = nullptr;
    }
    CRunViewPart::PostNcDestroy();
}

LRESULT CHyperRunView::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // The last message lets the view go: no entry outlives it.
    std::optional<XEntry> entry;
    if (message != WM_NCDESTROY)
        entry.emplace(*this);
    // The view's window goes before its form ends (a container that destroys the control's
    // windows first): the instances end while the windows of its controls still stand.
    // Under a running script (the container closed its window while a box was up) the instances
    // and objects stay until the outermost entry returns; without windows no Terminate runs.
    if (message == WM_DESTROY && m_entryDepth == 1)
        EndScriptInstances();
    if (message == WM_NCDESTROY) {
        m_windowGoing = TRUE;
        if (m_entryDepth > 0) {
            m_goneUnderEntry = TRUE;
            StopEntries();
        } else {
            EndForm();
        }
    }
    // The view's focus is its remembered control's, while that window lives.
    if (message == WM_SETFOCUS && !IsEditMode()) {
        if (m_savedFocus != nullptr && ::IsWindow(m_savedFocus) && ::IsChild(m_hWnd, m_savedFocus) &&
            ::IsWindowEnabled(m_savedFocus)) {
            ::SetFocus(m_savedFocus);
            return 0;
        }
        m_savedFocus = nullptr;
    }
    if (message == WM_HSCROLL || message == WM_VSCROLL) {
        if (lParam != 0)
            ForwardControlScroll(*this, int(LOWORD(wParam)), reinterpret_cast<HWND>(lParam));
    }
    LRESULT routed = 0;
    if (message != WM_NCDESTROY && RouteInputMessage(message, wParam, lParam, routed))
        return routed;
    return CRunViewPart::WindowProc(message, wParam, lParam);
}

// ---- Names, ids and kinds

BOOL CHyperRunView::CheckUniqueNames()
{
    std::map<std::string, CObject*> seen;
    std::map<std::string, BOOL> reported;
    CObArray duplicates;
    CString report;
    for (INT_PTR i = 0; i < m_record.m_objects.GetSize(); ++i) {
        CHyperOb* object = ObjectAt(i);
        const std::string name(object->m_name.GetString());
        auto it = seen.find(name);
        if (it == seen.end()) {
            seen.emplace(name, object);
            continue;
        }
        if (!reported[name]) {
            reported[name] = TRUE;
            duplicates.Add(it->second);
            report += " '" + CString(name.c_str()) + "'";
        }
        duplicates.Add(object);
    }
    if (duplicates.IsEmpty())
        return TRUE;
    return ReportDuplicateNames(report, duplicates);
}

BOOL CHyperRunView::ReportDuplicateNames(const CString& report, const CObArray&)
{
    if (m_onDuplicateNames)
        m_onDuplicateNames(report);
    else
        Trace("viewer", "form not started: names used twice:%s", report.GetString());
    return FALSE;
}

BOOL CHyperRunView::SetObjectNameEntry(LPCTSTR name, CHyperBaseOb* object)
{
    if (name == nullptr || name[0] == '\0')
        return FALSE;
    m_nameMap.SetAt(name, object);
    return TRUE;
}

CHyperBaseOb* CHyperRunView::FindObject(LPCTSTR name, const CRuntimeClass* runtimeClass)
{
    const CString wanted(name ? name : "");
    void* entry = nullptr;
    const BOOL mapped = !wanted.IsEmpty() && m_nameMap.Lookup(wanted, entry);
    if (mapped && IsObjectOf(static_cast<CHyperBaseOb*>(entry), runtimeClass))
        return static_cast<CHyperBaseOb*>(entry);
    for (INT_PTR i = 0; i < m_record.m_objects.GetSize(); ++i) {
        CHyperOb* object = ObjectAt(i);
        if (object->m_name.CompareNoCase(wanted) == 0 && IsObjectOf(object, runtimeClass))
            return object;
    }
    CHyperViewOb* page = GetPageObject();
    if (page != nullptr && page->m_name.CompareNoCase(wanted) == 0)
        return page;
    if (m_frameOb != nullptr && m_frameOb->m_name.CompareNoCase(wanted) == 0)
        return m_frameOb;
    return mapped ? static_cast<CHyperBaseOb*>(entry) : nullptr;
}

UINT CHyperRunView::AllocCtrlId(CHyperOb* object)
{
    if (object == nullptr)
        return 0;
    if (auto* ctrl = dynamic_cast<CHyperCtrl*>(object); ctrl != nullptr && ctrl->HasWindow()) {
        const UINT id = UINT(ctrl->GetCtrlWindow()->GetDlgCtrlID());
        m_controlIdMap.SetAt(WORD(id), object);
        return id;
    }
    void* taken = nullptr;
    // A WORD key: at most every id once.
    for (int tries = 0; tries <= 0xFFFF && m_controlIdMap.Lookup(WORD(m_nextControlId), taken); ++tries)
        m_nextControlId = (m_nextControlId + 1) & 0xFFFF;
    const UINT id = m_nextControlId;
    m_controlIdMap.SetAt(WORD(id), object);
    m_nextControlId = (id + 1) & 0xFFFF;
    return id;
}

void CHyperRunView::RegisterAccelerator(UINT key, CHyperOb* object)
{
    m_mnemonicMap.SetAt(WORD(key), object);
}

int CHyperRunView::FindObjectIndex(CHyperOb* object)
{
    for (INT_PTR i = 0; i < m_record.m_objects.GetSize(); ++i) {
        if (ObjectAt(i) == object)
            return int(i);
    }
    return -1;
}

void CHyperRunView::GetObjectDescription(CString& text, CHyperOb* object)
{
    text = object != nullptr ? CString(object->GetRuntimeClass()->m_lpszClassName) : CString();
}

int CHyperRunView::GetObjectsOfGroup(int groupId, CObArray& objects)
{
    for (INT_PTR i = 0; i < m_record.m_objects.GetSize(); ++i) {
        if (ObjectAt(i)->m_groupIndex == groupId)
            objects.Add(ObjectAt(i));
    }
    return int(objects.GetSize());
}

int CHyperRunView::GetGroupedObjects(CObArray& objects)
{
    for (INT_PTR i = 0; i < m_record.m_objects.GetSize(); ++i) {
        CHyperOb* object = ObjectAt(i);
        if (object != nullptr && object->m_groupIndex >= 0)
            objects.Add(object);
    }
    return int(objects.GetSize());
}

int CHyperRunView::GetObjectsWithList89(CObArray& objects, BOOL)
{
    for (INT_PTR i = m_record.m_objects.GetSize() - 1; i >= 0; --i) {
        if (ObjectAt(i)->GetAnchorAsst(FALSE) != nullptr)
            objects.Add(ObjectAt(i));
    }
    return int(objects.GetSize());
}

int CHyperRunView::GetObjectsWithList94(CObArray& objects, BOOL tiedOnly)
{
    for (INT_PTR i = 0; i < m_record.m_objects.GetSize(); ++i) {
        CSnapTiesAsst* ties = ObjectAt(i)->GetSnapTies();
        if (ties != nullptr && (!tiedOnly || ties->HasTies()))
            objects.Add(ObjectAt(i));
    }
    return int(objects.GetSize());
}

BOOL CHyperRunView::OnAmbientProperty(COleControlSite* site, DISPID id, VARIANT* value)
{
    if (value == nullptr)
        return FALSE;
    if (id == DISPID_AMBIENT_USERMODE) {
        if (m_hWnd != nullptr && !IsWindowEnabled())
            EnableWindow(TRUE);
        VariantInit(value);
        value->vt = VT_BOOL;
        value->boolVal = IsEditMode() ? VARIANT_FALSE : VARIANT_TRUE;
        return TRUE;
    }
    if (id == DISPID_AMBIENT_BACKCOLOR) {
        VariantInit(value);
        value->vt = VT_I4;
        value->lVal = LONG(GetPageObject() != nullptr ? GetPageObject()->m_color : COLORREF(-1));
        return TRUE;
    }
    return CRunViewPart::OnAmbientProperty(site, id, value);
}

// ---- Scripts

CVbsContext* CHyperRunView::GetScriptContext()
{
    return m_program ? m_program->GetContext() : nullptr;
}

CString CHyperRunView::MakeProcedureName(LPCTSTR objectName, LPCTSTR caption, int index, LPCTSTR separator)
{
    return CScriptProgram::MakeProcedureName(objectName, caption, index, separator);
}

VBTYPENAMEPROC CHyperRunView::GetKeywordFunction()
{
    return &GetVbTypeName;
}

int CHyperRunView::RunScript(CBasicRun* script, DISPPARAMS* args)
{
    XEntry entry(*this);
    if (script == nullptr || GetScriptContext() == nullptr || script->IsEmpty())
        return TRUE;
    return RunLocked(*this, [&] { script->Run(args); });
}

// ---- The run state

void CHyperRunView::ThrowIfAborted()
{
    if (m_runState == RunAborted)
        AfxThrowNotSupportedException();
}

void CHyperRunView::SetAbortFlag(BOOL abort)
{
    if (abort)
        m_runState = RunAborted;
}

void CHyperRunView::CancelRun()
{
    if (m_runState != RunRunning)
        return;
    m_runState = RunCancelled;
    if (CHyperViewOb* page = GetPageObject())
        RunScript(&page->m_terminate, nullptr);
}

void CHyperRunView::CloseForm()
{
    if (m_closing)
        return;
    SetModified(FALSE);
    if (m_hWnd != nullptr)
        PostMessage(WM_COMMAND, ID_HYPER_CLOSEFORM, 0);
    m_closing = TRUE;
}

void CHyperRunView::EndScriptInstances()
{
    // Without the form's windows a Terminate would reach controls that are gone: the instances
    // go without theirs, as when the engine closes.
    if (!m_program || m_windowGoing || m_program->GetContext() == nullptr)
        return;
    // A Close, end or open asked for by a Terminate is this end: nothing is left posted to end
    // or replace the form that comes next.
    const BOOL closing = m_closing;
    const BOOL endPending = m_endPending;
    const BOOL parentClosePending = m_parentClosePending;
    const std::optional<CString> openPending = m_openPending;
    m_closing = TRUE;
    // An entry: a window closed under a Terminate's box leaves the view, its objects and its
    // frame standing until the Terminate has returned, and they go then.
    XEntry entry(*this);
    try {
        CServerLock lock(GetServer());
        m_program->ReleaseScriptVariables();
    } catch (CException& e) {
        e.Delete();
    }
    m_endPending = endPending;
    m_parentClosePending = parentClosePending;
    m_openPending = openPending;
    m_closing = closing;
}

void CHyperRunView::StopEntries()
{
    // What is left of the entries under way would run without the form's windows: the script
    // stops at its next step, and until then reaches nothing of its host, so it shows, sends and
    // opens nothing more (an event's, a box's, the form's end's alike); the instances of a form's
    // end go without theirs.
    CHHVBScriptEngine* engine = nullptr;
    if (CVbsContext* context = GetScriptContext(); context != nullptr && VbsGetEngine(context, &engine) == 1 &&
                                                   engine != nullptr)
        engine->InterruptScriptThread(SCRIPTTHREADID_BASE, nullptr, 0);
}

CHyperRunView::XEntry::~XEntry()
{
    m_view.LeaveEntry();
}

bool CHyperRunView::XLoopWatch::WatchedLoopBegins(HWND window)
{
    // The view's own window, or one within it (a hosted control's, a chart's inside that).
    const HWND view = m_view.m_hWnd;
    if (view == nullptr || window == nullptr || (window != view && !::IsChild(view, window)))
        return false;
    ++m_view.m_entryDepth;
    return true;
}

void CHyperRunView::XLoopWatch::WatchedLoopEnded()
{
    m_view.LeaveEntry();
}

void CHyperRunView::LeaveEntry()
{
    if (--m_entryDepth != 0)
        return;
    if (m_goneUnderEntry) {
        m_goneUnderEntry = FALSE;
        m_parentClosePending = FALSE;
        m_endPending = FALSE;
        m_openPending.reset();
        EndForm();
        // The caller of the outermost entry may still reach the view (and its frame) as it
        // returns: they go on the loop's next pass, the view first.
        std::vector<std::function<void()>> after;
        after.swap(m_afterEntries);
        if (m_deletePending && !AfxPostUiThreadTask([this] { PostNcDestroy(); }))
            m_deletePending = FALSE;
        for (std::function<void()>& task : after)
            if (!AfxPostUiThreadTask(task))
                task();
        return;
    }
    // A form that ends takes no other in its place.
    if (m_parentClosePending || m_endPending)
        m_openPending.reset();
    if (m_openPending) {
        auto* text = new CString(*m_openPending);
        m_openPending.reset();
        if (m_hWnd == nullptr || !PostMessage(WM_HYPER_OPENFORM, 0, reinterpret_cast<LPARAM>(text)))
            delete text;
    }
    if (m_parentClosePending) {
        m_parentClosePending = FALSE;
        // Posted, not sent: the close is taken once the outermost entry has returned.
        if (const HWND parent = m_hWnd != nullptr ? ::GetParent(m_hWnd) : nullptr)
            ::PostMessageA(parent, WM_CLOSE, 0, 0);
    }
    if (m_endPending) {
        m_endPending = FALSE;
        if (m_hWnd != nullptr)
            PostMessage(WM_COMMAND, ID_HYPER_CLOSEFORM, 0);
    }
    // Posted, never run here: the caller of the outermost entry may still use the form's objects
    // as it returns (an object's click after its script).
    std::vector<std::function<void()>> after;
    after.swap(m_afterEntries);
    for (std::function<void()>& task : after)
        if (!AfxPostUiThreadTask(task))
            Trace("viewer", "a task that waited for the form's script was dropped: no loop takes it");
}

BOOL CHyperRunView::AfterEntriesEnd(std::function<void()> task)
{
    if (!m_goneUnderEntry || m_entryDepth == 0)
        return FALSE;
    m_afterEntries.push_back(std::move(task));
    return TRUE;
}

BOOL CHyperRunView::WhenEntriesEnd(std::function<void()> task)
{
    if (m_entryDepth == 0)
        return FALSE;
    m_afterEntries.push_back(std::move(task));
    return TRUE;
}

BOOL CHyperRunView::DeferParentClose()
{
    if (m_entryDepth == 0)
        return FALSE;
    m_parentClosePending = TRUE;
    return TRUE;
}

void CHyperRunView::EndFormWhenFree()
{
    if (m_entryDepth > 0) {
        m_endPending = TRUE;
        return;
    }
    EndForm();
}

void CHyperRunView::OnCloseFormCommand()
{
    // Dispatched inside a script (its message box): the objects still run; the end comes when
    // the outermost entry returns.
    if (m_entryDepth > 1) {
        m_endPending = TRUE;
        return;
    }
    EndForm();
    CreateViewOb();
    if (m_hWnd != nullptr)
        Invalidate(TRUE);
    if (m_onFormClosed)
        m_onFormClosed();
}
