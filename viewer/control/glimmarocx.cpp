// The viewer control's template, document, frame and view (see glimmarocx.h).
#include "glimmarocx.h"

#include "aboutdlg.h"
#include "glimmarctl.h"
#include "glimmarserver.h"

#include "comm/commmanager.h"
#include "comm/commsettings.h"
#include "comm/logoninfo.h"
#include "comm/portmessages.h"
#include "comm/station.h"
#include "comm/worker.h"

#include "gdi/wingdi.h"
#include "ui/menu.h"
#include "ui/resources.h"
#include "ui/winthread.h"
#include "vbscontext.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <optional>
#include <string>

namespace {

SLoadingScreenSettings& LoadingSettings()
{
    static SLoadingScreenSettings s_settings;
    return s_settings;
}

// An OLE colour as drawn: a system colour by its index, else the colour itself.
COLORREF ColorOfOle(DWORD color)
{
    if ((color & 0xFF000000u) == 0x80000000u)
        return COLORREF(::GetSysColor(int(color & 0xFFu)));
    return COLORREF(color & 0x00FFFFFFu);
}

} // namespace

CString GlimmarText(UINT id, LPCSTR fallback, LPCSTR insert)
{
    char loaded[512];
    CString text = ::LoadStringA(AfxGetResourceHandle(), id, loaded, int(sizeof loaded)) > 0
                       ? CString(loaded)
                       : CString(fallback);
    // Put in as text: a translation is never a format.
    const int at = insert ? text.Find("%s") : -1;
    if (at >= 0)
        text = text.Left(at) + insert + text.Mid(at + 2);
    return text;
}

const SLoadingScreenSettings& GetLoadingScreenSettings()
{
    return LoadingSettings();
}

void SetLoadingScreenSettings(const SLoadingScreenSettings& settings)
{
    LoadingSettings() = settings;
}

// ---- The template -----------------------------------------------------------------------------

IMPLEMENT_DYNAMIC(CGlimmarActiveXDocTemplate, CActiveXDocTemplate)

CGlimmarActiveXDocTemplate::CGlimmarActiveXDocTemplate()
    : CActiveXDocTemplate(RUNTIME_CLASS(CGlimmarOcxDoc), RUNTIME_CLASS(CGlimmarOcxFrame),
                          RUNTIME_CLASS(CGlimmarOcxView))
{
}

CString CGlimmarActiveXDocTemplate::GetDocumentFileName() const
{
    // Any name will do: the open reads the control's download.
    return m_control && m_control->GetDataPath().HasDownload() ? m_control->GetFormAddress() : CString();
}

BOOL CGlimmarActiveXDocTemplate::EndOpenForm()
{
    auto* form = dynamic_cast<CGlimmarOcxDoc*>(m_pOnlyDoc);
    if (!form)
        return TRUE;
    CTempValue<BOOL> ending(m_ending, TRUE);
    // What the operator entered is recorded, or not, as asked, while its form still stands.
    const BOOL kept = form->SaveModified();
    form->DeleteContents();
    if (CRunViewPart* view = form->GetRunView())
        view->SetModified(FALSE);
    return kept;
}

CDocument* CGlimmarActiveXDocTemplate::OpenDocumentFile(LPCSTR path, BOOL makeVisible)
{
    // Asked while the form ends under this open (a Terminate's box): this open reads what is
    // there to read once the form has ended.
    if (m_ending)
        return nullptr;
    // The form open now ends first, its scripts and their instances under its own origin,
    // server and settings: nothing of the next form is the document's or the process's before.
    const bool hadFrame = m_pFrameWnd != nullptr;
    const BOOL kept = EndOpenForm();
    if (hadFrame && m_pFrameWnd == nullptr) {
        // The window was closed under the form's end: nothing more is opened, and what the
        // window held goes with it.
        if (m_control)
            m_control->SetDocument(nullptr);
        return nullptr;
    }
    const bool complete = m_control && m_control->GetReadyState() == READYSTATE_COMPLETE;
    bool serverLess = false;
    CString server;
    if (complete) {
        CComManager& manager = ComManagerInstance();
        server = m_control->GetDataPath().GetServerName();
        if (server.IsEmpty()) {
            LoadSettings(manager);
            serverLess = true;
        } else {
            manager.m_settings.m_type = kCommTypeSocket;
            manager.m_settings.m_address = server;
        }
    }
    CDocument* document = nullptr;
    // Whatever the caller names (the download's file, the document's path on a reload), the
    // form is the control's download: a copy is made for the read and deleted after it.
    COrvaneDataPath* download =
        m_control && m_control->GetDataPath().HasDownload() ? &m_control->GetDataPath() : nullptr;
    const CString file = download ? download->MakeTempFile() : CString(path ? path : "");
    m_openingServerLess = serverLess ? TRUE : FALSE;
    m_openingServer = serverLess ? CString() : server;
    m_openingOrigin = serverLess || server.IsEmpty() || !m_control
                          ? CString()
                          : OriginOfAddress(m_control->GetFormAddress());
    if (complete && !file.IsEmpty() && kept) {
        try {
            document = CActiveXDocTemplate::OpenDocumentFile(file.GetString(), makeVisible);
        } catch (const CException& error) {
            CString text = GlimmarText(0xF101, "%s cannot be opened.",
                                       download ? m_control->GetFormAddress().GetString() : file.GetString());
            const CString reason = error.GetErrorText();
            if (!reason.IsEmpty())
                text += " " + reason.Left(512);
            ::MessageBoxA(m_control ? m_control->m_hWnd : nullptr, text.GetString(), "OrvaneView",
                          MB_ICONEXCLAMATION | MB_OK);
            document = nullptr;
        }
    }
    if (download)
        download->DeleteTempFile();
    if (!document) {
        // Nothing (or nothing readable) to open: the control shows an empty document.
        if (m_pOnlyDoc) {
            document = m_pOnlyDoc;
            SetDefaultTitle(document);
            document->OnNewDocument();
            if (CFrameWnd* frame = GetFrame(); frame && frame->GetSafeHwnd())
                InitialUpdateFrame(frame, document, makeVisible);
        } else {
            document = CActiveXDocTemplate::OpenDocumentFile(nullptr, makeVisible);
        }
    }
    auto* form = dynamic_cast<CGlimmarOcxDoc*>(document);
    if (form) {
        form->m_serverLess = m_openingServerLess;
        form->m_formServer = m_openingServer;
        form->m_formOrigin = m_openingOrigin;
        if (form->m_serverLess && form->m_blockVersion < 4)
            form->m_stationPortFlag = 0;
    }
    if (m_control)
        m_control->SetDocument(form);
    return document;
}

// ---- The document -----------------------------------------------------------------------------

IMPLEMENT_DYNCREATE(CGlimmarOcxDoc, CGlimmarDoc)

CGlimmarOcxDoc::CGlimmarOcxDoc() = default;

void CGlimmarOcxDoc::Serialize(CArchive& ar)
{
    CGlimmarDoc::Serialize(ar);
    if (!ar.IsLoading())
        return;
    POSITION position = GetFirstViewPosition();
    while (position) {
        if (auto* view = dynamic_cast<CHyperRunView*>(GetNextView(position))) {
            view->SetServer(&GlimmarServerInstance());
            break;
        }
    }
    m_noForm = FALSE;
}

BOOL CGlimmarOcxDoc::OnOpenDocument(LPCSTR path)
{
    if (auto* docTemplate = dynamic_cast<CGlimmarActiveXDocTemplate*>(GetDocTemplate())) {
        m_serverLess = docTemplate->m_openingServerLess;
        m_formServer = docTemplate->m_openingServer;
        m_formOrigin = docTemplate->m_openingOrigin;
    }
    return CGlimmarDoc::OnOpenDocument(path);
}

void CGlimmarOcxDoc::DeleteContents()
{
    m_noForm = TRUE;
    CGlimmarDoc::DeleteContents();
}

CGlimmarCtl* CGlimmarOcxDoc::GetControl() const
{
    auto* docTemplate = dynamic_cast<CGlimmarActiveXDocTemplate*>(GetDocTemplate());
    return docTemplate ? docTemplate->m_control : nullptr;
}

void CGlimmarOcxDoc::Reload()
{
    if (CDocTemplate* docTemplate = GetDocTemplate()) {
        const CString path = GetPathName();
        docTemplate->OpenDocumentFile(path.IsEmpty() ? nullptr : path.GetString(), TRUE);
    }
}

void CGlimmarOcxDoc::OnFormOpen(IHyperRunView*, int code)
{
    if (CGlimmarCtl* control = GetControl())
        control->OnFormEvent(CGlimmarCtl::EFormEvent::Open, code);
}

void CGlimmarOcxDoc::OnFormEnded(IHyperRunView*)
{
    if (CGlimmarCtl* control = GetControl())
        control->OnFormEvent(CGlimmarCtl::EFormEvent::Ended, 0);
}

void CGlimmarOcxDoc::OnExchangeError(IHyperRunView*)
{
    if (CGlimmarCtl* control = GetControl())
        control->OnFormEvent(CGlimmarCtl::EFormEvent::ExchangeError, 0);
}

CString CGlimmarOcxDoc::FormAddressOf(LPCSTR path) const
{
    // The file the template reads is the control's copy of the download.
    CGlimmarCtl* control = GetControl();
    if (control && path && *path && control->GetDataPath().m_tempFile == path)
        return control->GetFormAddress();
    return CGlimmarDoc::FormAddressOf(path);
}

void CGlimmarOcxDoc::ReportSaveLoadException(LPCSTR path, const CException* e, BOOL saving, UINT)
{
    const CString address = FormAddressOf(path);
    CString reason = e ? e->GetErrorText() : CString();
    if (path && *path && address != path)
        reason.Replace(path, address);
    CString text;
    text.Format(saving ? "Failed to save document \"%s\"." : "Failed to open document \"%s\".",
                address.GetString());
    if (!reason.IsEmpty())
        text += "\n" + reason;
    AfxMessageBox(text, MB_ICONEXCLAMATION);
}

// ---- The frame --------------------------------------------------------------------------------

IMPLEMENT_DYNCREATE(CGlimmarOcxFrame, CFrameWnd)

BEGIN_MESSAGE_MAP(CGlimmarOcxFrame, CFrameWnd)
ON_WM_CLOSE()
ON_WM_DESTROY()
END_MESSAGE_MAP()

CGlimmarCtl* CGlimmarOcxFrame::GetControl() const
{
    return dynamic_cast<CGlimmarCtl*>(GetParent());
}

BOOL CGlimmarOcxFrame::PreCreateWindow(CREATESTRUCT& create)
{
    if (auto* control = dynamic_cast<CGlimmarCtl*>(CWnd::FromHandlePermanent(create.hwndParent)))
        m_noBorder = control->HasNoBorder() ? 1 : 0;
    if (!CFrameWnd::PreCreateWindow(create))
        return FALSE;
    RemoveBorder(m_noBorder, create);
    return TRUE;
}

void CGlimmarOcxFrame::OnClose()
{
    // Taken inside a script's message box (the page's Cancel): the frame would take the view and
    // the objects the script still holds with it.
    if (auto* view = dynamic_cast<CHyperRunView*>(GetActiveView());
        view != nullptr && view->DeferParentClose())
        return;
    CFrameWnd::OnClose();
}

void CGlimmarOcxFrame::OnDestroy()
{
    if (auto* view = dynamic_cast<CHyperRunView*>(GetActiveView()); view != nullptr && view->IsInEntry())
        m_entryView = view;
    if (auto* control = dynamic_cast<CActiveXDocControl*>(GetParent()))
        control->OnFrameDestroyed(this);
    CFrameWnd::OnDestroy();
}

void CGlimmarOcxFrame::PostNcDestroy()
{
    // The view, whose window went under the entry, stays until the entry returns.
    CHyperRunView* view = m_entryView;
    m_entryView = nullptr;
    if (view != nullptr && view->AfterEntriesEnd([this] { CFrameWnd::PostNcDestroy(); }))
        return;
    CFrameWnd::PostNcDestroy();
}

// ---- The view ---------------------------------------------------------------------------------

IMPLEMENT_DYNCREATE(CGlimmarOcxView, CGlimmarView)

BEGIN_MESSAGE_MAP(CGlimmarOcxView, CGlimmarView)
ON_MESSAGE(WM_GETDOCUMENTPATH, &CGlimmarOcxView::OnGetDocumentPath)
ON_COMMAND(ID_GLIMMAR_ABOUT, &CGlimmarOcxView::OnAbout)
ON_COMMAND(ID_GLIMMAR_COMM_ONOFF, &CGlimmarOcxView::OnCommOnOff)
ON_COMMAND(ID_GLIMMAR_SETTINGS, &CGlimmarOcxView::OnCommSettings)
ON_COMMAND(ID_GLIMMAR_RELOAD, &CGlimmarOcxView::OnReload)
END_MESSAGE_MAP()

CGlimmarCtl* CGlimmarOcxView::GetControl() const
{
    CWnd* frame = GetParent();
    return frame ? dynamic_cast<CGlimmarCtl*>(frame->GetParent()) : nullptr;
}

CGlimmarOcxDoc* CGlimmarOcxView::GetOcxDoc() const
{
    return dynamic_cast<CGlimmarOcxDoc*>(m_pDocument);
}

BOOL CGlimmarOcxView::PreCreateWindow(CREATESTRUCT& create)
{
    if (CWnd* frame = CWnd::FromHandlePermanent(create.hwndParent))
        if (auto* control = dynamic_cast<CGlimmarCtl*>(frame->GetParent()))
            m_noBorder = control->HasNoBorder() ? 1 : 0;
    if (!CGlimmarView::PreCreateWindow(create))
        return FALSE;
    RemoveBorder(m_noBorder, create);
    return TRUE;
}

BOOL CGlimmarOcxView::PreTranslateMessage(MSG* msg)
{
    try {
        if (m_accelerators && ::TranslateAcceleratorA(m_hWnd, m_accelerators, msg))
            return TRUE;
        return CGlimmarView::PreTranslateMessage(msg);
    } catch (const CException&) {
        return FALSE;
    }
}

void CGlimmarOcxView::ChooseAddress(const CString& hostName)
{
    CGlimmarOcxDoc* document = GetOcxDoc();
    if (!document)
        return;
    SCommSettings& settings = ComManagerInstance().m_settings;
    if (!hostName.IsEmpty()) {
        settings.m_address = hostName;
    } else if (document->m_stationPortFlag) {
        if (CStation* station = document->GetDefaultStation();
            station && station->m_tcpPort > 0 && station->m_tcpPort != 502) {
            const int colon = settings.m_address.Find(':');
            if (colon >= 0)
                settings.m_address = settings.m_address.Left(colon);
            settings.m_address.AppendFormat(":%ld", long(station->m_tcpPort));
        }
    }
    CGlimmarCtl* control = GetControl();
    if (document->m_type == 1 && document->HasForm() &&
        (!control || control->GetReadyState() != READYSTATE_LOADING)) {
        if (hostName.IsEmpty()) {
            const CString server = control ? control->GetServerAddress() : CString();
            settings.m_address = server.IsEmpty() ? CString("localhost") : server;
        }
        settings.m_type = kCommTypeHttp;
    }
}

// The charge of what a form shows while it starts (its connection's open failure, its logon
// prompt, its hosted engine's open box), when another form's script asked for the load: each box
// an entry with boxes of the new form's own, in the windows the document keeps across loads, so
// that a form that keeps loading itself onto a failing connection is stopped and told once. The
// old form cannot answer for them: its script ended with the load. The new form's script context
// is made after the open is asked, so the charge finds it when a box begins; a box of a load that
// has ended, or of a form that was closed, shows nothing.
class CGlimmarOcxView::CLoadCharge final : public IModalLoopToken
{
public:
    CLoadCharge(HWND view, unsigned load) : m_view(view), m_load(load) {}
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override
    {
        const ULONG left = --m_refs;
        if (left == 0)
            delete this;
        return left;
    }
    bool LoopBegins() override
    {
        auto* view =
            ::IsWindow(m_view) ? dynamic_cast<CGlimmarOcxView*>(CWnd::FromHandlePermanent(m_view)) : nullptr;
        // Every form runs a script context from its start to its end (the end drops it before the
        // form's objects go, and the next open clears the page before the next start numbers
        // its load): without one, the load's form is not running.
        CVbsContext* context = view != nullptr && view->m_load == m_load && !view->IsClosing() &&
                                       view->GetPageObject() != nullptr
                                   ? view->GetScriptContext()
                                   : nullptr;
        if (context == nullptr)
            return false;
        if (context != m_context) {
            m_context = context;
            m_charge = VbsTakeLoadLoopToken(context);
        }
        if (!m_charge || !m_charge.Get()->LoopBegins())
            return false;
        m_begun.push_back(m_charge);
        return true;
    }
    void LoopEnded() override
    {
        if (m_begun.empty())
            return;
        const CModalLoopToken begun = std::move(m_begun.back());
        m_begun.pop_back();
        begun.Get()->LoopEnded();
    }

private:
    ~CLoadCharge() = default;

    std::atomic<ULONG> m_refs{1};
    HWND m_view;
    unsigned m_load;
    CVbsContext* m_context = nullptr; // compared only: the context m_charge was taken of
    CModalLoopToken m_charge;
    std::vector<CModalLoopToken> m_begun; // the charge of each loop let begin and not yet ended
};

unsigned CGlimmarOcxView::RunningLoad()
{
    // As the load's charge finds its form: every form runs a script context from its start to its
    // end, and a stop or failure closes it.
    if (IsClosing() || HasFailed() || GetPageObject() == nullptr || GetScriptContext() == nullptr)
        return 0;
    return m_load;
}

void CGlimmarOcxView::OnInitialUpdate()
{
    CGlimmarOcxDoc* document = GetOcxDoc();
    CGlimmarCtl* control = GetControl();
    const bool hasForm = document && document->HasForm();
    ComManagerInstance().m_settings.m_mode = hasForm ? 1 : 0;
    const CString hostName = control ? HostNameOfQuery(QueryOfUrl(control->GetPageUrl())) : CString();
    ChooseAddress(hostName);
    SetServer(&GlimmarServerInstance());
    EnableToolTips(TRUE);
    if (!m_accelerators)
        m_accelerators =
            ::LoadAcceleratorsA(AfxGetResourceHandle(), MAKEINTRESOURCEA(IDR_GLIMMAR_ACCELERATORS));
    static unsigned s_loads = 0;
    m_load = ++s_loads;
    if (hasForm && (!control || control->GetReadyState() != READYSTATE_LOADING)) {
        // A load a script asked for: what the open shows comes from that script's answer.
        const CModalLoopAskerScope asked(control && control->IsLoadAskedByScript()
                                             ? CModalLoopToken(new CLoadCharge(m_hWnd, m_load))
                                             : CModalLoopToken());
        document->BeginCommunication(m_hWnd);
    }
    CGlimmarView::OnInitialUpdate();
}

void CGlimmarOcxView::OnDraw(CDC* dc)
{
    CGlimmarCtl* control = GetControl();
    CGlimmarOcxDoc* document = GetOcxDoc();
    if ((control && control->GetReadyState() == READYSTATE_LOADING) || !document || !document->HasForm()) {
        DrawLoadingScreen(dc);
        return;
    }
    CGlimmarView::OnDraw(dc);
}

void CGlimmarOcxView::DrawLoadingScreen(CDC* dc)
{
    const SLoadingScreenSettings& settings = GetLoadingScreenSettings();
    CGlimmarCtl* control = GetControl();
    const bool loading = control && control->GetReadyState() == READYSTATE_LOADING;
    HDC hdc = dc->GetSafeHdc();
    CRect client;
    GetClientRect(&client);
    const COLORREF back = ColorOfOle(settings.m_backColor);
    HBRUSH brush = ::CreateSolidBrush(back);
    ::FillRect(hdc, &client, brush);
    ::DeleteObject(brush);

    CString text;
    if (!loading)
        text = GlimmarText(IDS_GLIMMAR_FORM_MISSING, "The form could not be loaded.");
    else if (!settings.m_text.IsEmpty())
        text = settings.m_text;
    else
        text = GlimmarText(1006, "Loading...");

    LOGFONTA face{};
    face.lfHeight = settings.m_fontHeight;
    face.lfWeight = FW_BOLD;
    const std::string name = settings.m_fontFace.GetString();
    std::strncpy(face.lfFaceName, name.c_str(), sizeof face.lfFaceName - 1);
    HFONT font = ::CreateFontIndirectA(&face);
    HGDIOBJ oldFont = ::SelectObject(hdc, font);
    // The box is the page's; a text wider than it widens it about its centre, up to the window,
    // so that a message is not cut at both ends.
    RECT measured{0, 0, 0, 0};
    ::DrawTextA(hdc, text.GetString(), -1, &measured, DT_CALCRECT | DT_SINGLELINE);
    const int width = std::min(std::max(settings.m_boxWidth, int(measured.right - measured.left) + 8),
                               std::max(client.Width(), settings.m_boxWidth));
    const int left = client.left + (client.Width() - width) / 2;
    const int top = client.top + (client.Height() - settings.m_boxHeight) / 2;
    RECT box{left, top, left + width, top + settings.m_boxHeight / 2};
    const COLORREF oldText = ::SetTextColor(hdc, ColorOfOle(settings.m_foreColor));
    const COLORREF oldBack = ::SetBkColor(hdc, back);
    ::DrawTextA(hdc, text.GetString(), -1, &box, DT_CENTER | DT_VCENTER);
    ::SetBkColor(hdc, oldBack);
    ::SetTextColor(hdc, oldText);
    ::SelectObject(hdc, oldFont);
    ::DeleteObject(font);
}

LRESULT CGlimmarOcxView::OnGetDocumentPath(WPARAM, LPARAM)
{
    CGlimmarCtl* control = GetControl();
    return reinterpret_cast<LRESULT>(new CString(control ? control->GetDocumentPath() : CString()));
}

BOOL CGlimmarOcxView::PrepareContextMenu(CMenu* menu)
{
    CGlimmarOcxDoc* document = GetOcxDoc();
    CGlimmarCtl* control = GetControl();
    const bool settingsAllowed = document && document->m_serverLess && document->HasForm() && control &&
                                 control->GetReadyState() == READYSTATE_COMPLETE;
    if (!settingsAllowed)
        menu->DeleteMenu(ID_GLIMMAR_SETTINGS, MF_BYCOMMAND);
    if (document && document->m_type == 1)
        menu->DeleteMenu(ID_GLIMMAR_ABOUT, MF_BYCOMMAND);
    // No separator at either end or twice in a row once items have gone.
    for (int i = int(menu->GetMenuItemCount()) - 1; i >= 0; --i) {
        const bool separator = menu->GetMenuItemID(i) == 0;
        const bool lastOrBeforeSeparator =
            i == int(menu->GetMenuItemCount()) - 1 || menu->GetMenuItemID(i + 1) == 0;
        if (separator && (i == 0 || lastOrBeforeSeparator))
            menu->DeleteMenu(UINT(i), MF_BYPOSITION);
    }
    return menu->GetMenuItemCount() > 0;
}

UINT CGlimmarOcxView::ShowContextMenu(int x, int y)
{
    CMenu menu;
    CMenu* popup = nullptr;
    if (menu.LoadMenu(IDR_GLIMMAR_CONTEXTMENU))
        popup = menu.GetSubMenu(0);
    if (!popup) {
        // Without the language module's menu: the same commands.
        if (!menu.CreatePopupMenu())
            return 0;
        menu.AppendMenu(MF_STRING, ID_GLIMMAR_COMM_ONOFF, "&Communication on/off");
        menu.AppendMenu(MF_STRING, ID_GLIMMAR_RELOAD, "&Reload the form\tF5");
        menu.AppendMenu(MF_SEPARATOR, 0, nullptr);
        menu.AppendMenu(MF_STRING, ID_GLIMMAR_SETTINGS, "Communication &settings...");
        menu.AppendMenu(MF_STRING, ID_GLIMMAR_ABOUT, "&About...");
        popup = &menu;
    }
    if (!PrepareContextMenu(popup))
        return 0;
    POINT point{x, y};
    if (CGlimmarCtl* control = GetControl())
        control->ClientToScreen(&point);
    return UINT(
        popup->TrackPopupMenu(TPM_LEFTALIGN | TPM_RIGHTBUTTON | TPM_RETURNCMD, point.x, point.y, this));
}

IDispatch* CGlimmarOcxView::GetPageWindowDispatch() const
{
    CGlimmarCtl* control = GetControl();
    IHTMLWindow2* window = control ? control->GetPageWindow() : nullptr;
    return window; // an IHTMLWindow2 is a dispatch interface; its reference goes to the caller
}

IDispatch* CGlimmarOcxView::GetPageDocumentDispatch() const
{
    CGlimmarCtl* control = GetControl();
    return control ? control->GetContainerDispatch() : nullptr;
}

int GetActiveAccessLevel(CView* view)
{
    if (view)
        if (auto* document = dynamic_cast<CBaseGlimmarDoc*>(view->GetDocument()))
            return int(document->m_type);
    return 2;
}

void CGlimmarOcxView::PostOpenCom()
{
    CGlimmarOcxDoc* document = GetOcxDoc();
    if (!document)
        return;
    document->OpenConnection(m_hWnd, ComManagerInstance().GetSettings(), &GetCurrentLogonInfo(), TRUE);
}

void CGlimmarOcxView::OnAbout()
{
    std::optional<CGlimmarCtl::CModal> modal;
    if (CGlimmarCtl* control = GetControl())
        modal.emplace(*control);
    ShowGlimmarAbout(this);
}

void CGlimmarOcxView::OnReload()
{
    // The control reloads (its command); posted, since the reload ends the form whose page or
    // keys asked for it while they are still at work.
    if (CGlimmarCtl* control = GetControl(); control && control->m_hWnd)
        control->PostMessage(WM_COMMAND, ID_GLIMMAR_RELOAD, 0);
}

void CGlimmarOcxView::OnCommOnOff()
{
    CGlimmarOcxDoc* document = GetOcxDoc();
    if (!document || !document->m_serverLess || document->m_type != 2)
        return;
    CComManager& manager = ComManagerInstance();
    manager.m_settings.m_mode = manager.m_active.m_mode == 0 ? 1 : 0;
    PostOpenCom();
}

void CGlimmarOcxView::OnCommSettings()
{
    CGlimmarOcxDoc* document = GetOcxDoc();
    if (!document || !document->m_serverLess)
        return;
    int answer = IDCANCEL;
    {
        std::optional<CGlimmarCtl::CModal> modal;
        if (CGlimmarCtl* control = GetControl())
            modal.emplace(*control);
        answer = ShowSetupDialog(ComManagerInstance(), GetActiveAccessLevel(this) == 1);
    }
    // The settings are the process's; the connection opened with them is this view's document's
    // as it is after the dialog (PostOpenCom finds it again), none when the window went meanwhile.
    if (answer == IDOK && m_hWnd != nullptr)
        PostOpenCom();
}
