// What the tests of edit boxes share: a stand-in view with a real window whose command routing
// hands an edit's notifications to its object (as the run view's does), the variables' writes,
// the message boxes and beeps seen, and the form start and end of one object.
#pragma once

#include "editrecords.h"
#include "objecttest.h"

#include "objects/editob.h"

#include "base/trace.h"
#include "ui/modal.h"
#include "ui/winuser.h"

#include <memory>
#include <string>
#include <vector>

// The view's window: WM_COMMAND of a control goes to the object noted under its id.
class CEditViewWindow : public CWnd
{
public:
    IHyperRunView* m_view = nullptr;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_COMMAND && lParam != 0 && m_view != nullptr) {
            void* entry = nullptr;
            if (m_view->GetControlIdMap().Lookup(WORD(LOWORD(wParam)), entry))
                static_cast<CHyperOb*>(entry)->Execute(LOWORD(wParam), HIWORD(wParam));
            return 0;
        }
        return CWnd::WindowProc(message, wParam, lParam);
    }
};

class CEditView : public CStandInView
{
public:
    using CStandInView::CStandInView;
    HWND GetSafeHwnd() override { return m_window.m_hWnd; }
    CEditViewWindow m_window;
};

inline int& EditBeeps()
{
    static int beeps = 0;
    return beeps;
}

struct CEditStage
{
    CEditStage() : server(log), view(log, &server), runtime(log)
    {
        UseTestStrings();
        page.CreateLayerList().AddLayer()->m_visible = 1;
        view.m_page = &page;
        view.m_window.m_view = &view;
        view.m_window.CreateEx(0, nullptr, "view", WS_POPUP | WS_VISIBLE, 0, 0, 400, 300, nullptr, nullptr);
        server.m_onSet = [this](CStandInVariable& variable) {
            CString text;
            variable.GetText(text, "");
            writes.push_back(std::to_string(variable.m_id) + " " + text.Str());
        };
        m_oldHook = SetModalLoopHook([this](const SModalLoop& loop) {
            messages.push_back(loop.text);
            return INT_PTR(IDOK);
        });
        EditBeeps() = 0;
        m_oldBeep = SetMessageBeepHandler([](UINT) { ++EditBeeps(); });
    }
    ~CEditStage()
    {
        Stop();
        SetMessageBeepHandler(m_oldBeep);
        SetModalLoopHook(m_oldHook);
        view.m_window.DestroyWindow();
    }

    // Form start of an object in the view's list: its name (and window), its scripts.
    void Start(CEditCtrlL0& object, const RECT& rect = RECT{10, 20, 130, 44})
    {
        object.SetOwner(&view);
        object.SetRect(rect);
        view.GetObjectList().Add(&object);
        // As the form stage starts it: the name brings the window.
        object.RegisterName(FALSE);
        object.UpdateHotSpots();
        object.BindScripts();
        started.push_back(&object);
    }
    // A new object the stage keeps until it goes.
    template <class T> T& Make()
    {
        owned.push_back(std::make_unique<T>());
        return static_cast<T&>(*owned.back());
    }
    // Form end of every object started (a fixture calls it before its objects go).
    void Stop()
    {
        for (CHyperOb* object : started)
            object->RegisterName(TRUE);
        started.clear();
        view.GetObjectList().RemoveAll();
    }
    // Typed into the object's window as the user types: focus, then each character.
    static void Type(CEditCtrlL0& object, const char* text)
    {
        CWnd* edit = object.GetCtrlWindow();
        edit->SetFocus();
        for (const char* p = text; *p; ++p)
            ::SendMessageA(edit->m_hWnd, WM_CHAR, WPARAM(BYTE(*p)), 1);
    }
    // The user's whole new text: everything selected, then typed over.
    static void Retype(CEditCtrlL0& object, const char* text)
    {
        object.GetCtrlWindow()->SendMessage(EM_SETSEL, 0, -1);
        Type(object, text);
    }
    static CString WindowText(CEditCtrlL0& object)
    {
        CString text;
        object.GetCtrlWindow()->GetWindowText(text);
        return text;
    }

    CCallLog log;
    CStandInServer server;
    CEditView view;
    CStandInRuntime runtime;
    CHyperViewOb page;
    std::vector<std::string> writes;
    std::vector<std::string> messages;
    std::vector<CHyperOb*> started;
    std::vector<std::unique_ptr<CHyperOb>> owned;

private:
    ModalLoopHook m_oldHook;
    MessageBeepHandler m_oldBeep = nullptr;
};
