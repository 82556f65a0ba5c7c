// Modal loops. Every loop that waits for a user's answer (a dialog, a message box, a popup
// menu) runs through RunModalLoop and asks the one modal hook first, so that a program or a
// test can answer it. The loop serves sent messages and tasks, lets Qt run, and ends on its
// window's answer; a WM_QUIT that arrives meanwhile ends it too and is posted again for the
// loop outside. Before anything of a loop shows, the thread's modal observer
// (base/modalobserver.h) is told and may refuse it: the loop then ends at once as cancelled (a
// dialog's IDCANCEL, a box's Escape answer or the one that lets nothing go ahead, a menu's 0),
// and neither the hook nor the window sees it.
#ifndef QX_UI_MODAL_H
#define QX_UI_MODAL_H

#include "ui/winuser.h"

#include <functional>
#include <string>

enum class EModalKind { Dialog, MessageBox, Menu };

// What the hook is told about a loop that is about to wait.
struct SModalLoop
{
    EModalKind kind = EModalKind::Dialog;
    HWND window = nullptr; // the dialog or the box (its controls exist and are laid out); null for a menu
    HWND owner = nullptr;
    std::string caption; // a box's caption
    std::string text;    // a box's text
    UINT type = 0;       // a box's MB_ flags
    HMENU menu = nullptr;
};

// The hook's answer that lets the loop run (the user, or input the hook posted, decides).
constexpr INT_PTR kModalContinue = INT_PTR(0x7FFF0000);

// Called once per loop, on the loop's thread, when the loop first has nothing to do (a menu's at
// once, before the loop serves anything that might close the menu). Any answer
// but kModalContinue ends the loop with that result (a dialog's end code, a box's button id,
// a menu's command id or 0).
using ModalLoopHook = std::function<INT_PTR(const SModalLoop& loop)>;
// Installs the hook for the whole process; returns the one it replaces.
QX_EXPORT ModalLoopHook SetModalLoopHook(ModalLoopHook hook);

// Runs a modal loop: until `running` answers false. `end` is called with the hook's answer.
// `filter` gets each message first (a dialog's IsDialogMessage); TRUE means it was handled.
QX_EXPORT void RunModalLoop(const SModalLoop& loop, const std::function<bool()>& running,
                            const std::function<void(INT_PTR)>& end, const std::function<BOOL(MSG*)>& filter);

// A modal loop begun while another thread waits in a SendMessage to this one holds that thread on
// the user: a fault of the loop's caller, traced ("ui") and counted here for the process.
QX_EXPORT unsigned ModalLoopsInsideSends();

#endif
