// The control's document template when its document or frame cannot be made: the user is told
// with the framework's prompt and the control is left without a form.
#include "control/activexdoc.h"

#include "ui/modal.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

// Known to the runtime but not creatable. Outside the unnamed namespace: nothing makes one, so
// there its class's virtual functions would be unused.
namespace activexdoctest {
class CAbstractDoc : public CDocument
{
    DECLARE_DYNAMIC(CAbstractDoc)
};
IMPLEMENT_DYNAMIC(CAbstractDoc, CDocument)
} // namespace activexdoctest

namespace {

using activexdoctest::CAbstractDoc;

int g_liveDocuments = 0;

class CCountedDoc : public CDocument
{
    DECLARE_DYNCREATE(CCountedDoc)
public:
    CCountedDoc() { ++g_liveDocuments; }
    ~CCountedDoc() override { --g_liveDocuments; }
};
IMPLEMENT_DYNCREATE(CCountedDoc, CDocument)

class CRefusingFrame : public CFrameWnd
{
    DECLARE_DYNCREATE(CRefusingFrame)
protected:
    DECLARE_MESSAGE_MAP()
    afx_msg int OnCreate(LPCREATESTRUCT) { return -1; }
};
IMPLEMENT_DYNCREATE(CRefusingFrame, CFrameWnd)
BEGIN_MESSAGE_MAP(CRefusingFrame, CFrameWnd)
ON_WM_CREATE()
END_MESSAGE_MAP()

TEST(ActiveXDocTemplate, ADocumentOrFrameThatCannotBeMadeIsToldAndLeavesNoForm)
{
    struct SCase
    {
        const char* name;
        CRuntimeClass* document;
        CRuntimeClass* frame;
    };
    const SCase cases[] = {
        {"document not creatable", RUNTIME_CLASS(CAbstractDoc), RUNTIME_CLASS(CFrameWnd)},
        {"frame refuses its window", RUNTIME_CLASS(CCountedDoc), RUNTIME_CLASS(CRefusingFrame)},
    };
    std::vector<SModalLoop> boxes;
    ModalLoopHook previous = SetModalLoopHook([&](const SModalLoop& loop) -> INT_PTR {
        if (loop.kind == EModalKind::MessageBox)
            boxes.push_back(loop);
        return IDOK;
    });
    CWnd parent;
    ASSERT_TRUE(
        parent.CreateEx(0, nullptr, "control", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200, nullptr, nullptr));
    for (const SCase& c : cases) {
        boxes.clear();
        {
            CActiveXDocTemplate docTemplate(c.document, c.frame, RUNTIME_CLASS(CView));
            CFrameWnd* frame = docTemplate.CreateDocViewFrame(&parent);
            EXPECT_EQ(frame, nullptr) << c.name;
            EXPECT_EQ(docTemplate.GetFrame(), nullptr) << c.name;
            EXPECT_EQ(docTemplate.GetFirstDocPosition(), nullptr) << c.name;
            ASSERT_EQ(boxes.size(), 1u) << c.name;
            EXPECT_EQ(boxes[0].text, "Failed to create empty document.") << c.name;
            EXPECT_TRUE(boxes[0].type & MB_ICONEXCLAMATION) << c.name;
        }
        EXPECT_EQ(g_liveDocuments, 0) << c.name;
    }
    parent.DestroyWindow();
    SetModalLoopHook(previous);
}

} // namespace
