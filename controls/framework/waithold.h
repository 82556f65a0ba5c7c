// What a control's frame keeps across a wait that serves the thread's messages: a write, the
// unit's list of choices, a box, a dialog, a menu, a print. Anything runs meanwhile: a form's or
// page's timer and scripts, the engine's deliveries, the operator; the container may let go of the
// control and its window may close. So the frame holds the control by a reference, which keeps the
// object (and the windows and cells it owns) until the frame has ended, and afterwards asks
// whether its window is still there: a frame whose window went goes no further and shows nothing.
// Anything else the frame knew of the control (a cell, a column, a tag) is found again by
// identity after the wait, never kept as a pointer or an index across it (docs/waits.md).
#ifndef QX_PELLINX_WAITHOLD_H
#define QX_PELLINX_WAITHOLD_H

#include "framework/valuewrite.h"

#include "ui/olectl.h"
#include "ui/winuser.h"

// Why a value the operator gave is not written: its cell or label went, or was bound to another
// tag, while the value was asked (a dialog, an event's handler, the unit's list).
constexpr UINT IDS_WAIT_TARGET_GONE = 5570;

class CWaitHold
{
public:
    // `window`: the control, or one of its child windows (a list, a page of it), whose control
    // is found among its parents.
    explicit CWaitHold(CWnd& window)
        : m_window(window), m_control(OwningControl(window)), m_asker(window.m_hWnd)
    {
        // A control being destroyed has a count of 0 that must stay so.
        if (m_control && m_control->RefCount() > 0)
            m_control->ExternalAddRef();
        else
            m_control = nullptr;
    }
    ~CWaitHold()
    {
        if (!m_control)
            return;
        // The last reference may go here: the frame that made the hold ends right after.
        try {
            m_control->ExternalRelease();
        } catch (...) {
        }
    }
    CWaitHold(const CWaitHold&) = delete;
    CWaitHold& operator=(const CWaitHold&) = delete;

    // The window went while the frame waited (its page or form closed).
    bool WindowGone() const { return !m_window.m_hWnd || !::IsWindow(m_window.m_hWnd); }

private:
    static COleControl* OwningControl(CWnd& window)
    {
        if (auto* control = dynamic_cast<COleControl*>(&window))
            return control;
        for (HWND at = window.m_hWnd ? ::GetParent(window.m_hWnd) : nullptr; at; at = ::GetParent(at))
            if (auto* control = dynamic_cast<COleControl*>(CWnd::FromHandlePermanent(at)))
                return control;
        return nullptr;
    }

    CWnd& m_window;
    COleControl* m_control;
    // The writes and lists the frame asks for are its window's: their waits end when it goes.
    CWriteAsker m_asker;
};

#endif
