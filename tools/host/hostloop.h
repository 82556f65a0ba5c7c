// What both of qxhost's modes share: running the thread's messages, the answer a headless host
// gives a modal loop, answering a dialog as an input file says, sending an input file's mouse and
// key steps, and writing a window's pixels.
#ifndef QX_HOST_HOSTLOOP_H
#define QX_HOST_HOSTLOOP_H

#include "pageinput.h"

#include "ui/modal.h"
#include "ui/wnd.h"

#include "com/dispatch.h"

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace qxhost {

// Runs the thread's messages and Qt's events until done answers true (TRUE) or the deadline
// (GetTickCount64, 0: none) passes (FALSE). `each` runs after every round.
bool PumpUntil(const std::function<bool()>& done, uint64_t deadline, const std::function<void()>& each = {});
// The message PumpUntil is handing out now (the innermost), null outside one: a handler called for
// any other message runs in a loop of the page's own (a write's wait) or outside the host's loop.
const MSG* HostLoopMessage();

// The answer to a loop nobody else answers: a menu is dismissed, a box takes its button for
// ok (yes) or cancel (no when it has no cancel, ok when it has only that), a dialog ok or cancel.
INT_PTR DefaultModalAnswer(const SModalLoop& loop, bool answerOk);

// The deepest visible window of a control at a point of its own coordinates; the point becomes
// that window's.
HWND WindowAt(HWND control, POINT& point);

// Writes a window's pixels as a PNG; empty when written, else why not (no such window, or the
// file's own failure).
std::string SaveWindowPicture(HWND window, const std::string& file);

// A page or input file, at most 1 MB; FALSE with the reason told.
bool ReadBoundedFile(const std::string& path, std::string& text);

// The template id of a framework dialog's window; 0 for another.
UINT DialogTemplateId(HWND window);

// The window holding a dialog's item: the dialog, else the page a property sheet of it shows (a
// visible child dialog holding the id); null when neither holds it.
HWND ItemHolder(HWND dialog, UINT id);

// What an answer's action names that the dialog has not: "no item ID", or for a select an item
// that is no list or "no entry N in the list ID (it has M)"; empty when it is there (ok and
// cancel always are).
std::string MissingInDialog(HWND dialog, const SDialogAction& action);

// Carries out a dialog's answer (an input file's `dialog` step); TRUE when the dialog ended by
// it. A refused OK (the dialog stays) lets the actions go on. An action naming what the dialog
// has not (MissingInDialog) ends the answer there: the dialog is cancelled, as an operator who
// cannot find the field would, and `missing` takes the reason for the caller to tell.
bool AnswerDialog(HWND dialog, const std::vector<SDialogAction>& actions, std::string* missing = nullptr);

// What a `menu ID` answer names that the popup menu has not: "no command ID" (its items and
// their submenus searched), or "the command ID greyed" (an operator cannot choose it); empty when
// an operator can choose it.
std::string MissingInMenu(HMENU menu, UINT command);

// What a page's script is told of a refusal of the component layer itself, where the control
// says nothing (an argument not converted to the member's type, a member or argument it has
// not, a value an object refuses without its own words): the words of the script engine's
// numbers for these codes; empty for another code.
const char* ComponentRefusalText(HRESULT hr);

// The code and words of a member's refusal as a page's script sees them in Err: the control's
// own when it raised them (DISP_E_EXCEPTION), else hr; frees what `error` holds.
HRESULT TakeRefusal(HRESULT hr, EXCEPINFO& error, std::string& said);

// Why a member was refused, as qxhost tells it after what failed: " (0xHRESULT)", then ": " and
// the control's own words (`said`), else the component layer's, when there are any.
std::string RefusalReason(HRESULT hr, const std::string& said);

// What the unit answered, as a control that tells it says (IGMEUnitAnswers: a data-bound
// control for its engine, the viewer for the connection of the form it shows): one of its
// states, and why in the control's words. FALSE when the control does not tell it.
bool AskUnitAnswers(IUnknown* control, LONG& state, std::string& why);

// Tells that an input file's answer named what its dialog has not: `qxhost: FILE: line N: WHAT`
// on stderr, as a step whose control or window is not there is told.
void TellMissing(const std::string& file, int line, const std::string& what);

// Tells each input answer that nothing shown took (its dialog, box or menu never came, so what it
// would have typed or chosen was not done): `qxhost: FILE: line N: no dialog ID showed for this
// answer` on stderr. A warning: a run may give an answer for what its unit may not ask.
void TellUnusedAnswers(const std::string& file, const std::vector<SInputStep>& answers);

// The answer to a dialog held up (`dialog ID ... hold`) once the steps held inside it ran and its
// own actions left it up: its OK or Cancel button, as `answerOk` says, pressed as the operator
// presses it, so that its OK takes what was typed into it (an answer the loop is given ends the
// dialog without its OK). An OK the dialog refuses (it stays up, having said why) is followed by
// its Cancel. kModalContinue once the dialog ended so, else the default answer.
INT_PTR AnswerHeldDialog(const SModalLoop& loop, bool answerOk);

// The frame a mode's controls stand in: it knows when it is gone, and when what the host posted
// before a drain has been handled.
class CInputFrame : public CWnd
{
public:
    bool closed = false;

    // Posts a token behind what the thread's queue holds and runs messages until the frame has
    // it, a dialog those messages brought up answered included. FALSE when the frame went or
    // 20 s passed first.
    bool Drain();

    // An input file's `hold`: runs `step` held open. Its input is given as any step's; once what
    // it started waits while the thread's messages are served (a tick of the frame's hold timer
    // handed out by a loop other than the host's own: a write's wait, the unit's list of choices,
    // a dialog kept up), `inside` runs there (the steps not yet run) and the step ends after them.
    // FALSE when the step never waited so. With `events` it prints `hold on` and `hold off`
    // around `inside`.
    bool RunHeld(const std::function<void()>& step, const std::function<void()>& inside, bool events);

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    WPARAM m_token = 0;
    WPARAM m_drained = 0;
    // The innermost held step's tick.
    std::function<void()> m_holdTick;
};

// An input file's mouse and key steps, sent as a user's input reaches windows: a press to the
// deepest visible window under its point, what follows while the button is down to the window
// the press gave the capture (the window layer's), else to the one pressed; keys and characters
// to the focus window, else the last one clicked. Each step is drained, then `after` runs (the
// form mode settles there) and its answer is the step's.
class CInputSender
{
public:
    explicit CInputSender(CInputFrame& frame, std::function<bool()> after = {});

    // A click, double click or right click at a point of the window's own coordinates.
    bool Click(HWND window, POINT point, EInputKind kind);
    // The left button pressed at `from`, moved in a few steps and let go at `to` (points of the
    // window's own coordinates), so that a thumb follows and is released.
    bool Drag(HWND window, POINT from, POINT to);
    // Where keys go: the focus window, else the last one clicked; null when there is neither.
    HWND KeyTarget() const;
    // A key step's key (shift and ctrl around it) or a type step's characters; FALSE with no
    // window to take them.
    bool Keys(const SInputStep& step);
    // Posts the messages to the window, then drains.
    void Post(HWND window, std::initializer_list<std::pair<UINT, WPARAM>> messages, LPARAM lParam);

private:
    // What `after` answers, TRUE without one.
    bool Settled();

    CInputFrame& m_frame;
    std::function<bool()> m_after;
    HWND m_lastClicked = nullptr;
};

} // namespace qxhost

#endif
