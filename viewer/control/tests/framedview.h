// A viewer document and its view in a frame window, for the tests of the view and of what it
// hosts.
#ifndef QX_CONTROL_TESTS_FRAMEDVIEW_H
#define QX_CONTROL_TESTS_FRAMEDVIEW_H

#include "control/glimmardoc.h"
#include "control/glimmarview.h"
#include "control/layers.h"

#include "ui/frame.h"

#include <array>

// A viewer document and its view in a frame window (the frame owns both), with the three
// standard layers on the page.
struct SFramedView
{
    SFramedView()
    {
        document = new CGlimmarDoc;
        CCreateContext context;
        context.m_pNewViewClass = RUNTIME_CLASS(CGlimmarView);
        context.m_pCurrentDoc = document;
        frame = new CFrameWnd;
        if (!frame->Create(nullptr, "Form", WS_OVERLAPPEDWINDOW, CRect(0, 0, 320, 240), nullptr, nullptr, 0,
                           &context))
            return;
        view = dynamic_cast<CGlimmarView*>(document->GetRunView());
        if (view == nullptr)
            return;
        document->CreateFrameOb();
        view->m_record.Ready(view, document->GetFrameOb());
        layers = dynamic_cast<CGMLayerFmt*>(&view->GetPageObject()->CreateLayerList());
        if (layers != nullptr)
            layers->CreateStandardLayers();
    }
    ~SFramedView()
    {
        if (frame != nullptr)
            frame->DestroyWindow();
    }
    std::array<BOOL, 3> Shown() const
    {
        CHyperViewOb* page = view->GetPageObject();
        return {page->IsLayerShown(layers->GetLayer(0)->m_name),
                page->IsLayerShown(layers->GetLayer(1)->m_name),
                page->IsLayerShown(layers->GetLayer(2)->m_name)};
    }

    CGlimmarDoc* document = nullptr;
    CFrameWnd* frame = nullptr;
    CGlimmarView* view = nullptr;
    CGMLayerFmt* layers = nullptr;
};

#endif
