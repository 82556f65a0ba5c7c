// The run view's passes over its objects: the update pass, clearing, the GUI event, a change of
// an input object, the record of input and the data exchange with the control windows.
#include "hyperrunview.h"

#include "hyperruntime.h"
#include "server/hyperserver.h"
#include "server/varget.h"

#include "model/ctrl/hyperctrl.h"
#include "model/services/viewpasses.h"
#include "model/viewob.h"

#include "ui/dialog.h"
#include "ui/frame.h"
#include "ui/winuser.h"

#include <vector>

BOOL CHyperRunView::PumpData(BOOL flag)
{
    XEntry entry(*this);
    if (m_pumpSuspended || m_hWnd == nullptr)
        return FALSE;
    CDC* dc = CWnd::GetDC();
    if (dc == nullptr)
        return FALSE;
    try {
        OnPrepareDC(dc, nullptr);
        CRect client;
        GetClientRect(&client);
        const CPoint scroll = CScrollView::GetDeviceScrollPosition();
        const BOOL whole = RepaintsWholeView();
        BOOL aborted = FALSE;
        const std::vector<CHyperOb*> changed = PumpObjects(
            *this, flag,
            [&](CHyperOb* object) {
                if (!m_redraw || whole)
                    return FALSE;
                CRect place;
                object->GetDeviceRect(place, dc);
                return MeetsClientArea(place, scroll, client);
            },
            aborted);
        if (!aborted && !changed.empty()) {
            CRect logical;
            dc->GetClipBox(&logical);
            DrawObjectList(dc, logical, changed);
        }
        CWnd::ReleaseDC(dc);
        dc = nullptr;
        if (!aborted && m_bufferedRepaint && whole && m_redraw) {
            CDC* fresh = CWnd::GetDC();
            const BOOL was = m_bufferedPaint;
            m_bufferedPaint = TRUE;
            try {
                OnPrepareDC(fresh, nullptr);
                CRect logical;
                fresh->GetClipBox(&logical);
                PaintRect(fresh, logical);
            } catch (...) {
                m_bufferedPaint = was;
                CWnd::ReleaseDC(fresh);
                throw;
            }
            m_bufferedPaint = was;
            CWnd::ReleaseDC(fresh);
        }
    } catch (...) {
        if (dc != nullptr)
            CWnd::ReleaseDC(dc);
        throw;
    }
    return TRUE;
}

BOOL CHyperRunView::ClearData()
{
    XEntry entry(*this);
    if (m_pumpSuspended)
        return FALSE;
    // The recorded arrays of values go, whether or not an object shows them.
    if (auto* server = dynamic_cast<CHyperServer*>(m_server)) {
        for (const auto& [id, variable] : server->GetVariables()) {
            if (auto* recorded = dynamic_cast<CVarDoubleArray*>(variable))
                recorded->Clear();
        }
    }
    return ClearObjects(*this);
}

void CHyperRunView::GUIEvent(BOOL code)
{
    XEntry entry(*this);
    if (IsEditMode())
        return;
    if (TellsFrameOfGUIEvents() && code != 0 && m_frameOb != nullptr)
        m_frameOb->NotifyFormOpen(this, int(code));
    RebindObjects(*this, TellsFrameOfGUIEvents());
}

void CHyperRunView::OnObjectChanged(CHyperOb* object)
{
    XEntry entry(*this);
    // The view changing its controls itself is no user's change.
    if (IsEditMode() || m_busy)
        return;
    if (object != nullptr)
        object->RunClick();
    // Input the record did not take (a value refused, a store failed) stays marked.
    SetModified(TRUE);
    if (RecordsChangeAtOnce(*this, object) && !Record(TRUE))
        return;
    for (CHyperCtrl* ctrl : GetWindowBackedObjects(*this)) {
        if (ctrl->HasWindow())
            ctrl->OnRecorded();
    }
}

BOOL CHyperRunView::Record(BOOL flag)
{
    XEntry entry(*this);
    CWaitCursor wait;
    if (!UpdateData(TRUE)) {
        // The failing control keeps the focus, and the controls from it on are refreshed.
        auto* failed = dynamic_cast<CHyperCtrl*>(m_exchangeObject);
        m_exchangeObject = nullptr;
        if (failed != nullptr && failed->HasWindow() && !m_closing) {
            failed->GetCtrlWindow()->SetFocus();
            BOOL from = FALSE;
            for (CHyperCtrl* ctrl : GetWindowBackedObjects(*this)) {
                from = from || ctrl == failed;
                if (from && ctrl->HasWindow())
                    ctrl->OnRecorded();
            }
        }
        return FALSE;
    }
    const HWND focus = ::GetFocus();
    CHyperOb* focused = focus != nullptr ? FindControlObject(*this, UINT(::GetDlgCtrlID(focus))) : nullptr;
    if (focus == nullptr ||
        (!(focused != nullptr && focused->IsExternalWindow()) && !::IsWindowEnabled(focus)))
        FocusNext(-1, 0);
    if (flag && AutoRunOnUpdate()) {
        PumpDataAllViews(0);
        GUIEventAllViews(0);
    }
    return TRUE;
}

void CHyperRunView::DoDataExchange(CDataExchange* dx)
{
    if (IsEditMode() || dx == nullptr)
        return;
    const SExchangeResult result =
        ExchangeControls(*this, *dx, [this](CHyperOb* object) { m_exchangeObject = object; });
    if (!result.completed) {
        // UpdateData answers FALSE; Record puts the focus on the failing control.
        m_exchangeObject = result.failed;
        AfxThrowUserException();
    }
    m_exchangeObject = nullptr;
    if (!dx->m_bSaveAndValidate)
        return;
    if (result.error) {
        Trace("viewer", "a control's store mask reads as an error: nothing stored for it");
        if (m_frameOb != nullptr && m_server != nullptr)
            m_frameOb->NotifyExchangeError();
    }
    // A value refused or a store that failed: the operator has been told, the record fails and
    // the form stays modified.
    if (!FinishSavingExchange(*this, result)) {
        m_exchangeObject = result.failed;
        AfxThrowUserException();
    }
    SetModified(FALSE);
}

void CHyperRunView::PumpDataAllViews(BOOL flag)
{
    // A pass may end a form and so change the list: walk a copy.
    const std::vector<IHyperRunView*> views = GetRunSettingsRecord().m_liveRunViews;
    for (IHyperRunView* view : views) {
        if (view->GetSafeHwnd() != nullptr && !view->IsEditMode())
            view->PumpData(flag);
    }
}

void CHyperRunView::ClearDataAllViews()
{
    const std::vector<IHyperRunView*> views = GetRunSettingsRecord().m_liveRunViews;
    for (IHyperRunView* view : views) {
        if (!view->IsEditMode())
            view->ClearData();
    }
}

void CHyperRunView::GUIEventAllViews(int code)
{
    const std::vector<IHyperRunView*> views = GetRunSettingsRecord().m_liveRunViews;
    for (IHyperRunView* view : views)
        view->GUIEvent(code);
}
