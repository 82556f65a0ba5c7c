// The run view as the tests make it: a new document whose view sits in a frame window, the
// objects put into the view's list as a document's read puts them, the server set; the form
// not started yet (the frame's initial update starts it).
#pragma once

#include "hyperrunview.h"

#include "model/ctrl/hyperctrl.h"

#include "ui/frame.h"

#include <memory>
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

// A window-backed object whose child window (of the class given, none: a plain window) is made
// when its name is registered, as the form's controls make theirs.
class CTestWindowOb : public CHyperCtrl
{
public:
    CTestWindowOb(const char* name, CRect place, const char* windowClass = nullptr) : m_class(windowClass)
    {
        m_name = name;
        EnsureTransform()->m_rect = place;
    }
    void RegisterName(BOOL remove) override
    {
        CHyperCtrl::RegisterName(remove);
        if (!remove)
            CreateCtrlWindow();
    }
    BOOL CreateWnd(DWORD, DWORD) override
    {
        IHyperRunView* view = GetOwner();
        CWnd* parent = GetParentWnd();
        if (view == nullptr || parent == nullptr)
            return FALSE;
        auto window = std::make_unique<CWnd>();
        if (!window->CreateEx(0, m_class, "", WS_CHILD | WS_VISIBLE | WS_TABSTOP, GetWindowPlace(), parent,
                              view->AllocateControlId(this)))
            return FALSE;
        m_wnd = std::move(window);
        return TRUE;
    }
    HWND Window() const { return GetCtrlWindow() ? GetCtrlWindow()->m_hWnd : nullptr; }

private:
    const char* m_class;
};
