// The viewer's form document: the trailing value after the body, the reading flag the hosted
// controls ask for, and messages for a worker that is not there.
#include "commtest.h"

#include "control/glimmardoc.h"
#include "control/glimmarview.h"

#include "comm/station.h"
#include "ui/frame.h"
#include "ui/winthread.h"

#include "comm/worker.h"

#include "archive/exceptions.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Notes whether the document said it was reading when the type word came.
class CWatchedDoc : public CGlimmarDoc
{
public:
    void OnTypeRead(DWORD type) override
    {
        m_serializingSeen = m_serializing;
        CGlimmarDoc::OnTypeRead(type);
    }
    BOOL m_serializingSeen = FALSE;
};

Bytes StoredForm(DWORD trailingValue)
{
    CGlimmarDoc doc;
    doc.m_type = 2;
    doc.m_trailingValue = trailingValue;
    doc.CreateFrameOb();
    return StoreWith([&](CArchive& ar) { doc.Serialize(ar); });
}

TEST(GlimmarDoc, TrailingValueFollowsTheBodyAndTheReadingFlagLastsTheRead)
{
    const Bytes bytes = StoredForm(0x2A);
    CWatchedDoc doc;
    EXPECT_FALSE(doc.m_serialized);
    LoadAt(bytes, [&](CArchive& ar) { doc.Serialize(ar); });
    EXPECT_EQ(doc.m_trailingValue, 0x2Au);
    EXPECT_TRUE(doc.m_serializingSeen);
    EXPECT_FALSE(doc.m_serializing);
    EXPECT_TRUE(doc.m_serialized);
    EXPECT_NE(doc.GetFrameOb(), nullptr);
}

TEST(GlimmarDoc, ACutFormLeavesTheDocumentNotReadingAndNotRead)
{
    Bytes bytes = StoredForm(7);
    for (size_t keep : {bytes.size() - 2, size_t(14)}) {
        CWatchedDoc doc;
        const Bytes cut(bytes.begin(), bytes.begin() + keep);
        EXPECT_THROW(LoadAt(cut, [&](CArchive& ar) { doc.Serialize(ar); }), CArchiveException) << keep;
        EXPECT_FALSE(doc.m_serializing) << keep;
        EXPECT_FALSE(doc.m_serialized) << keep;
    }
}

class CCountedMsg : public CThreadMsg
{
public:
    explicit CCountedMsg(bool& deleted) : CThreadMsg(0), m_deleted(deleted) {}
    ~CCountedMsg() override { m_deleted = true; }
    void Execute() override {}
    bool& m_deleted;
};

TEST(GlimmarDoc, AMessageWithoutAWorkerIsDeleted)
{
    CGlimmarDoc doc;
    bool deleted = false;
    doc.PostMsg(new CCountedMsg(deleted));
    EXPECT_TRUE(deleted);
    EXPECT_EQ(doc.GetThread(), nullptr);
}

TEST(GlimmarDoc, TheScriptsManagerOutlivesItsDocument)
{
    CCmdTarget* manager = nullptr;
    {
        CGlimmarDoc doc;
        manager = doc.GetCommManager();
        manager->InternalAddRef();
        IDispatch* dispatch = manager->GetIDispatch(FALSE);
        ASSERT_NE(dispatch, nullptr);
        DISPID id = 0;
        OLECHAR name[] = u"CommMode";
        LPOLESTR names[] = {name};
        ASSERT_EQ(dispatch->GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK);
        EXPECT_EQ(id, 4);
    }
    // The document is gone: the manager answers for no connection instead of reading freed memory.
    IDispatch* dispatch = manager->GetIDispatch(FALSE);
    DISPPARAMS none{};
    VARIANT result;
    VariantInit(&result);
    ASSERT_EQ(dispatch->Invoke(4, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr), S_OK);
    EXPECT_EQ(result.vt, VT_I2);
    EXPECT_EQ(result.iVal, 0);
    manager->InternalRelease();
}

} // namespace

namespace {

class CViewerFrame : public CFrameWnd
{
    DECLARE_DYNCREATE(CViewerFrame)
};
IMPLEMENT_DYNCREATE(CViewerFrame, CFrameWnd)

class CViewerApp : public CWinApp
{
public:
    CViewerApp() : CWinApp("ViewerDocuments")
    {
        AddDocTemplate(new CSingleDocTemplate(128, RUNTIME_CLASS(CGlimmarDoc), RUNTIME_CLASS(CViewerFrame),
                                              RUNTIME_CLASS(CGlimmarView)));
    }
};

// Removes, once the app is gone, the quit its main frame's going posted to the thread: the
// modal loops of later tests (a message box) would take it and end before they began.
class CQuitDrained
{
public:
    CQuitDrained() = default;
    ~CQuitDrained()
    {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
        }
    }
    CQuitDrained(const CQuitDrained&) = delete;
    CQuitDrained& operator=(const CQuitDrained&) = delete;
};

TEST(GlimmarDoc, TheDocumentsOfAStationAreThoseWhoseDefaultStationIsThatUnit)
{
    CQuitDrained drained; // declared first: it runs after the app's destructor
    CViewerApp app;
    POSITION position = app.GetFirstDocTemplatePosition();
    auto* document = dynamic_cast<CGlimmarDoc*>(app.GetNextDocTemplate(position)->OpenDocumentFile(nullptr));
    ASSERT_NE(document, nullptr);
    std::vector<CDocument*> open;
    ListOpenDocuments(open);
    ASSERT_EQ(open, std::vector<CDocument*>{document});

    std::vector<CGlimmarDoc*> found;
    CStation unit;
    FindDocumentsOfStation(unit, found);
    EXPECT_TRUE(found.empty()); // no default station yet
    // The form's station 1, as a form file gives it.
    auto* own = new CStation;
    own->m_id = kDefaultStationId;
    own->m_name = "Plant";
    document->m_stations.Add(own);
    ASSERT_EQ(document->GetDefaultStation(), own);
    FindDocumentsOfStation(CStation(*own), found);
    EXPECT_EQ(found, std::vector<CGlimmarDoc*>{document});
    found.clear();
    CStation other(*own);
    other.m_name = "Other";
    FindDocumentsOfStation(other, found);
    EXPECT_TRUE(found.empty());
}

} // namespace
