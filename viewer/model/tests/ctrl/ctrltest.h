// What the tests of window-backed objects share: a stand-in view with a real window, in which
// the objects' control windows stand and through whose command routing hosted controls' events
// reach their objects, as in the form runtime; and surfaces to read what was drawn.
#pragma once

#include "objecttest.h"

#include "model/ctrl/ctrlwindows.h"
#include "model/ctrl/hyperctrl.h"

#include "archive/exceptions.h"
#include "gdi/dc.h"
#include "gdi/surface.h"
#include "ui/olecontrol.h"
#include "ui/qtwidget.h"
#include "ui/winuser.h"

#include <QImage>
#include <QRegion>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

// The view's window: notes what the control windows post or send to it.
class CViewWindow : public CWnd
{
public:
    BOOL OnCmdMsg(UINT id, int code, void* extra, void* handlerInfo) override
    {
        if (RouteControlEvent(m_view, id, code, extra))
            return TRUE;
        return CWnd::OnCmdMsg(id, code, extra, handlerInfo);
    }

    IHyperRunView* m_view = nullptr;
    // Key messages, set-cursor, double clicks and the Tab message (0x8101), in arrival order.
    std::vector<MSG> m_received;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == 0x8101 || (message >= WM_KEYDOWN && message <= 0x0108) || message == WM_SETCURSOR ||
            message == WM_LBUTTONDBLCLK)
            m_received.push_back(MSG{m_hWnd, message, wParam, lParam, 0, {0, 0}});
        return CWnd::WindowProc(message, wParam, lParam);
    }
};

class CWindowedView : public CStandInView
{
public:
    using CStandInView::CStandInView;
    HWND GetSafeHwnd() override { return m_window.m_hWnd; }
    // Counts every call (the stand-in notes only the first).
    void CloseForm() override
    {
        ++m_closeCalls;
        CStandInView::CloseForm();
    }

    int m_closeCalls = 0;

    CViewWindow m_window;
};

// The stand-in runtime, which may also raise the memory exception for one procedure, as a
// script host that runs out of memory does.
class CRaisingRuntime : public CStandInRuntime
{
public:
    using CStandInRuntime::CStandInRuntime;
    int VbsInvoke(CVbsContext* context, LPCTSTR procedure, DISPPARAMS* args, VARIANT* result) override
    {
        const int code = CStandInRuntime::VbsInvoke(context, procedure, args, result);
        if (!m_raising.empty() && m_raising == procedure)
            AfxThrowMemoryException();
        return code;
    }

    std::string m_raising;
};

// A stand-in view with a shown window of 400 x 300, its log, server and runtime, and a page
// with one visible layer.
struct CCtrlStage
{
    CCtrlStage() : server(log), view(log, &server), runtime(log)
    {
        UseTestStrings();
        page.CreateLayerList().AddLayer()->m_visible = 1;
        view.m_page = &page;
        view.m_window.m_view = &view;
        view.m_window.CreateEx(0, nullptr, "view", WS_POPUP | WS_VISIBLE, 0, 0, 400, 300, nullptr, nullptr);
    }
    ~CCtrlStage() { view.m_window.DestroyWindow(); }

    CCallLog log;
    CStandInServer server;
    CWindowedView view;
    CRaisingRuntime runtime;
    CHyperViewOb page;
};

// Dispatches what was posted to this thread.
void PumpMessages();

// A white image with a device context over it, for what objects draw.
struct CSurface
{
    CSurface(int width, int height) : image(width, height, QImage::Format_RGB32)
    {
        image.fill(0xFFFFFFFF);
        dc.Attach(CreateSurfaceDC(&image, POINT{0, 0}, QRegion()));
    }
    ~CSurface() { DeleteDC(dc.Detach()); }
    QRgb Pixel(int x, int y) const { return image.pixel(x, y) | 0xFF000000u; }

    QImage image;
    CDC dc;
};

inline QRgb Rgb(COLORREF colour)
{
    return qRgb(GetRValue(colour), GetGValue(colour), GetBValue(colour));
}
