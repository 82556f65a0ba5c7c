// qxtrend's commands on the chart's windows: the legend, the data view and the picture export,
// each dialog answered as the command says.
#ifndef QX_TOOLS_QXTREND_TRENDWINDOWS_H
#define QX_TOOLS_QXTREND_TRENDWINDOWS_H

#include "chartscript.h"

#include <iosfwd>
#include <string>

class CCharter;

namespace qxtrend {

// Whether `name` is one of the window commands (legend, dataview, picture).
bool IsWindowCommand(const std::string& name);
// Checks a window command's words; false with a message.
bool CheckWindowCommand(qxchart::Command& command, std::string& error);
// Runs a checked window command on the chart; what it shows goes to `out`. False, with the
// message, when it could not be done.
bool RunWindowCommand(CCharter& chart, const qxchart::Command& command, std::ostream& out,
                      std::string& error);

} // namespace qxtrend

#endif
