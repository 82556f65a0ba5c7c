// The passes over a form's objects and the routing of its control windows, as every run view
// does them: the form runtime's view and the recording stand-in's view and window both call
// these, so a form behaves alike on both. Each works through the view's interface only.
//
// Window-backed objects take part wherever they stand in the list (a form from a unit may put a
// drawn object before them): none of their input is lost and each can take the focus.
#ifndef QX_MODEL_SERVICES_VIEWPASSES_H
#define QX_MODEL_SERVICES_VIEWPASSES_H

#include "model/services/runview.h"
#include "model/services/server.h"

#include "gdi/geometry.h"

#include <functional>
#include <vector>

class CDataExchange;
class CHyperCtrl;
class CHyperOb;
class CLongObject;

// The data server's lock for one step, let go however the step ends.
class CServerLock
{
public:
    explicit CServerLock(IHyperServer* server) : m_server(server)
    {
        if (m_server)
            m_server->Lock();
    }
    ~CServerLock()
    {
        if (m_server)
            m_server->Unlock();
    }
    CServerLock(const CServerLock&) = delete;
    CServerLock& operator=(const CServerLock&) = delete;

private:
    IHyperServer* m_server;
};

// Runs one step of a view under the server's lock, then the abort check. The abort signal (the
// framework's not-supported exception) closes the form: FALSE. Other exceptions pass on, the
// lock let go.
BOOL RunLocked(IHyperRunView& view, const std::function<void()>& step);

// The form's mapping on a DC (MM_ANISOTROPIC): on screen one logical unit is zoom / 100 pixels;
// printing, a form unit prints at the size of a screen pixel times the scale (one that is not a
// usable number prints at 1). The viewport origin is left as it is.
void SetFormMapping(CDC* dc, int zoom, double printScale);

// An event script's argument block, arguments stored last first, freed with FreeEventArgs: the
// dragged text and the effect (drag events only: none for a mouse event), then Button, Shift
// (VT_I4), X and Y (VT_I2). The effect is the holder's interface when there is one, else the
// value by reference.
DISPPARAMS* MakeEventArgBlock(int button, int shift, int x, int y, BOOL drag = FALSE, LONG* effect = nullptr,
                              CLongObject* holder = nullptr, LPCTSTR text = "");

// ---- Objects

// The window-backed objects of the view in list order.
std::vector<CHyperCtrl*> GetWindowBackedObjects(IHyperRunView& view);
// The object the control-id map holds for the id; none.
CHyperOb* FindControlObject(IHyperRunView& view, UINT id);

// ---- The passes

// The update pass over the objects: every object's PumpData, last to first, each under the
// server's lock. Those that changed, are visible and pass `shown` are answered in list order,
// so that DrawObjects leaves the first on top as a full paint does. An abort in a PumpData or formula script
// closes the form and ends the pass: `aborted`.
std::vector<CHyperOb*> PumpObjects(IHyperRunView& view, BOOL flag,
                                   const std::function<BOOL(CHyperOb*)>& shown, BOOL& aborted);
// Whether an object's device rectangle, seen from the scroll position, meets the client area;
// a line without height or width counts one pixel.
BOOL MeetsClientArea(CRect place, POINT scroll, const RECT& client);
// Draws the objects from the end of the list to its start under the lock; FALSE for none, and
// when a script aborted the form (which is then closed).
BOOL DrawObjects(IHyperRunView& view, CDC* dc, const std::vector<CHyperOb*>& objects);
// Every object's ClearData in list order, invalidating those that cleared something; TRUE when
// any did.
BOOL ClearObjects(IHyperRunView& view);
// GUIEvent's walk, the view busy meanwhile: every object's BindScripts in list order, then the
// page's and (with `frame`) the frame's, each under the lock. FALSE when a script aborted the
// form (which is then closed).
BOOL RebindObjects(IHyperRunView& view, BOOL frame);

// How a data exchange over the window-backed objects ended.
struct SExchangeResult
{
    // FALSE: an ExchangeData answered FALSE, a validation failed or a script aborted.
    BOOL completed = TRUE;
    // The object whose exchange failed, none.
    CHyperCtrl* failed = nullptr;
    // The failure was a validation the user has been told of.
    BOOL invalid = FALSE;
    // The store groups of the refreshed objects, ORed.
    DWORD mask = 0;
    // A RefreshState answered an error.
    BOOL error = FALSE;
    // Saving: a variable refused a control's value (`failed` is the first such control).
    BOOL refused = FALSE;
};
// The exchange of the view's dialog data, the view busy meanwhile: over the window-backed
// objects with a window that is enabled (or hosts a control), last to first; saving, every
// ExchangeData under the lock (FALSE or a failed validation ends it); then every RefreshState,
// whose masks are ORed (a negative answer is an error). `current` follows the object being
// exchanged. A failed validation is not thrown on.
SExchangeResult ExchangeControls(IHyperRunView& view, CDataExchange& dx,
                                 const std::function<void(CHyperOb*)>& current = {});
// After a saving exchange: GUIEvent(0) when the mask has bits, then the server stores the group
// of each bit, from bit 0 up. FALSE when a group's store failed (the others are still stored).
BOOL StoreExchangedGroups(IHyperRunView& view, DWORD mask);
// Messages of a record that did not take the form's input.
constexpr UINT IDS_VALUE_REFUSED = 26641; // a variable refused a control's value
constexpr UINT IDS_STORE_FAILED = 26642;  // a group of variables could not be stored
// The end of a saving exchange that completed: a value refused tells the operator and stores
// nothing; else the groups are stored (StoreExchangedGroups), and a store that failed is told.
// FALSE when the record did not take the input (the view keeps its modified mark).
BOOL FinishSavingExchange(IHyperRunView& view, const SExchangeResult& result);
// A user's change (OnObjectChanged): whether the view records at once, as the page's AutoRecord
// 1 asks, rather than marking itself modified. A step of an operator's entry under way (keys
// typed into an edit, a thumb moving) is recorded only when the entry ends, which the object
// tells without an object.
BOOL RecordsChangeAtOnce(IHyperRunView& view, CHyperOb* object);

// ---- Routing of control windows

// The object's action (Execute) under the lock, then the abort check. FALSE when it did not
// run: none, or another view's object.
BOOL RunControlAction(IHyperRunView& view, CHyperOb* object, UINT id, LPARAM code);
// A control's WM_COMMAND notification: outside edit mode and while the view is not busy, the
// object the control-id map holds runs its action. TRUE when the id is the view's: in the map,
// or in the range control ids are drawn from (0x6F00 to 0x6F7F).
BOOL ForwardControlNotify(IHyperRunView& view, UINT id, int code);
// WM_HSCROLL and WM_VSCROLL of a control: the same for its id with the scroll code, unless the
// object hosts a control. TRUE when an action ran.
BOOL ForwardControlScroll(IHyperRunView& view, int code, HWND control);
// Enter: unless the focused object wants it itself, the focused button's object (code 0), else
// the first default button with a window. An edit with the focus gets code 0 first (its entry
// ends: AutoRecord 1 records it), and when that record failed no button acts (the key is
// handled). TRUE when a button's action ran.
BOOL RouteEnterKey(IHyperRunView& view);
// Alt+key: the object of the accelerator map gets the focus (an edit selects its text). TRUE
// when the key is in the map.
BOOL RouteAccessKey(IHyperRunView& view, UINT character);
// Moves the focus from the window-backed object at index `start` (among those objects) by
// `step`, wrapping; -1 starts at the last and steps back. The first visible one with an enabled
// window, or a hosted control, takes it. The number of window-backed objects.
int FocusNextControl(IHyperRunView& view, int start, int step);
// The Tab message of an edit (0x8101): the focus moves from the focused object, back in the list
// (the tab order of windows made from the last object to the first) unless `forward`; from the
// last when the focus is on no form control.
void MoveFocusOnTab(IHyperRunView& view, BOOL forward);

#endif
