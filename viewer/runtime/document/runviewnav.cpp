// Navigation between forms: a form opened by name through the application or in place of the
// running one, the way back to a modal parent with a result, and where the next form's window
// goes. Names come from downloaded forms and their scripts: they reach only the forms folder,
// and a form that cannot be read never takes the running one down.
#include "hyperrunview.h"
#include "modaldlg.h"

#include "hyperruntime.h"

#include "model/draw/picturepath.h"
#include "model/files.h"
#include "model/mainwindow.h"
#include "model/viewob.h"
#include "model/viewrecord.h"

#include "archive/archive.h"
#include "archive/exceptions.h"
#include "archive/file.h"
#include "ui/frame.h"
#include "ui/winthread.h"
#include "ui/winuser.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

// The body that a form in place of the running one must read whole before the running one goes.
BOOL IsReadableFormBody(const std::vector<char>& body)
{
    try {
        CMemFile file(reinterpret_cast<BYTE*>(const_cast<char*>(body.data())), UINT(body.size()));
        CArchive ar(&file, CArchive::load);
        CString name;
        ar >> name;
        std::unique_ptr<CObject> frame(ar.ReadOwnedObject(RUNTIME_CLASS(CHyperFrameOb)));
        if (!frame)
            return FALSE;
        CViewRecord record;
        record.Read(ar);
        return TRUE;
    } catch (CException&) {
        return FALSE;
    }
}

} // namespace

BOOL CHyperRunView::ResolveFormName(LPCTSTR name, CString& path)
{
    // The picture names' rule: relative, no "..", drive or device name.
    if (name == nullptr || !IsConfinedPictureName(name))
        return FALSE;
    const CString folder = GetRunSettingsRecord().m_formsFolder;
    const std::string text(name);
    const size_t cut = text.find_last_of("/\\");
    const std::string fileName = cut == std::string::npos ? text : text.substr(cut + 1);
    if (ResolvePictureName(folder, fileName.c_str(), path))
        return TRUE;
    return fileName != text && ResolvePictureName(folder, name, path);
}

void CHyperRunView::RememberWindowPos(BOOL remember)
{
    POINT& position = GetRunSettingsRecord().m_windowPosition;
    if (!remember) {
        position = POINT{-1, -1};
        return;
    }
    const HWND parent = m_hWnd != nullptr ? ::GetParent(m_hWnd) : nullptr;
    if (parent == nullptr)
        return;
    RECT rect{};
    ::GetWindowRect(parent, &rect);
    POINT corner{rect.left, rect.top};
    if (CWnd* main = AfxGetMainWnd(); main != nullptr && main->GetSafeHwnd() != nullptr)
        ::ScreenToClient(main->GetSafeHwnd(), &corner);
    // The next frame's outer corner, from where this one's caption and border begin.
    if (IsWindowsVersion4OrLater()) {
        corner.x -= 2;
        corner.y -= 8;
    } else {
        corner.y -= 5;
    }
    position = corner;
}

BOOL CHyperRunView::OpenFormFile(LPCTSTR name)
{
    BOOL opened = FALSE;
    CString path;
    if (ResolveFormName(name, path)) {
        if (CWinApp* app = AfxGetApp())
            opened = app->OpenDocumentFile(path) != nullptr;
    }
    RememberWindowPos(FALSE);
    return opened;
}

BOOL CHyperRunView::OpenFormByName(LPCTSTR name)
{
    if (IsEditMode() || name == nullptr || *name == '\0')
        return FALSE;
    if (IsSdiMainWindow())
        return OpenFormFile(name);
    // Only a document or a modal view's own reading knows whose the frame is.
    BOOL running = FALSE;
    CString path;
    std::vector<char> body;
    if ((GetRunDocument() != nullptr || m_modal) && ResolveFormName(name, path) &&
        ReadFormFileBytes(path, body) && IsReadableFormBody(body))
        running = ReplaceFormInPlace(path, body);
    RememberWindowPos(FALSE);
    return running;
}

BOOL CHyperRunView::ReplaceFormInPlace(const CString& path, const std::vector<char>& body)
{
    StopForm(FALSE);
    // The replaced form leaves no state behind: the new one starts running, not cancelled.
    EndForm();
    CHyperRunDoc* document = GetRunDocument();
    BOOL read = TRUE;
    try {
        CMemFile file(reinterpret_cast<BYTE*>(const_cast<char*>(body.data())), UINT(body.size()));
        CArchive ar(&file, CArchive::load);
        if (document != nullptr)
            document->Serialize(ar);
        else
            ReadFormBody(ar, *this);
    } catch (CException&) {
        read = FALSE;
    }
    if (!read)
        ClearRecord();
    if (document != nullptr)
        document->SetPathName(path, TRUE);

    // As the initial update readies a page.
    CHyperViewOb* page = GetPageObject();
    if (page != nullptr && IsScaled())
        ScaleToPage(page->m_scrollWidth, page->m_scrollHeight);
    if (page != nullptr && m_server == nullptr)
        page->m_autoRecord = 2;
    if (!m_inLiveViews) {
        GetRunSettingsRecord().m_liveRunViews.push_back(this);
        m_inLiveViews = TRUE;
    }
    const BOOL running = read && RunForm(FALSE);
    if (document != nullptr) {
        if (running) {
            document->SetTitle(m_frameOb != nullptr ? m_frameOb->m_title : CString());
            document->UpdateAllViews(nullptr);
        } else {
            document->SetPathName("", FALSE);
        }
    }
    if (m_hWnd != nullptr)
        Invalidate(TRUE);
    return running;
}

BOOL CHyperRunView::GoToForm(LPCTSTR form, BOOL close, int resultCode)
{
    if (IsEditMode())
        return FALSE;
    if (form != nullptr && *form != '\0') {
        CWaitCursor wait;
        RememberWindowPos(TRUE);
        if (IsMdiMainWindow() && close && GetRunDocument() != nullptr) {
            if (OpenFormByName(form))
                close = FALSE;
        } else if (OpenFormFile(form) && IsSdiMainWindow()) {
            close = FALSE;
        }
    }
    // A modal parent closes with the result; a frame just closes.
    if (close && m_hWnd != nullptr) {
        if (const HWND parent = ::GetParent(m_hWnd)) {
            ::PostMessageA(parent, WM_HYPER_ENDMODAL, WPARAM(resultCode), 0);
            ::PostMessageA(parent, WM_CLOSE, 0, 0);
        }
    }
    return close;
}

BOOL CHyperRunView::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    if (message == WM_HYPER_MODALRESULT) {
        if (lParam != 0)
            *reinterpret_cast<LONG*>(lParam) = ModalResultHook();
        if (result != nullptr)
            *result = 0;
        return TRUE;
    }
    if (message == WM_HYPER_OPENFORM) {
        // The sender made the text for us.
        const std::unique_ptr<CString> text(reinterpret_cast<CString*>(lParam));
        // Dispatched inside a script (its message box): the form it would end still runs; the
        // last asked is opened once the outermost entry returns.
        if (text && !text->IsEmpty() && m_entryDepth > 1)
            m_openPending = *text;
        else if (text && !text->IsEmpty())
            OpenFormFile(*text);
        if (result != nullptr)
            *result = 0;
        return TRUE;
    }
    return CRunViewPart::OnWndMsg(message, wParam, lParam, result);
}
