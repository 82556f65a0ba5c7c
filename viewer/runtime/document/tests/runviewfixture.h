// The run view as the tests make it: a new document whose view sits in a frame window, the
// objects put into the view's list as a document's read puts them, the server set; the form
// not started yet (the frame's initial update starts it).
#pragma once

#include "hyperrunview.h"

#include "ui/frame.h"

#include <vector>

// The view, none when the frame cannot be made; the document and frame are given back (the
// frame owns both).
inline CHyperRunView* MakeFramedRunView(const std::vector<CHyperOb*>& objects, IHyperServer* server,
                                        CHyperRunDoc*& document, CFrameWnd*& frame)
{
    document = new CHyperRunDoc;
    CCreateContext context;
    context.m_pNewViewClass = RUNTIME_CLASS(CHyperRunView);
    context.m_pCurrentDoc = document;
    frame = new CFrameWnd;
    if (!frame->Create(nullptr, "Form", WS_OVERLAPPEDWINDOW, CRect(0, 0, 420, 340), nullptr, nullptr, 0,
                       &context))
        return nullptr;
    auto* view = static_cast<CHyperRunView*>(document->GetRunView());
    document->CreateFrameOb();
    for (CHyperOb* object : objects)
        view->GetObjectList().Add(object);
    view->m_record.Ready(view, document->GetFrameOb());
    view->SetServer(server);
    return view;
}
