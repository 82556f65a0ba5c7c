// A stand-in view with a real window for the list and combo objects: their control windows stand
// in it, and its command routing hands the controls' notifications to the object noted under the
// control id (Execute), as the form runtime's view does.
#pragma once

#include "listrecords.h"

#include "model/ctrl/hyperctrl.h"

#include "ui/controls.h"
#include "ui/winuser.h"
#include "ui/wnd.h"

#include <gtest/gtest.h>

class CListViewWindow : public CWnd
{
public:
    IHyperRunView* m_view = nullptr;
    // What the view answers WM_CTLCOLORLISTBOX with, and the control it was asked for.
    HBRUSH m_listBrush = nullptr;
    HWND m_colourAskedFor = nullptr;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_CTLCOLORLISTBOX) {
            m_colourAskedFor = reinterpret_cast<HWND>(lParam);
            return reinterpret_cast<LRESULT>(m_listBrush);
        }
        if (message == WM_COMMAND && m_view != nullptr && lParam != 0) {
            void* entry = nullptr;
            if (m_view->GetControlIdMap().Lookup(WORD(LOWORD(wParam)), entry))
                static_cast<CHyperOb*>(entry)->Execute(LOWORD(wParam), HIWORD(wParam));
            return 0;
        }
        return CWnd::WindowProc(message, wParam, lParam);
    }
};

class CListView : public CStandInView
{
public:
    using CStandInView::CStandInView;
    HWND GetSafeHwnd() override { return m_window.m_hWnd; }
    CListViewWindow m_window;
};

// A stand-in view with a shown window of 400 x 300, its log, server and runtime, a page with
// one visible layer.
struct CListStage
{
    CListStage() : server(log), view(log, &server), runtime(log)
    {
        UseTestStrings();
        page.CreateLayerList().AddLayer()->m_visible = 1;
        view.m_page = &page;
        view.m_window.m_view = &view;
        view.m_window.CreateEx(0, nullptr, "view", WS_POPUP | WS_VISIBLE, 0, 0, 400, 300, nullptr, nullptr);
    }
    ~CListStage() { view.m_window.DestroyWindow(); }

    // Loads the record into the object, puts it in the view and starts it as a form starts:
    // name and window, then the binding.
    void Start(CHyperOb& object, const Bytes& record)
    {
        LoadRecord(record, object);
        Add(object);
        object.RegisterName(FALSE);
        object.BindScripts();
    }
    void Add(CHyperOb& object)
    {
        object.InitObject(&view, nullptr, FALSE);
        view.GetObjectList().Add(&object);
    }
    // Takes the object out of the view as a form ends.
    void Stop(CHyperOb& object)
    {
        object.RegisterName(TRUE);
        for (INT_PTR i = 0; i < view.GetObjectList().GetSize(); ++i)
            if (view.GetObjectList().GetAt(i) == &object)
                view.GetObjectList().RemoveAt(i--);
    }
    CStandInVariable* String(UINT id, const char* text, DWORD mask = 1)
    {
        CStandInVariable* variable = server.Add(id, 16);
        variable->SetString(text);
        variable->m_storeMask = mask;
        return variable;
    }
    // The lines of the log that hold the word.
    int Count(const std::string& word) const
    {
        int n = 0;
        for (const std::string& line : log.Lines())
            n += line.find(word) != std::string::npos;
        return n;
    }

    CCallLog log;
    CStandInServer server;
    CListView view;
    CStandInRuntime runtime;
    CHyperViewOb page;
};

// Stores the object, loads the bytes into a new object of its class and stores that again: the
// same bytes (for records read in an older layout, whose first store writes the current one).
template <class T> void ExpectStoresAlike(T& object)
{
    const Bytes stored = StoreRecord(object);
    T again;
    LoadRecord(stored, again);
    EXPECT_EQ(Hex(StoreRecord(again)), Hex(stored));
}

// Input as a message loop hands it on.
inline void Input(HWND window, UINT message, WPARAM wParam, LPARAM lParam = 0)
{
    MSG msg{window, message, wParam, lParam, 0, {}};
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
    MSG follow;
    while (PeekMessageA(&follow, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&follow);
        DispatchMessageA(&follow);
    }
}
inline void PressKey(HWND window, WPARAM key)
{
    Input(window, WM_KEYDOWN, key, 1);
    Input(window, WM_KEYUP, key, 0xC0000001);
}
