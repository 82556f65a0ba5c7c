// What the tests of radio groups and check boxes share: a stand-in view with a real window
// whose command routing hands a control's notifications to the object noted under its id, as
// the run view does, and a surface to read what the objects draw.
#pragma once

#include "objecttest.h"
#include "radiorecords.h"

#include "objects/checkob.h"
#include "objects/radioob.h"

#include "gdi/dc.h"
#include "gdi/surface.h"
#include "ui/winuser.h"

#include <QImage>
#include <QRegion>

#include <functional>

// The view's window: a button's notification goes to its object's Execute when the control-id
// map holds the id and the view is neither editing nor busy.
class CRadioViewWindow : public CWnd
{
public:
    BOOL OnCmdMsg(UINT id, int code, void* extra, void* handlerInfo) override
    {
        void* entry = nullptr;
        if (m_view != nullptr && extra == nullptr && handlerInfo == nullptr && !m_view->IsEditMode() &&
            !m_view->IsBusy() && id <= 0xFFFF && m_view->GetControlIdMap().Lookup(WORD(id), entry)) {
            static_cast<CHyperOb*>(entry)->Execute(id, code);
            return TRUE;
        }
        return CWnd::OnCmdMsg(id, code, extra, handlerInfo);
    }

    IHyperRunView* m_view = nullptr;
};

class CRadioView : public CStandInView
{
public:
    using CStandInView::CStandInView;
    HWND GetSafeHwnd() override { return m_window.m_hWnd; }
    // Counts the notifications and runs what a Change script would.
    void OnObjectChanged(CHyperOb* object) override
    {
        ++m_changes;
        CStandInView::OnObjectChanged(object);
        if (m_changeScript && m_changes < 100)
            m_changeScript();
    }

    int m_changes = 0;
    std::function<void()> m_changeScript;
    CRadioViewWindow m_window;
};

// A view with a shown window of 400 x 300, its log, server and runtime, and a page with one
// visible layer.
struct CRadioStage
{
    CRadioStage() : server(log), view(log, &server), runtime(log)
    {
        UseTestStrings();
        page.CreateLayerList().AddLayer()->m_visible = 1;
        view.m_page = &page;
        view.m_window.m_view = &view;
        view.m_window.CreateEx(0, nullptr, "view", WS_POPUP | WS_VISIBLE, 0, 0, 400, 300, nullptr, nullptr);
    }
    ~CRadioStage() { view.m_window.DestroyWindow(); }

    CCallLog log;
    CStandInServer server;
    CRadioView view;
    CStandInRuntime runtime;
    CHyperViewOb page;
};

// Presses and releases the left button in the middle of a window, as the user does.
inline void ClickRadioWindow(CWnd* window)
{
    CRect client;
    window->GetClientRect(&client);
    const LPARAM at = MAKELPARAM(client.Width() / 2, client.Height() / 2);
    window->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, at);
    window->SendMessage(WM_LBUTTONUP, 0, at);
}

// A white picture with a DC over it.
struct CRadioSurface
{
    CRadioSurface(int width, int height) : image(width, height, QImage::Format_RGB32)
    {
        image.fill(0xFFFFFFFF);
        dc.Attach(CreateSurfaceDC(&image, POINT{0, 0}, QRegion()));
    }
    ~CRadioSurface() { DeleteDC(dc.Detach()); }
    QRgb Pixel(int x, int y) const { return image.pixel(x, y) | 0xFF000000u; }

    QImage image;
    CDC dc;
};
