/*
 * CRunViewPart reads and writes one view's record; CHyperRunDoc owns the frame object and sorts
 * its run views into a first view and further views. Serialize writes the frame's name, the frame
 * object, then the record of each run view, the first view first, and loading reads them back in
 * that order. A load replaces the frame, hands it to the first view and its object owner, and
 * keeps the first left-out text as the load report. GetRunView builds the view cache lazily,
 * OnChangedViewList drops entries for views that left, and DeleteFrameOb clears the first view's
 * frame pointer along with the frame. SaveModified and the Save command both go through the first
 * view's Record.
 */
#include "hyperrundoc.h"

#include "model/object/hyperob.h"

#include "archive/archive.h"
#include "archive/exceptions.h"
#include "base/trace.h"
#include "script/scriptengine.h"
#include "ui/winthread.h"

#include <QFile>

#include <algorithm>

// ---- CRunViewPart

IMPLEMENT_DYNAMIC(CRunViewPart, CScrollView)

void CRunViewPart::SerializeRecord(CArchive& ar)
{
    if (ar.IsStoring()) {
        m_record.Write(ar);
        return;
    }
    // Set for the read and for Ready, and cleared before a rethrow so a failed read does not leave
    // the view marked loading.
    m_loading = TRUE;
    try {
        m_record.Read(ar);
        // Serialize gives the view its new frame before reading records, so Ready sees the frame
        // just read.
        m_record.Ready(GetObjectOwner(), m_frameOb);
    } catch (...) {
        m_loading = FALSE;
        throw;
    }
    m_loading = FALSE;
}

void CRunViewPart::ClearRecord()
{
    m_record.Clear();
    m_record.Ready(GetObjectOwner(), nullptr);
}

CRunViewPart::~CRunViewPart()
{
    // RemoveView calls OnChangedViewList, whose override drops this view from the document's cache
    // and clears its pointer to the document's frame.
    if (m_pDocument != nullptr)
        m_pDocument->RemoveView(this);
}

// ---- CHyperRunDoc

IMPLEMENT_DYNCREATE(CHyperRunDoc, CDocument)

BEGIN_MESSAGE_MAP(CHyperRunDoc, CDocument)
ON_COMMAND(ID_FILE_SAVE, &CHyperRunDoc::OnFileSave)
ON_UPDATE_COMMAND_UI(ID_FILE_SAVE, &CHyperRunDoc::OnUpdateFileSave)
END_MESSAGE_MAP()

CHyperRunDoc::~CHyperRunDoc()
{
    // Also clears the first view's frame pointer, so no view is left pointing at the deleted
    // frame.
    DeleteFrameOb();
    // Only a copy the runtime wrote itself: a user's file goes by any name.
    if (!m_temporaryPath.IsEmpty() && m_temporaryPath == m_strPathName)
        QFile::remove(QString::fromLocal8Bit(static_cast<LPCSTR>(m_temporaryPath)));
}

IScriptBoxWindows* CHyperRunDoc::BoxWindowsOfForm(IScriptBoxWindows* own)
{
    // The first call keeps its own; every later call returns that kept one and ignores its
    // argument.
    if (m_boxWindows)
        return static_cast<IScriptBoxWindows*>(m_boxWindows.Get());
    m_boxWindows = own;
    return own;
}

void CHyperRunDoc::DeleteFrameOb()
{
    delete m_frameOb;
    m_frameOb = nullptr;
    if (m_firstView != nullptr)
        m_firstView->m_frameOb = nullptr;
}

CRunViewPart* CHyperRunDoc::GetRunView()
{
    if (m_firstView != nullptr)
        return m_firstView;
    // Built only while no first view is cached: the first run view in view-list order becomes the
    // first view, later ones go to the further views, and views of other classes are skipped.
    POSITION position = GetFirstViewPosition();
    while (position != nullptr) {
        CView* view = GetNextView(position);
        if (view == nullptr || !view->IsKindOf(RUNTIME_CLASS(CRunViewPart)))
            continue;
        if (m_firstView == nullptr)
            m_firstView = static_cast<CRunViewPart*>(view);
        else
            m_furtherViews.Add(view);
    }
    return m_firstView;
}

void CHyperRunDoc::OnChangedViewList()
{
    // A run view that left the document must not be reached through it: sorted again when asked.
    if (m_firstView != nullptr &&
        std::find(m_viewList.begin(), m_viewList.end(), m_firstView) == m_viewList.end()) {
        // Nor reach the frame the document deletes.
        if (m_firstView->m_frameOb == m_frameOb)
            m_firstView->m_frameOb = nullptr;
        m_firstView = nullptr;
        m_furtherViews.RemoveAll();
    }
    // Walked backwards so that RemoveAt does not shift entries not yet checked.
    for (INT_PTR i = m_furtherViews.GetSize() - 1; i >= 0; --i) {
        if (std::find(m_viewList.begin(), m_viewList.end(), m_furtherViews.GetAt(i)) == m_viewList.end())
            m_furtherViews.RemoveAt(i);
    }
    // The base call can delete the document when no view is left, so the caches are cleaned before
    // it.
    CDocument::OnChangedViewList();
}

CRunViewPart* CHyperRunDoc::GetFurtherRunView(INT_PTR index)
{
    // An index outside the further views throws instead of returning null.
    if (index < 0 || index >= m_furtherViews.GetSize())
        AfxThrowInvalidArgException();
    return static_cast<CRunViewPart*>(m_furtherViews.GetAt(index));
}

BOOL CHyperRunDoc::CreateFrameOb()
{
    // The old frame and the first view's pointer to it go before the new frame exists.
    DeleteFrameOb();
    m_frameOb = NewFrameOb();
    m_frameOb->SetHost(this);
    CRunViewPart* view = GetRunView();
    IHyperRunView* owner = view ? view->GetObjectOwner() : nullptr;
    if (view != nullptr)
        view->m_frameOb = m_frameOb;
    if (owner != nullptr)
        m_frameOb->SetOwner(owner);
    // Always TRUE.
    return TRUE;
}

void CHyperRunDoc::Serialize(CArchive& ar)
{
    CRunViewPart* view = GetRunView();
    if (ar.IsStoring()) {
        // An empty name is written when there is no frame, so the read finds the same layout.
        ar << (m_frameOb ? m_frameOb->m_name : CString());
        ar.WriteObject(m_frameOb);
        if (view != nullptr)
            view->SerializeRecord(ar);
        // Loading reads the further records in this same cache order, so the stored and reading
        // documents must have the same run views.
        for (INT_PTR i = 0; i < m_furtherViews.GetSize(); ++i)
            GetFurtherRunView(i)->SerializeRecord(ar);
        return;
    }

    // Cleared on each load so a report never outlives the load that made it.
    m_loadReport.clear();
    CString frameName;
    ar >> frameName;
    DeleteFrameOb();
    // A frame part that cannot be read fails the open: a form without its frame cannot run.
    m_frameOb = static_cast<CHyperFrameOb*>(ar.ReadOwnedObject(RUNTIME_CLASS(CHyperFrameOb)));
    if (m_frameOb == nullptr)
        AfxThrowArchiveException(CArchiveException::badClass);
    m_frameOb->SetHost(this);
    IHyperRunView* owner = view ? view->GetObjectOwner() : nullptr;
    if (owner != nullptr)
        m_frameOb->SetOwner(owner);
    if (view != nullptr)
        view->m_frameOb = m_frameOb;
    auto readRecord = [this, &ar](CRunViewPart* part) {
        part->SerializeRecord(ar);
        // A cut list or an unreadable page still opens, with what could be read (an empty page
        // stands in for the page); what was left out is told.
        for (const std::string* lost : {&part->m_record.m_cut, &part->m_record.m_pageError}) {
            if (lost->empty())
                continue;
            Trace("viewer", "form %s: left out: %s", m_strPathName.GetString(), lost->c_str());
            // Every left-out text is traced, but only the first non-empty one becomes the report.
            if (m_loadReport.empty())
                m_loadReport = *lost;
        }
    };
    if (view != nullptr)
        readRecord(view);
    for (INT_PTR i = 0; i < m_furtherViews.GetSize(); ++i)
        readRecord(GetFurtherRunView(i));
}

void CHyperRunDoc::DeleteContents()
{
    CDocument::DeleteContents();
    CRunViewPart* view = GetRunView();
    if (m_viewList.empty() || view == nullptr)
        return;
    // Each view is left with an empty page, as a view without a form has.
    view->ClearRecord();
    for (INT_PTR i = 0; i < m_furtherViews.GetSize(); ++i)
        GetFurtherRunView(i)->ClearRecord();
    CreateFrameOb();
}

BOOL CHyperRunDoc::SaveModified()
{
    CRunViewPart* view = GetRunView();
    if (view == nullptr || !view->IsModified())
        return TRUE;
    // A page that records by itself is recorded without asking.
    CHyperViewOb* page = view->m_record.m_page.get();
    // A page with m_autoRecord 2 is recorded without asking; any other page asks yes, no or
    // cancel.
    const int answer =
        page != nullptr && page->m_autoRecord == 2 ? IDYES : AfxMessageBox(26640, MB_YESNOCANCEL);
    if (answer == IDCANCEL)
        return FALSE;
    // Yes answers with Record's result, so a failed record keeps the document open.
    if (answer == IDYES)
        return view->Record(TRUE);
    // No discards the pending input by clearing the modified flag and lets the close go on.
    view->SetModified(FALSE);
    return TRUE;
}

void CHyperRunDoc::OnFileSave()
{
    // Record's result is not checked here.
    if (CRunViewPart* view = GetRunView())
        view->Record(TRUE);
}

void CHyperRunDoc::OnUpdateFileSave(CCmdUI* ui)
{
    CRunViewPart* view = GetRunView();
    // Enabled only while the first run view has pending changes.
    ui->Enable(view != nullptr && view->IsModified());
}
