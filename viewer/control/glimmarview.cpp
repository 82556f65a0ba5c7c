/*
 * Gives the viewer's form pages and views their behaviour inside the control. The page object
 * saves its page path relative to the form file's folder and resolves it again on load. It hands a
 * right click to its owning view's context menu and offers that view's page window and document as
 * read-only dispatch properties. The view gives scripts the document's communication manager and
 * default station, turns access levels into rights applied through the page's layer list, and
 * gives hosted controls the page's font and the process's resource language. Script failures are
 * stored and shown later through a posted message, and communication completions, the logon retry
 * timer and the end of communication all go through the view's window.
 */
#include "control/glimmarview.h"

#include "control/actionobjects.h"
#include "control/genericocx.h"
#include "control/glimmardoc.h"
#include "control/layers.h"
#include "control/ocxwrappers.h"

#include "comm/commmanager.h"
#include "comm/portmessages.h"
#include "comm/station.h"

#include "program/scriptprogram.h"

#include "resstring.h"

#include "base/textconv.h"
#include "base/timebase.h"
#include "base/trace.h"
#include "com/olefont.h"
#include "gdi/wingdi.h"
#include "ui/olecontrol.h"

#include <QDir>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

// ---- CGlimmarHyperViewOb

IMPLEMENT_SERIAL(CGlimmarHyperViewOb, CHyperViewOb, 0)

namespace {
// The folder of the form file the archive reads or writes; empty without a file.
QString FormFolder(const CArchive& ar)
{
    const CFile* file = ar.GetFile();
    const CString path = file ? file->GetFilePath() : ar.m_strFileName;
    const QString text = QString::fromLocal8Bit(path.GetString());
    // The later of the last '/' and '\\' wins, so either separator works: "C:\forms\a.frm" gives
    // "C:\forms\", and a bare "a.frm" (cut -1) gives an empty folder.
    const qsizetype cut = std::max(text.lastIndexOf('/'), text.lastIndexOf('\\'));
    return cut < 0 ? QString() : text.left(cut + 1);
}
} // namespace

void CGlimmarHyperViewOb::Serialize(CArchive& ar)
{
    CHyperViewOb::Serialize(ar);
    // An empty folder makes QDir use the working directory, so paths are then relative to it.
    const QDir folder(FormFolder(ar));
    // The path is written after the base's data, and the read below follows the same order.
    if (ar.IsStoring()) {
        CString relative;
        if (!m_pagePath.IsEmpty())
            relative = folder.relativeFilePath(QString::fromLocal8Bit(m_pagePath.GetString()))
                           .toLocal8Bit()
                           .constData();
        // An empty string stands for no page and is read back as an empty path.
        ar << relative;
        return;
    }
    CString stored;
    ar >> stored;
    // Cleared first, so an empty stored value leaves no path from before the load.
    m_pagePath.Empty();
    // Resolved against the form's folder and cleaned: folder "C:/forms/" with stored
    // "../pages/p.htm" gives "C:/pages/p.htm".
    if (!stored.IsEmpty())
        m_pagePath = QDir::cleanPath(folder.absoluteFilePath(QString::fromLocal8Bit(stored.GetString())))
                         .toLocal8Bit()
                         .constData();
}

void CGlimmarHyperViewOb::CopyFrom(const CHyperBaseOb* other)
{
    CHyperViewOb::CopyFrom(other);
    // Copying from a page object of another class keeps this object's own path.
    if (const auto* page = dynamic_cast<const CGlimmarHyperViewOb*>(other))
        m_pagePath = page->m_pagePath;
}

CLayerFmt* CGlimmarHyperViewOb::NewLayerList() const
{
    // SetRights casts the layer list to CGMLayerFmt, and this is what lets that cast succeed.
    return new CGMLayerFmt;
}

void CGlimmarHyperViewOb::OnMouseDown(int button, UINT shift, int x, int y)
{
    // Button 2 on a page owned by a CGlimmarView opens that view's menu and sends the chosen
    // command as WM_COMMAND. The base handler is skipped even when nothing was chosen; other
    // owners fall through to it.
    if (button == 2) {
        if (auto* view = dynamic_cast<CGlimmarView*>(GetOwner())) {
            if (const UINT command = view->ShowContextMenu(x, y))
                view->SendMessage(WM_COMMAND, command, 0);
            return;
        }
    }
    CHyperViewOb::OnMouseDown(button, shift, x, y);
}

namespace {
HRESULT PageObjectVariant(IDispatch* object, VARIANT* value)
{
    // Only a null out-pointer fails; a missing view or object yields an empty variant with S_OK.
    if (!value)
        return E_POINTER;
    VariantInit(value);
    if (object) {
        value->vt = VT_DISPATCH;
        value->pdispVal = object; // the reference taken for the caller
    }
    return S_OK;
}
} // namespace

HRESULT CGlimmarHyperViewOb::GetHtmlWindow(VARIANT* value)
{
    auto* view = dynamic_cast<CGlimmarView*>(GetOwner());
    return PageObjectVariant(view ? view->GetPageWindowDispatch() : nullptr, value);
}

HRESULT CGlimmarHyperViewOb::GetHtmlDocument(VARIANT* value)
{
    auto* view = dynamic_cast<CGlimmarView*>(GetOwner());
    return PageObjectVariant(view ? view->GetPageDocumentDispatch() : nullptr, value);
}

void CGlimmarHyperViewOb::GetDispatchMap(std::vector<CDispatchMapPart>& parts)
{
    using T = CGlimmarHyperViewOb;
    // Both properties are read-only, since a put is refused. This class's part is pushed ahead of
    // the base's.
    static const CDispatchMember s_members[] = {
        DispGet<T, &T::GetHtmlWindow>("HtmlWindow", 1536),
        DispPutNotSupported("HtmlWindow", 1536),
        DispGet<T, &T::GetHtmlDocument>("HtmlDocument", 1537),
        DispPutNotSupported("HtmlDocument", 1537),
    };
    parts.push_back(DispatchMapPart<T>(s_members));
    CHyperViewOb::GetDispatchMap(parts);
}

// ---- CGlimmarView

IMPLEMENT_DYNCREATE(CGlimmarView, CHyperRunView)

BEGIN_MESSAGE_MAP(CGlimmarView, CHyperRunView)
ON_MESSAGE(WM_COMMSG_COMPLETE, &CGlimmarView::OnComMsgComplete)
ON_MESSAGE(WM_GLIMMAR_SCRIPTFAILED, &CGlimmarView::OnScriptFailed)
ON_WM_TIMER()
ON_WM_DESTROY()
END_MESSAGE_MAP()

CGlimmarView::CGlimmarView()
{
    // Without a program no named items are supplied to scripts.
    if (CScriptProgram* program = GetProgram())
        program->m_addNamedItems = [this](std::vector<TBizObElem>& items) { return AddNamedItems(items); };
    m_onScriptError = [this](const CScriptErrorReport& report) { TellScriptFailure(report); };
}

CGlimmarDoc* CGlimmarView::GetGlimmarDoc() const
{
    return dynamic_cast<CGlimmarDoc*>(GetRunDocument());
}

BOOL CGlimmarView::RunForm(BOOL quiet)
{
    CGlimmarDoc* document = GetGlimmarDoc();
    // A type 2 document gets rights 1 applied before it runs.
    if (document != nullptr && document->m_type == 2)
        SetRights(1, TRUE);
    // Reset so that each run reports its first failure.
    m_failureTold = FALSE;
    return CHyperRunView::RunForm(quiet);
}

void CGlimmarView::TellScriptFailure(const CScriptErrorReport& report)
{
    // Every error is traced, even the ones that are never shown.
    Trace("viewer", "script error: %s", report.m_text.GetString());
    if (m_failureTold)
        return;
    m_failureTold = TRUE;
    // The windows of boxes outlive a load: a form that loads itself or another again (its
    // Terminate's box refused at each load) is told it was stopped once, not at each.
    if (report.m_stopped && report.m_message.Find("the scripts showed boxes in more than") >= 0) {
        const ULONGLONG now = GetTickCount64();
        constexpr ULONGLONG kWindowsSpanMs = 10 * 60 * 1000;
        // Within ten minutes of the last such notice nothing is shown. If told at minute 0, an
        // error at minute 5 stays silent, while one at minute 11 is shown and becomes the new
        // mark. A mark of 0 means never told.
        if (m_windowsStopTold != 0 && now - m_windowsStopTold < kWindowsSpanMs) {
            Trace("viewer", "stopped again within the box windows, not told again");
            return;
        }
        m_windowsStopTold = now;
    }
    // Shown once the engine's report has returned: a box inside it would run events into an
    // engine still reporting.
    m_failureText = FormatResourceString(IDS_GLIMMAR_SCRIPT_FAILED, report.m_text);
    // Falls back to the engine's own text when the resource gives none.
    if (m_failureText.IsEmpty())
        m_failureText = report.m_text;
    // Without a window nothing is posted, and the text stays stored.
    if (m_hWnd != nullptr)
        PostMessage(WM_GLIMMAR_SCRIPTFAILED, 0, 0);
}

LRESULT CGlimmarView::OnScriptFailed(WPARAM, LPARAM)
{
    // The text is taken and cleared before the modal box, so a second post handled while the box
    // runs finds nothing and shows no second box.
    const CString text = m_failureText;
    m_failureText.Empty();
    if (!text.IsEmpty())
        ::MessageBoxA(m_hWnd, text, MakeResourceString(IDS_SCRIPT_ERROR_CAPTION), MB_OK | MB_ICONEXCLAMATION);
    return 0;
}

CHyperViewOb* CGlimmarView::CreateViewOb()
{
    // The view owns the page object, and replacing it destroys the previous one. The owner lets
    // clicks and the Html properties find this view.
    m_record.m_page = std::make_unique<CGlimmarHyperViewOb>();
    m_record.m_page->SetOwner(this);
    return m_record.m_page.get();
}

void CGlimmarView::RegisterObjectClasses()
{
    CHyperRunView::RegisterObjectClasses();
    RegisterActionObjectKinds(*this);
    RegisterHostedControlKinds(*this);
}

BOOL CGlimmarView::AddNamedItems(std::vector<TBizObElem>& items)
{
    CGlimmarDoc* document = GetGlimmarDoc();
    TBizObElem manager;
    // Scripts see the objects under these names. Both items are pushed even without a document,
    // with null objects.
    manager.m_name = "CommunicationManager";
    manager.m_object = document ? document->GetCommManager() : nullptr;
    items.push_back(manager);
    TBizObElem station;
    station.m_name = "DefaultStation";
    station.m_object = document ? document->GetDefaultStation() : nullptr;
    items.push_back(station);
    return TRUE;
}

void CGlimmarView::SetRights(DWORD rights, BOOL apply)
{
    // The rights are kept even when there is no page or its layer list is another class.
    m_rights = rights;
    CHyperViewOb* page = GetPageObject();
    auto* layers = page ? dynamic_cast<CGMLayerFmt*>(page->GetLayerList()) : nullptr;
    if (layers != nullptr)
        layers->ApplyRights(*page, rights, apply);
}

DWORD CGlimmarView::RightsOfLevel(int level)
{
    // Level 2 gives 3, level 3 gives 7, and any other value (1, 0, 5) gives 1.
    return level == 2 ? 3 : level == 3 ? 7 : 1;
}

void CGlimmarView::SetAccessLevel(int level)
{
    // In edit mode the rights are not applied, but the controls are still told the level.
    if (!IsEditMode())
        SetRights(RightsOfLevel(level), TRUE);
    CGMGenericOcx::NotifyAllAccessLevel(*this, SHORT(level));
}

void CGlimmarView::NotifyControlsConnected()
{
    // Only the first call after a start checks that the document's thread is open before
    // notifying. Later calls notify without that check.
    if (m_startPending) {
        m_startPending = FALSE;
        CGlimmarDoc* document = GetGlimmarDoc();
        if (document == nullptr || document->GetThread() == nullptr || !document->GetThread()->IsOpen())
            return;
    }
    CGMGenericOcx::NotifyAllConnected(*this);
}

LRESULT CGlimmarView::OnComMsgComplete(WPARAM, LPARAM lParam)
{
    CompleteComMsg(this, lParam);
    return 0;
}

namespace {
// Process-wide, shared by every view, and given to hosted controls as the ambient locale.
WORD g_resourceLanguage = 0x0409;
} // namespace

WORD GetResourceLanguage()
{
    return g_resourceLanguage;
}

void SetResourceLanguage(WORD language)
{
    g_resourceLanguage = language;
}

BOOL CGlimmarView::OnAmbientProperty(COleControlSite* site, DISPID id, VARIANT* value)
{
    // A null out-pointer answers nothing.
    if (value == nullptr)
        return FALSE;
    if (id == DISPID_AMBIENT_FONT) {
        CHyperViewOb* page = GetPageObject();
        if (page == nullptr)
            return CHyperRunView::OnAmbientProperty(site, id, value);
        const LOGFONT& font = page->m_font.m_logFont;
        HDC screen = ::GetDC(nullptr);
        int pixelsPerInch = screen ? ::GetDeviceCaps(screen, LOGPIXELSY) : 0;
        if (screen)
            ::ReleaseDC(nullptr, screen);
        // A screen that gives no DPI is treated as 96 DPI.
        if (pixelsPerInch <= 0)
            pixelsPerInch = 96; // a screen that does not say
        // The face name must outlive OleCreateFontIndirect, because desc points into it.
        std::u16string name = Utf8ToUtf16(font.lfFaceName);
        FONTDESC desc{};
        desc.cbSizeofstruct = sizeof desc;
        desc.lpstrName = reinterpret_cast<LPOLESTR>(name.data());
        // CY counts ten-thousandths of a point: |lfHeight| 16 at 96 DPI gives 16*720000/96 =
        // 120000, which is 12 points. abs treats cell and character heights alike.
        desc.cySize.int64 = LONGLONG(std::abs(font.lfHeight)) * 720000 / pixelsPerInch;
        // Clamped so the weight fits the SHORT field.
        desc.sWeight = SHORT(std::clamp<LONG>(font.lfWeight, 0, 1000));
        desc.sCharset = font.lfCharSet;
        desc.fItalic = font.lfItalic;
        desc.fUnderline = font.lfUnderline;
        desc.fStrikethrough = font.lfStrikeOut;
        IFontDisp* dispatch = nullptr;
        if (FAILED(OleCreateFontIndirect(&desc, IID_IFontDisp, reinterpret_cast<void**>(&dispatch))) ||
            !dispatch)
            return CHyperRunView::OnAmbientProperty(site, id, value);
        VariantInit(value);
        value->vt = VT_DISPATCH;
        // The font's reference from the create call passes to the caller through the variant.
        value->pdispVal = dispatch;
        return TRUE;
    }
    if (id == DISPID_AMBIENT_LOCALEID) {
        VariantInit(value);
        value->vt = VT_I4;
        value->lVal = LONG(GetResourceLanguage());
        return TRUE;
    }
    return CHyperRunView::OnAmbientProperty(site, id, value);
}

void CGlimmarView::OnDestroy()
{
    // The worker answers this window: it ends first, so that no completion is posted after
    // those still queued are let go (a destroyed window's posts are dropped, messages with them).
    if (CGlimmarDoc* document = GetGlimmarDoc())
        document->EndCommunication();
    // Completions still queued for this window are dropped before the base tears the view down.
    DiscardComMsgCompletions(m_hWnd);
    CHyperRunView::OnDestroy();
}

void CGlimmarView::OnTimer(UINT_PTR id)
{
    // Other timer ids are ignored and not passed to the base.
    if (id != kLogonRetryTimer)
        return;
    // One-shot: each retry needs the timer set again.
    KillTimer(id);
    CGlimmarDoc* document = GetGlimmarDoc();
    if (document == nullptr || document->GetThread() == nullptr)
        return;
    if (ComManagerInstance().m_active.m_mode == 0) {
        // No retry comes: the unit's record waits for it no more.
        document->GetThread()->NoteLogonRetryDue(false);
        return;
    }
    // The retry is posted to this window for the document's thread and default station.
    PostLogonRetry(m_hWnd, *document->GetThread(), document->GetDefaultStation());
}
