// qxtrend's scripts: one command a line, checked whole before anything runs, then run on a
// trend chart window (see docs/chart.md for the commands).
#ifndef QX_TOOLS_QXTREND_TRENDSCRIPT_H
#define QX_TOOLS_QXTREND_TRENDSCRIPT_H

#include "chartscript.h"

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

class CCharter;

namespace qxtrend {

// Commands, scripts and errors as qxchart's.
using Command = qxchart::Command;
using Script = qxchart::Script;
using ScriptError = qxchart::ScriptError;

// Checks every line; false with the first bad one.
bool ParseScript(std::string_view text, Script& script, ScriptError& error);

// Runs a checked script: builds the chart window, drives it, writes what the script asks for
// (reports, menus shown, commands posted) to `out`, and leaves the final picture in `pixels`
// (0xRRGGBB, width x height). False, with the line, when a command cannot run or an answer names
// what its dialog or menu has not. `warnings`: the answers nothing took, by line.
bool RunScript(const Script& script, std::ostream& out, std::vector<unsigned>& pixels, int& width,
               int& height, ScriptError& error, std::vector<ScriptError>& warnings);

// The key code of a name as the VK_ constants have it without the prefix; 0 for none.
unsigned KeyCode(const std::string& name);

} // namespace qxtrend

#endif
