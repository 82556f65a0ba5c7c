// The run view's files: the whole document read or written through it, the objects of another
// form body read for this view; and the repaint of what holds pictures in every live view.
#include "hyperrunview.h"

#include "hyperruntime.h"

#include "model/object/hyperarray.h"
#include "model/viewrecord.h"

#include "pathutil.h"

#include "archive/archive.h"
#include "archive/exceptions.h"
#include "archive/file.h"

#include <memory>

namespace {

// The archive's document is the context for the read, and none after it, however it ends.
class CArchiveDocumentScope
{
public:
    CArchiveDocumentScope(CArchive& ar, CDocument* document) : m_ar(ar) { m_ar.m_pDocument = document; }
    ~CArchiveDocumentScope() { m_ar.m_pDocument = nullptr; }
    CArchiveDocumentScope(const CArchiveDocumentScope&) = delete;
    CArchiveDocumentScope& operator=(const CArchiveDocumentScope&) = delete;

private:
    CArchive& m_ar;
};

} // namespace

BOOL CHyperRunView::SaveDocumentFile(LPCTSTR path, int mode)
{
    CDocument* document = CView::GetDocument();
    if (document == nullptr || path == nullptr)
        return FALSE;
    const BOOL loading = mode == 1;
    const UINT flags =
        loading ? CFile::modeRead | CFile::shareDenyWrite : CFile::modeCreate | CFile::modeWrite;
    CFile file;
    if (!file.Open(path, flags)) {
        const CString name = GetFileNameLower(path);
        if (name.IsEmpty() || !file.Open(name, flags))
            return FALSE;
    }
    // A read ends the running form first, as an open does: its frame object goes with the read.
    if (loading)
        document->DeleteContents();
    CArchive ar(&file, loading ? CArchive::load : CArchive::store, 4096);
    ar.m_pDocument = document;
    document->Serialize(ar);
    ar.Close();
    file.Close();
    return TRUE;
}

CHyperArray* CHyperRunView::ReadObjectsFromFile(LPCTSTR path, CDocument* context)
{
    CFile file;
    if (path == nullptr || !file.Open(path, CFile::modeRead | CFile::shareDenyWrite))
        return nullptr;
    CArchive ar(&file, CArchive::load, 4096);
    return ReadObjects(ar, context);
}

CHyperArray* CHyperRunView::ReadObjects(CArchive& ar, CDocument* context)
{
    CArchiveDocumentScope scope(ar, context);
    CString frameName;
    ar >> frameName;
    // The other form's frame is of no use here.
    std::unique_ptr<CObject> frame(ar.ReadOwnedObject(RUNTIME_CLASS(CHyperFrameOb)));
    // A record of its own: this view's page and objects stay as they are.
    CViewRecord record;
    m_loading = TRUE;
    try {
        record.Read(ar);
        record.Ready(this, nullptr);
    } catch (...) {
        m_loading = FALSE;
        throw;
    }
    m_loading = FALSE;
    if (record.m_objects.IsEmpty())
        return nullptr;
    auto* objects = new CHyperArray;
    objects->Append(record.m_objects);
    record.m_objects.RemoveAll();
    return objects;
}

void CHyperRunView::RefreshAllViews()
{
    // A repaint runs no script, but the list is walked as a copy all the same.
    const std::vector<IHyperRunView*> views = GetRunSettingsRecord().m_liveRunViews;
    for (IHyperRunView* live : views) {
        auto* view = dynamic_cast<CHyperRunView*>(live);
        if (view == nullptr || view->m_hWnd == nullptr)
            continue;
        CObArray pictures;
        if (CHyperViewOb* page = view->GetPageObject())
            page->CollectSubObjects(pictures);
        if (!pictures.IsEmpty()) {
            view->Invalidate(TRUE);
            continue;
        }
        for (INT_PTR i = 0; i < view->m_record.m_objects.GetSize(); ++i) {
            CHyperOb* object = view->ObjectAt(i);
            object->CollectSubObjects(pictures);
            if (pictures.IsEmpty())
                continue;
            CRect area;
            object->InvalidateArea(area);
            view->InvalidateRect(&area, TRUE);
            pictures.RemoveAll();
        }
    }
}
