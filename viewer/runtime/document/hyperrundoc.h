// The run-time document: owns the form's frame object and reads and writes the body of a form
// file (the frame's name, the frame object, then the record of each run view).
#ifndef QX_RUNTIME_DOCUMENT_HYPERRUNDOC_H
#define QX_RUNTIME_DOCUMENT_HYPERRUNDOC_H

#include "model/frameob.h"
#include "model/viewrecord.h"

#include "ui/docview.h"

#include <map>
#include <string>

class IHyperRunView;

// The record part of a run view; the run view builds on it.
class CRunViewPart : public CScrollView
{
    DECLARE_DYNAMIC(CRunViewPart)

public:
    // Leaves its document while still a run view, so that the document can drop its frame
    // pointer (the framework's view would leave only once it is a plain view).
    ~CRunViewPart() override;
    // Writes the view record, or reads it (a cut list reported in m_record.m_cut) and readies
    // it for this view, the loading flag set meanwhile.
    virtual void SerializeRecord(CArchive& ar);
    // Leaves the view with an empty page, as a view without a form has.
    virtual void ClearRecord();
    // The view as the objects see it; none until the run view implements it.
    virtual IHyperRunView* GetObjectOwner() { return nullptr; }
    virtual BOOL IsModified() { return m_modified; }
    virtual void SetModified(BOOL modified) { m_modified = modified; }
    virtual BOOL Record(BOOL) { return TRUE; }
    void OnDraw(CDC*) override {}

    CViewRecord m_record;
    CHyperFrameOb* m_frameOb = nullptr;
    BOOL m_modified = FALSE;
    BOOL m_loading = FALSE;
};

// The document is its frame object's host: a subclass hears the form's start, end and failed
// records (nothing happens here).
struct IScriptBoxWindows;

class CHyperRunDoc : public CDocument, public IHyperFrameHost
{
    DECLARE_DYNCREATE(CHyperRunDoc)

public:
    CHyperRunDoc() = default;
    ~CHyperRunDoc() override;

    void Serialize(CArchive& ar) override;
    void DeleteContents() override;
    void OnChangedViewList() override;
    // Asks whether to record the form's pending input.
    BOOL SaveModified() override;

    CRunViewPart* GetRunView();
    CRunViewPart* GetFurtherRunView(INT_PTR index);
    INT_PTR GetFurtherRunViewCount() const { return m_furtherViews.GetSize(); }
    virtual CHyperFrameOb* GetFrameOb() { return m_frameOb; }
    virtual BOOL CreateFrameOb();

    void OnFormOpen(IHyperRunView*, int) override {}
    void OnFormEnded(IHyperRunView*) override {}
    void OnExchangeError(IHyperRunView*) override {}

    // A temporary copy of a form the runtime itself wrote: removed with the document.
    void MarkTemporary(const CString& path) { m_temporaryPath = path; }
    // What the last load had to say: the object list it cut, empty when all was read.
    const std::string& GetLoadReport() const { return m_loadReport; }
    // Where the form came from ("scheme://host:port" of its address); empty for a form read from
    // a file.
    virtual CString GetFormOrigin() const { return CString(); }
    // The windows of entries with boxes the scripts of the document's forms count in, one form
    // after the other (a reload, a navigation, a link), whatever their origin: those kept, else
    // own, kept from now on.
    IScriptBoxWindows* BoxWindowsOfForm(IScriptBoxWindows* own);

protected:
    // The empty frame object CreateFrameOb makes; a viewer's document makes its own class.
    virtual CHyperFrameOb* NewFrameOb() const { return new CHyperFrameOb; }

    DECLARE_MESSAGE_MAP()
    afx_msg void OnFileSave();
    afx_msg void OnUpdateFileSave(CCmdUI* ui);

private:
    void DeleteFrameOb();

    CRunViewPart* m_firstView = nullptr;
    CObArray m_furtherViews;
    CHyperFrameOb* m_frameOb = nullptr;
    CString m_temporaryPath;
    std::string m_loadReport;
    // The operator's, not a unit's: a form names the hosts it links to, and one server reached
    // under ever new names counted afresh under each.
    CComPtr<IUnknown> m_boxWindows;
};

#endif
