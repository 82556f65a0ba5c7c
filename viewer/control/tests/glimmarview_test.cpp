// The viewer's view and page: the unit's access level choosing the layers, the standard layers'
// masks across a file, the page path beside the form, the scripts' items, the retry timer and a
// failing script told to the operator.
#include "commtest.h"
#include "framedview.h"
#include "viewerresources.h"

#include "control/glimmardoc.h"
#include "control/glimmarserver.h"
#include "control/glimmarview.h"
#include "control/layers.h"

#include "comm/portmessages.h"
#include "program/scriptprogram.h"

#include "ui/frame.h"
#include "ui/modal.h"

#include <gtest/gtest.h>

#include <array>

namespace {

TEST(GlimmarView, TheUnitsAccessLevelChoosesTheLayers)
{
    struct SCase
    {
        int level;
        DWORD rights;
        std::array<BOOL, 3> shown;
    };
    const SCase cases[] = {
        {1, 1, {TRUE, FALSE, FALSE}}, {2, 3, {TRUE, TRUE, FALSE}},  {3, 7, {TRUE, TRUE, TRUE}},
        {0, 1, {TRUE, FALSE, FALSE}}, {9, 1, {TRUE, FALSE, FALSE}},
    };
    SFramedView framed;
    ASSERT_NE(framed.layers, nullptr);
    for (const SCase& c : cases) {
        framed.view->OnAccessLevel(c.level);
        EXPECT_EQ(framed.view->m_rights, c.rights) << c.level;
        EXPECT_EQ(framed.Shown(), c.shown) << c.level;
    }
    // Rights kept without applying leave the layers as they are.
    framed.view->SetRights(1, FALSE);
    EXPECT_EQ(framed.Shown(), (std::array<BOOL, 3>{TRUE, FALSE, FALSE}));
}

TEST(GlimmarView, ATypeTwoFormStartsAtTheLowestRights)
{
    SFramedView framed;
    ASSERT_NE(framed.layers, nullptr);
    framed.document->m_type = 2;
    framed.view->RunForm(TRUE);
    EXPECT_EQ(framed.view->m_rights, 1u);
    EXPECT_EQ(framed.Shown(), (std::array<BOOL, 3>{TRUE, FALSE, FALSE}));
    framed.view->SetAccessLevel(3);
    EXPECT_EQ(framed.Shown(), (std::array<BOOL, 3>{TRUE, TRUE, TRUE}));
}

TEST(GlimmarView, ScriptsSeeTheDocumentsManagerAndDefaultStation)
{
    SFramedView framed;
    ASSERT_NE(framed.view, nullptr);
    std::vector<TBizObElem> items;
    EXPECT_TRUE(framed.view->AddNamedItems(items));
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].m_name, CString("CommunicationManager"));
    EXPECT_EQ(items[0].m_object, framed.document->GetCommManager());
    EXPECT_EQ(items[1].m_name, CString("DefaultStation"));
    EXPECT_EQ(items[1].m_object, nullptr); // no station 1 in this form
}

TEST(GlimmarView, TheRetryTimerWithoutAWorkerStopsQuietly)
{
    SFramedView framed;
    ASSERT_NE(framed.view, nullptr);
    framed.view->SetTimer(kLogonRetryTimer, 10, nullptr);
    framed.view->SendMessage(WM_TIMER, kLogonRetryTimer, 0);
    framed.view->SendMessage(WM_TIMER, 1, 0);
    // Still a view: the first open completing without a connection tells no one.
    framed.view->NotifyControlsConnected();
    EXPECT_FALSE(framed.view->m_startPending);
}

// Dispatches what the thread's queue holds (what the view posted to itself).
void DispatchQueuedMessages()
{
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

TEST(GlimmarView, AFormsFirstScriptFailureIsToldOnceAfterTheScriptHasUnwound)
{
    CViewerResourcesScope resources;
    std::vector<std::string> boxes;
    const ModalLoopHook previous = SetModalLoopHook([&boxes](const SModalLoop& loop) -> INT_PTR {
        if (loop.kind == EModalKind::MessageBox)
            boxes.push_back(loop.caption + ": " + loop.text);
        return IDOK;
    });
    SFramedView framed;
    ASSERT_NE(framed.view, nullptr);
    const char* failing = "Dim a\r\na = 1 / 0";
    framed.view->GetPageObject()->m_declarations.SetScriptText(failing);
    framed.view->RunForm(TRUE);
    EXPECT_TRUE(boxes.empty()) << "not while the engine reports";
    DispatchQueuedMessages();
    EXPECT_EQ(boxes, std::vector<std::string>{"Script: This form was stopped because of its script:\n"
                                              "General code, line 2\nDivision by zero\n"
                                              "Source line: a = 1 / 0"});
    // A later failure of the same form goes to the trace only.
    CScriptErrorReport later;
    later.m_text = "Elsewhere";
    framed.view->TellScriptFailure(later);
    DispatchQueuedMessages();
    EXPECT_EQ(boxes.size(), 1u);
    // The form ended; one that starts again is told of again.
    framed.view->GetPageObject()->m_declarations.SetScriptText(failing);
    framed.view->RunForm(TRUE);
    DispatchQueuedMessages();
    EXPECT_EQ(boxes.size(), 2u);
    SetModalLoopHook(previous);
}

TEST(Layers, TheStandardMasksSurviveAnyFileAndALaterLayerKeepsItsOwn)
{
    CGMLayerFmt written;
    written.CreateStandardLayers();
    ASSERT_EQ(written.GetSize(), 3);
    for (INT_PTR i = 0; i < 3; ++i) {
        EXPECT_EQ(written.GetLayer(i)->m_id, i);
        static_cast<CGMLayerOb*>(written.GetLayer(i))->m_mask = 0x10;
    }
    auto* fourth = static_cast<CGMLayerOb*>(written.CreateElement());
    EXPECT_EQ(fourth->m_mask, 4u);
    fourth->m_mask = 2;
    written.Add(fourth);
    const Bytes bytes = StoreWith([&](CArchive& ar) { written.Serialize(ar); });

    CGMLayerFmt read;
    LoadAt(bytes, [&](CArchive& ar) { read.Serialize(ar); });
    ASSERT_EQ(read.GetSize(), 4);
    const DWORD expected[] = {1, 2, 4, 2};
    for (INT_PTR i = 0; i < 4; ++i) {
        auto* layer = dynamic_cast<CGMLayerOb*>(read.GetLayer(i));
        ASSERT_NE(layer, nullptr);
        EXPECT_EQ(layer->m_mask, expected[i]) << i;
    }
    // Copies and comparisons carry the mask.
    CGMLayerOb copy;
    copy.CopyFrom(*read.GetLayer(3));
    EXPECT_EQ(copy.m_mask, 2u);
    EXPECT_TRUE(copy.IsEqual(*read.GetLayer(3)));
    copy.m_mask = 1;
    EXPECT_FALSE(copy.IsEqual(*read.GetLayer(3)));
}

TEST(GlimmarPage, ThePagePathIsKeptRelativeToTheForm)
{
    struct SCase
    {
        const char* inMemory;
        const char* expectedBack;
    };
    const SCase cases[] = {
        {"/forms/site/pages/start.htm", "/forms/site/pages/start.htm"},
        {"/forms/other/start.htm", "/forms/other/start.htm"},
        {"", ""},
    };
    for (const SCase& c : cases) {
        CGlimmarHyperViewOb page;
        page.m_pagePath = c.inMemory;
        page.CreateLayerList().AddLayer();
        const Bytes bytes = StoreWith([&](CArchive& ar) { page.Serialize(ar); });
        CGlimmarHyperViewOb read;
        read.m_pagePath = "stale";
        LoadAt(bytes, [&](CArchive& ar) { read.Serialize(ar); });
        EXPECT_EQ(read.m_pagePath, CString(c.expectedBack)) << c.inMemory;
        // The page path travels as a path under the form's folder, not as the absolute one.
        if (*c.inMemory) {
            EXPECT_EQ(std::string(bytes.begin(), bytes.end()).find("/forms/"), std::string::npos);
        }
    }
}

TEST(GlimmarServer, OneServerForTheProcessWhoseClockCountsValuesAsSet)
{
    CGlimmarServer& server = GlimmarServerInstance();
    EXPECT_EQ(&server, &GlimmarServerInstance());
    EXPECT_EQ(server.Now(), 0);
}

} // namespace
