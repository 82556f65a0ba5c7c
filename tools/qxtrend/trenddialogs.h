// qxtrend's `dialog ID ACTION…`: answers for the dialogs, sheets and message boxes the chart
// shows, each taken by the next one whose caption, template id or text is ID.
#ifndef QX_TOOLS_QXTREND_TRENDDIALOGS_H
#define QX_TOOLS_QXTREND_TRENDDIALOGS_H

#include "chartscript.h"

#include "ui/modal.h"

#include <deque>
#include <iosfwd>
#include <string>

namespace qxtrend {

// Checks a dialog command's words (ID, then page N, set ID TEXT, select ID INDEX, check ID 0|1,
// click ID, ok, cancel); false with a message.
bool CheckDialogCommand(qxchart::Command& command, std::string& error);

class CDialogAnswers
{
public:
    explicit CDialogAnswers(std::ostream& out) : m_out(out) {}
    // Keeps a checked dialog command for the next dialog it names.
    void Queue(const qxchart::Command& command) { m_pending.push_back(command); }
    // The modal hook's answer for a dialog or box: prints "dialog ID" or "msgbox TEXT", runs the
    // actions of the first pending command that names it, and cancels whatever the actions
    // left open (every dialog nobody answers too).
    INT_PTR Answer(const SModalLoop& loop);
    // The first answer whose actions named what its dialog has not, with its line; 0 for none.
    int MissingLine() const { return m_missingLine; }
    const std::string& Missing() const { return m_missing; }
    // The answers no dialog took.
    const std::deque<qxchart::Command>& Unused() const { return m_pending; }

private:
    std::ostream& m_out;
    std::deque<qxchart::Command> m_pending;
    int m_missingLine = 0;
    std::string m_missing;
};

} // namespace qxtrend

#endif
