// CDocument and the command-routing helpers (CCmdUI, AfxDispatchCmdMsg).
#include "ui/docview.h"
#include "ui/frame.h"
#include "ui/menu.h"
#include "ui/winthread.h"

#include "archive/exceptions.h"
#include "archive/mirrorfile.h"
#include "base/trace.h"

#include <algorithm>
#include <exception>
#include <memory>

namespace {

// The base-map getter placed in CDocument's map; it returns null, so no base map is chained after
// CDocument's entries.
const AFX_MSGMAP* NoDocumentBaseMap()
{
    return nullptr;
}

// The file name part of a path: what a document is called after.
CString FileNamePart(const CString& path)
{
    // The later of the two separators wins; with neither, ReverseFind gives -1 and the whole path
    // is returned. "C:\docs/a.txt" gives "a.txt", and a trailing separator gives an empty name.
    int slash = std::max(path.ReverseFind('/'), path.ReverseFind('\\'));
    return slash < 0 ? path : path.Mid(slash + 1);
}

} // namespace

// ---- Command routing -----------------------------------------------------------------------

BOOL AfxDispatchCmdMsg(CCmdTarget* target, const AFX_MSGMAP* map, UINT id, int code, void* extra,
                       void* handlerInfo)
{
    // Finds the WM_COMMAND entry for this code and id. A non-null handlerInfo only probes whether
    // a handler exists (DoUpdate relies on this). An update-UI request without a CCmdUI in extra
    // is refused. The handler may clear handled to let the command go on to other targets.
    const AFX_MSGMAP_ENTRY* entry = AfxFindMessageEntry(map, WM_COMMAND, UINT(code), id);
    if (!entry)
        return FALSE;
    if (handlerInfo)
        return TRUE; // only asked whether someone handles it
    if (UINT(code) == CN_UPDATE_COMMAND_UI && !extra)
        return FALSE;
    BOOL handled = TRUE;
    entry->pfn(target, MAKEWPARAM(id, code), LPARAM(extra), handled);
    return handled;
}

// Menu items are addressed by position in m_hMenu, other controls by window. The flag is set even
// when neither exists, which tells DoUpdate that a handler took charge.
void CCmdUI::Enable(BOOL on)
{
    if (m_hMenu)
        ::EnableMenuItem(m_hMenu, m_nIndex, MF_BYPOSITION | (on ? MF_ENABLED : MF_GRAYED));
    else if (m_pOther)
        m_pOther->EnableWindow(on);
    m_bEnableChanged = TRUE;
}

// A menu treats any nonzero value as checked; a button gets check unchanged, so 2 means
// indeterminate.
void CCmdUI::SetCheck(int check)
{
    if (m_hMenu)
        ::CheckMenuItem(m_hMenu, m_nIndex, MF_BYPOSITION | (check ? MF_CHECKED : MF_UNCHECKED));
    else if (m_pOther)
        m_pOther->SendMessage(BM_SETCHECK, WPARAM(check));
}

void CCmdUI::SetRadio(BOOL on)
{
    SetCheck(on ? 1 : 0);
}

void CCmdUI::SetText(LPCSTR text)
{
    if (m_hMenu) {
        // ModifyMenuA replaces the item's flags, so the grayed and checked states are read first
        // and carried over.
        UINT state = ::GetMenuState(m_hMenu, m_nIndex, MF_BYPOSITION);
        ::ModifyMenuA(m_hMenu, m_nIndex, MF_BYPOSITION | MF_STRING | (state & (MF_GRAYED | MF_CHECKED)),
                      m_nID, text);
    } else if (m_pOther) {
        m_pOther->SetWindowText(text);
    }
}

// Update-UI goes out first. If nothing handled it or changed the enabled state, and
// disableIfNoHandler is set, the item is enabled only when a CN_COMMAND handler exists. An item
// with ON_COMMAND but no update handler stays enabled; one with neither is grayed.
BOOL CCmdUI::DoUpdate(CCmdTarget* target, BOOL disableIfNoHandler)
{
    if (m_nID == 0 || !target)
        return TRUE; // separators and items without a command have no state
    m_bEnableChanged = FALSE;
    BOOL handled = target->OnCmdMsg(m_nID, int(CN_UPDATE_COMMAND_UI), this, nullptr);
    if (!handled && disableIfNoHandler && !m_bEnableChanged) {
        int handlerInfo = 0;
        Enable(target->OnCmdMsg(m_nID, CN_COMMAND, this, &handlerInfo));
    }
    return handled;
}

// ---- CDocument ----------------------------------------------------------------------------

IMPLEMENT_DYNAMIC(CDocument, CCmdTarget)

const AFX_MSGMAP* CDocument::GetThisMessageMap()
{
    typedef CDocument ThisClass;
    // Routes Close, Save and Save As to the document; the zero entry ends the table.
    static const AFX_MSGMAP_ENTRY entries[] = {
        ON_COMMAND(ID_FILE_CLOSE, &ThisClass::OnFileClose) ON_COMMAND(ID_FILE_SAVE, &ThisClass::OnFileSave)
            ON_COMMAND(ID_FILE_SAVE_AS, &ThisClass::OnFileSaveAs){0, 0, 0, 0, nullptr}};
    static const AFX_MSGMAP map = {&NoDocumentBaseMap, entries};
    return &map;
}

const AFX_MSGMAP* CDocument::GetMessageMap() const
{
    return GetThisMessageMap();
}

CDocument::CDocument() = default;

// Views keep pointers to their document, so each is cleared before the list goes, and the template
// stops listing this document.
CDocument::~CDocument()
{
    // Views that outlive the document must not reach it.
    for (CView* view : m_viewList)
        view->m_pDocument = nullptr;
    m_viewList.clear();
    if (m_pDocTemplate)
        m_pDocTemplate->RemoveDocument(this);
}

// A null title becomes empty; every frame showing a view of the document rebuilds its caption.
void CDocument::SetTitle(LPCSTR title)
{
    m_strTitle = title ? title : "";
    for (CView* view : m_viewList) {
        if (CFrameWnd* frame = view->GetParentFrame())
            frame->OnUpdateFrameTitle(TRUE);
    }
}

// The title always follows the file-name part, replacing any title set before; an empty path never
// enters the recent-file list.
void CDocument::SetPathName(LPCSTR path, BOOL addToMRU)
{
    m_strPathName = path ? path : "";
    SetTitle(FileNamePart(m_strPathName));
    if (addToMRU && !m_strPathName.IsEmpty()) {
        if (CWinApp* app = AfxGetApp())
            app->AddToRecentFileList(m_strPathName);
    }
}

// Null and duplicate views are ignored. A view is taken from its old document first, which may
// close and delete that document if this was its last view and it auto-deletes.
void CDocument::AddView(CView* view)
{
    if (!view || std::find(m_viewList.begin(), m_viewList.end(), view) != m_viewList.end())
        return;
    if (view->m_pDocument && view->m_pDocument != this)
        view->m_pDocument->RemoveView(view);
    m_viewList.push_back(view);
    view->m_pDocument = this;
    OnChangedViewList();
}

// Removing the last view of an auto-deleting document closes and deletes it, so this may no longer
// exist on return.
void CDocument::RemoveView(CView* view)
{
    auto it = std::find(m_viewList.begin(), m_viewList.end(), view);
    if (it == m_viewList.end())
        return;
    m_viewList.erase(it);
    view->m_pDocument = nullptr;
    OnChangedViewList();
}

// A POSITION here holds a 1-based index into m_viewList; null means no views are left.
POSITION CDocument::GetFirstViewPosition() const
{
    return m_viewList.empty() ? nullptr : reinterpret_cast<POSITION>(uintptr_t(1));
}

// With two views, position 1 returns the first and moves to 2, and position 2 returns the second
// and moves to null. Because positions are indices, adding or removing views during a walk shifts
// which view comes next.
CView* CDocument::GetNextView(POSITION& position) const
{
    auto index = size_t(reinterpret_cast<uintptr_t>(position));
    if (index == 0 || index > m_viewList.size()) {
        position = nullptr;
        return nullptr;
    }
    CView* view = m_viewList[index - 1];
    position = index < m_viewList.size() ? reinterpret_cast<POSITION>(uintptr_t(index + 1)) : nullptr;
    return view;
}

void CDocument::UpdateAllViews(CView* sender, LPARAM hint, CObject* hintObject)
{
    // A view's OnUpdate may close another view: walk a copy and skip those that went.
    std::vector<CView*> views = m_viewList;
    for (CView* view : views) {
        if (view != sender && std::find(m_viewList.begin(), m_viewList.end(), view) != m_viewList.end())
            view->OnUpdate(sender, hint, hintObject);
    }
}

void CDocument::DeleteContents() {}

void CDocument::OnChangedViewList()
{
    if (m_bAutoDelete && m_viewList.empty())
        OnCloseDocument();
}

// Clears the path but not the title; the contents are emptied before the document is marked
// unmodified.
BOOL CDocument::OnNewDocument()
{
    DeleteContents();
    m_strPathName.Empty();
    SetModifiedFlag(FALSE);
    return TRUE;
}

// On success the caller owns the file and hands it back to ReleaseFile; a failed Open frees it
// through unique_ptr.
CFile* CDocument::GetFile(LPCSTR fileName, UINT openFlags, CFileException* error)
{
    auto file = std::make_unique<CMirrorFile>();
    if (!file->Open(fileName, openFlags, error))
        return nullptr;
    return file.release();
}

// Abort ends the file without Close's work; in both cases the object is deleted. Close may throw,
// and then delete is skipped.
void CDocument::ReleaseFile(CFile* file, BOOL abort)
{
    if (!file)
        return;
    if (abort)
        file->Abort();
    else
        file->Close();
    delete file;
}

// The last parameter is ignored. A null exception, or one whose text is empty, gives only the
// first line.
void CDocument::ReportSaveLoadException(LPCSTR path, const CException* e, BOOL saving, UINT)
{
    CString text;
    text.Format(saving ? "Failed to save document \"%s\"." : "Failed to open document \"%s\".",
                path ? path : "");
    CString reason = e ? e->GetErrorText() : CString();
    if (!reason.IsEmpty()) {
        text += "\n";
        text += reason;
    }
    AfxMessageBox(text, MB_ICONEXCLAMATION);
}

BOOL CDocument::OnOpenDocument(LPCSTR path)
{
    // The first stage is opening the file; a failure there returns before DeleteContents, so the
    // current contents stay.
    CFileException fileError;
    CFile* file = GetFile(path, CFile::modeRead | CFile::shareDenyWrite, &fileError);
    if (!file) {
        // The document is untouched: nothing was read.
        ReportSaveLoadException(path, &fileError, FALSE, 0);
        return FALSE;
    }
    DeleteContents();
    SetModifiedFlag(TRUE); // half-read until Serialize finished
    bool failed = false;
    CString reason;
    try {
        CArchive archive(file, CArchive::load | CArchive::bNoFlushOnDelete);
        archive.m_pDocument = this;
        Serialize(archive);
        archive.Close();
        ReleaseFile(file, FALSE);
        file = nullptr;
    } catch (CException& e) {
        failed = true;
        reason = e.GetErrorText();
        ReportSaveLoadException(path, &e, FALSE, 0);
    } catch (const std::bad_alloc&) {
        failed = true;
        CMemoryException memory;
        ReportSaveLoadException(path, &memory, FALSE, 0);
    } catch (const std::exception& e) {
        failed = true;
        reason = e.what();
        ReportSaveLoadException(path, nullptr, FALSE, 0);
    }
    if (failed) {
        // file is null only when ReleaseFile already ran; otherwise this aborts and deletes it.
        // The flag set before reading stays TRUE on failure.
        ReleaseFile(file, TRUE);
        // What was read so far goes: a half-read document is never shown.
        DeleteContents();
        Trace("ui", "open %s failed: %s", path ? path : "", reason.GetString());
        return FALSE;
    }
    SetModifiedFlag(FALSE);
    return TRUE;
}

// The modified flag clears only after the archive and the file have both closed without throwing;
// any earlier exception aborts the file and returns FALSE with the flag untouched.
BOOL CDocument::OnSaveDocument(LPCSTR path)
{
    CFileException fileError;
    CFile* file = GetFile(path, CFile::modeCreate | CFile::modeReadWrite | CFile::shareExclusive, &fileError);
    if (!file) {
        ReportSaveLoadException(path, &fileError, TRUE, 0);
        return FALSE;
    }
    try {
        CArchive archive(file, CArchive::store | CArchive::bNoFlushOnDelete);
        archive.m_pDocument = this;
        Serialize(archive);
        archive.Close();
        // Closing puts the written file in the target's place; it throws when that fails.
        ReleaseFile(file, FALSE);
    } catch (CException& e) {
        ReleaseFile(file, TRUE);
        ReportSaveLoadException(path, &e, TRUE, 0);
        return FALSE;
    } catch (const std::bad_alloc&) {
        ReleaseFile(file, TRUE);
        CMemoryException memory;
        ReportSaveLoadException(path, &memory, TRUE, 0);
        return FALSE;
    } catch (const std::exception&) {
        ReleaseFile(file, TRUE);
        ReportSaveLoadException(path, nullptr, TRUE, 0);
        return FALSE;
    }
    SetModifiedFlag(FALSE);
    return TRUE;
}

void CDocument::PreCloseFrame(CFrameWnd*) {}

// Clearing m_bAutoDelete keeps RemoveView, reached through frame destruction, from calling
// OnCloseDocument again or deleting the document partway through the loop. The saved value is
// restored before the final step, and after delete this the caller must not touch the document.
void CDocument::OnCloseDocument()
{
    // The frames go first; the document must outlive them, whatever its views say meanwhile.
    BOOL autoDelete = m_bAutoDelete;
    m_bAutoDelete = FALSE;
    while (!m_viewList.empty()) {
        CView* view = m_viewList.front();
        CFrameWnd* frame = view->GetParentFrame();
        if (frame && frame->m_hWnd) {
            PreCloseFrame(frame);
            frame->DestroyWindow();
        } else if (view->m_hWnd) {
            view->DestroyWindow();
        }
        // A view whose window could not take it with it is let go here.
        if (!m_viewList.empty() && m_viewList.front() == view)
            RemoveView(view);
    }
    m_bAutoDelete = autoDelete;
    DeleteContents();
    if (m_bAutoDelete)
        delete this;
}

// Only the last frame showing the document asks about unsaved changes.
BOOL CDocument::CanCloseFrame(CFrameWnd* frame)
{
    // Another frame still shows the document: closing this one loses nothing.
    for (CView* view : m_viewList) {
        CFrameWnd* other = view->GetParentFrame();
        if (other && other != frame)
            return TRUE;
    }
    return SaveModified();
}

// The prompt names the file-name part of the path, else the title, else "Untitled". Yes saves and
// returns whether that worked, No discards, and any other answer cancels.
BOOL CDocument::SaveModified()
{
    if (!IsModified())
        return TRUE;
    CString name = m_strPathName.IsEmpty() ? m_strTitle : FileNamePart(m_strPathName);
    if (name.IsEmpty())
        name = "Untitled";
    CString prompt;
    prompt.Format("Save changes to %s?", name.GetString());
    switch (AfxMessageBox(prompt, MB_YESNOCANCEL | MB_ICONEXCLAMATION)) {
    case IDYES:
        return DoFileSave();
    case IDNO:
        return TRUE;
    default:
        return FALSE;
    }
}

// Without a path, the user is asked for a name starting from the current path, and declining saves
// nothing. With replace set, the document takes the new path and title only after a successful
// save.
BOOL CDocument::DoSave(LPCSTR path, BOOL replace)
{
    CString name = path ? path : "";
    if (name.IsEmpty()) {
        name = m_strPathName;
        CWinApp* app = AfxGetApp();
        if (!app || !app->DoPromptFileName(name, AFX_IDS_SAVEFILE, 0, FALSE, m_pDocTemplate))
            return FALSE; // no name: nothing saved
    }
    if (!OnSaveDocument(name))
        return FALSE;
    if (replace)
        SetPathName(name);
    return TRUE;
}

BOOL CDocument::DoFileSave()
{
    // An untitled document has no path, so saving it prompts just as Save As does.
    return DoSave(m_strPathName.IsEmpty() ? nullptr : m_strPathName.GetString());
}

BOOL CDocument::OnCmdMsg(UINT id, int code, void* extra, void* handlerInfo)
{
    // The document's own map is tried first, then its template, then the CCmdTarget base.
    if (AfxDispatchCmdMsg(this, GetMessageMap(), id, code, extra, handlerInfo))
        return TRUE;
    if (m_pDocTemplate && m_pDocTemplate->OnCmdMsg(id, code, extra, handlerInfo))
        return TRUE;
    return CCmdTarget::OnCmdMsg(id, code, extra, handlerInfo);
}

void CDocument::OnFileClose()
{
    // If the user cancels, or a chosen save fails, the document stays open.
    if (!SaveModified())
        return;
    OnCloseDocument();
}

void CDocument::OnFileSave()
{
    DoFileSave();
}

void CDocument::OnFileSaveAs()
{
    DoSave(nullptr);
}
