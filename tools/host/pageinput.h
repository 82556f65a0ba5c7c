// qxhost --page: what a page run is told from outside besides its page file: members to get or
// put (NAME.PROP, NAME.PROP(I,J)=VALUE), the input file's steps, and event answers (--on).
#ifndef QX_HOST_PAGEINPUT_H
#define QX_HOST_PAGEINPUT_H

#include "base/wintypes.h"

#include <string>
#include <utility>
#include <vector>

namespace qxhost {

// NAME.MEMBER, with indexes in brackets and, for a put, =VALUE. `text` is the part before '='.
struct SMemberRequest
{
    std::string text;
    std::string control;
    std::string member;
    std::vector<std::string> indexes;
    bool hasValue = false;
    std::string value;
};

// FALSE with the error for anything else; a value is required exactly when `put`.
bool ParseMemberRequest(const std::string& text, bool put, SMemberRequest& request, std::string& error);

// What --set takes as its argument and an input file's `set` as the rest of its line (trimmed):
// one reading, so that each takes and refuses what the other does, for the same reason.
bool ParseSetArgument(const std::string& text, SMemberRequest& request, std::string& error);

enum class EInputKind {
    Wait,
    Access,
    Click,
    DblClick,
    RClick,
    Key,
    Type,
    Set,
    Dialog,
    MsgBox,
    Menu,
    Cell,
    ClickCell,
    DblClickCell,
    HoverCell,
    Add,
    Drag,
    // A form's: the next message box stays up while the action steps not yet run run in it.
    HoldBox,
    // The host's window closed, as a user or the desktop closes it.
    Close,
    // The next step is held open: the steps after it run inside the first wait it makes while
    // the thread's messages are served (a write, the unit's list).
    Hold,
    // `hold end`: the steps held inside end here; those after it run once the held step ended.
    HoldEnd,
    // A page's: a method called, as a page's script calls it (`call grid.Columns.Remove 0`).
    Call
};

// Which of qxhost's modes reads the file: a page names the control a mouse step acts on; a form
// is one control, so its mouse steps give only points, and it takes only mouse, key, wait,
// dialog and menu steps.
enum class EInputHost { Page, Form };

struct SDialogAction
{
    // Page, Apply and Help only for the property frame.
    enum EKind { Set, Select, Check, Click, Ok, Cancel, Page, Apply, Help } kind = Ok;
    UINT item = 0;
    long number = 0;
    std::string text;
};

// The id of a `frame` step's dialog answer: the control's property frame (--properties).
constexpr long kPropertyFrameId = -1;

struct SInputStep
{
    EInputKind kind = EInputKind::Wait;
    int line = 0;
    long number = 0; // wait's milliseconds, the access level, a dialog's, box's or menu's id
    std::string control;
    long x = 0, y = 0;   // a click's or drag's point, or a grid cell's column and row (-1: a heading)
    long x2 = 0, y2 = 0; // where a drag lets go
    UINT key = 0;
    bool shift = false, ctrl = false;
    std::string text; // type's text; the "NAME EVENT" or "box TEXT" a wait ends on
    UINT answer = 0;  // a box's button (IDOK, IDCANCEL, IDYES, IDNO)
    SMemberRequest set; // set's member; add's collection (NAME.PROP, no value)
    std::vector<SDialogAction> actions;
    // A page's dialog or box answer ending in `hold`: after its actions the dialog (the box) stays
    // up while the steps not yet run run inside it. A page's wait on an event: how many more times
    // it fires.
    bool hold = false;
    long times = 0;
    // A page's wait on a grid's cell (control, x, y): it ends once the cell shows a value (the
    // value in text, where text is given).
    bool cellShown = false;
    // add: the new object's ProgID (in text) and its properties, put in this order.
    std::vector<std::pair<std::string, std::string>> properties;
    // call: the members read on the way to the method's object (set.member is the method, its
    // arguments set.indexes).
    std::vector<std::string> path;
};

// Reads an input file's text, one step a line; empty lines and '#' lines are skipped. A word
// may be quoted ("two words"). FALSE with "line N: ..." for a line it refuses.
bool ParseInputFile(const std::string& text, std::vector<SInputStep>& steps, std::string& error,
                    EInputHost host = EInputHost::Page);

// The control a page's step names (a mouse, cell, set, add or call step, a wait on a control's
// event or on a grid's cell); empty for a step that names none.
std::string StepControl(const SInputStep& step);

// The virtual key of a VK_ name without its prefix ("RETURN", "F2", "A"); 0 when unknown.
UINT VirtualKeyFromName(const std::string& name);

// --on NAME.EVENT ARG=VALUE: the event by its number or a stock name; the argument by its
// position (#1 is the first) or by any other name, meaning the event's by-reference argument.
struct SEventAnswer
{
    std::string control;
    long dispid = 0;
    int position = 0; // 0: the by-reference argument
    std::string value;
};

bool ParseEventAnswer(const std::string& event, const std::string& assignment, SEventAnswer& answer,
                      std::string& error);

// The stock events' names; a number for the others.
std::string EventName(long dispid);

} // namespace qxhost

#endif
