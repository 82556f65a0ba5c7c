// What both of qxhost's modes share: running the thread's messages, the answer a headless host
// gives a modal loop, answering a dialog as an input file says, and writing a window's pixels.
#ifndef QX_HOST_HOSTLOOP_H
#define QX_HOST_HOSTLOOP_H

#include "pageinput.h"

#include "ui/modal.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qxhost {

// Runs the thread's messages and Qt's events until done answers true (TRUE) or the deadline
// (GetTickCount64, 0: none) passes (FALSE). `each` runs after every round.
bool PumpUntil(const std::function<bool()>& done, uint64_t deadline, const std::function<void()>& each = {});

// The answer to a loop nobody else answers: a menu is dismissed, a box takes its button for
// ok (yes) or cancel (no when it has no cancel, ok when it has only that), a dialog ok or cancel.
INT_PTR DefaultModalAnswer(const SModalLoop& loop, bool answerOk);

// The deepest visible window of a control at a point of its own coordinates; the point becomes
// that window's.
HWND WindowAt(HWND control, POINT& point);

// Writes a window's pixels as a PNG; FALSE when there is no such window or the file fails.
bool SaveWindowPicture(HWND window, const std::string& file);

// A page or input file, at most 1 MB; FALSE with the reason told.
bool ReadBoundedFile(const std::string& path, std::string& text);

// The template id of a framework dialog's window; 0 for another.
UINT DialogTemplateId(HWND window);

// Carries out a dialog's answer (an input file's `dialog` step); TRUE when the dialog ended by
// it. A refused OK (the dialog stays) lets the actions go on.
bool AnswerDialog(HWND dialog, const std::vector<SDialogAction>& actions);

} // namespace qxhost

#endif
