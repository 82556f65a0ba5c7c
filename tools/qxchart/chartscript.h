// qxchart's scripts: one command a line, checked whole before anything runs, then run on a
// chart (see docs/platform-chartctl.md for the commands).
#ifndef QX_TOOLS_QXCHART_CHARTSCRIPT_H
#define QX_TOOLS_QXCHART_CHARTSCRIPT_H

#include "chartctl/chartctl.h"

#include <cstdint>
#include <iosfwd>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qxchart {

struct Command
{
    int line = 0;
    std::string name;
    std::vector<std::string> words; // after the name, quotes removed
    std::vector<double> numbers;    // the numbers among them, in order, as the command reads them
};

struct Script
{
    std::vector<Command> commands;
};

struct ScriptError
{
    int line = 0;
    std::string message;
};

// The words of a script line: blanks between them, a text in double quotes one word, '#' starts
// a comment. False for a text without its closing quote.
bool SplitWords(std::string_view line, std::vector<std::string>& words, std::string& error);

// Checks every line; false with the first bad one.
bool ParseScript(std::string_view text, Script& script, ScriptError& error);

// Runs a checked script on `chart` (which it sizes and fills), then draws the final picture
// into `pixels` (0xRRGGBB, `width` x `height`); report lines and, with `events`, the chart's
// events go to `out`. False when a command fails (an export that cannot be written).
bool RunScript(const Script& script, CChartControl& chart, std::ostream& out, bool events, ScriptError& error,
               std::vector<uint32_t>& pixels, int& width, int& height);

// "YYYY-MM-DDThh:mm:ss[.mmm]" to a date-time value and back; false for a bad time.
bool ParseTime(std::string_view text, double& date);
std::string TimeText(double date);

} // namespace qxchart

#endif
