// Clean-up on failure paths: a guard that runs an operation on its target when its scope is
// left, unless it was dismissed; and the scope of a control's modal dialog, which tells the
// container that a dialog runs and that it ended, however the scope is left.
#ifndef QX_PELLINX_SCOPEGUARD_H
#define QX_PELLINX_SCOPEGUARD_H

#include "base/wintypes.h"

#include <utility>

template <class Target, class Operation> class CDismissibleGuard
{
public:
    CDismissibleGuard(Target& target, Operation operation)
        : m_target(target), m_operation(std::move(operation))
    {
    }
    ~CDismissibleGuard()
    {
        if (!m_dismissed) {
            // Clean-up runs while another error may be on its way out: its own failure is
            // swallowed.
            try {
                m_operation(m_target);
            } catch (...) {
            }
        }
    }
    CDismissibleGuard(const CDismissibleGuard&) = delete;
    CDismissibleGuard& operator=(const CDismissibleGuard&) = delete;

    // The work succeeded: nothing to undo.
    void Dismiss() { m_dismissed = true; }

private:
    Target& m_target;
    Operation m_operation;
    bool m_dismissed = false;
};

// Runs the dialog's DoModal between the control's PreModalDialog and PostModalDialog.
template <class Control, class Dialog> class CModalScope
{
public:
    CModalScope(Control& control, Dialog& dialog) : m_control(control)
    {
        m_control.PreModalDialog();
        try {
            m_result = dialog.DoModal();
        } catch (...) {
            // The destructor of a scope not made does not run: the container hears of it here.
            m_control.PostModalDialog();
            throw;
        }
    }
    ~CModalScope() { m_control.PostModalDialog(); }
    CModalScope(const CModalScope&) = delete;
    CModalScope& operator=(const CModalScope&) = delete;

    INT_PTR GetResult() const { return m_result; }

private:
    Control& m_control;
    INT_PTR m_result = 0;
};

#endif
