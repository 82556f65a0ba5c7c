/* The drawing scripts of qxdraw: one drawing call a line, run through CDC on a white 24-bit
 * surface. See docs/platform-gdi.md for the grammar. */
#ifndef QX_TOOLS_QXDRAW_DRAWSCRIPT_H
#define QX_TOOLS_QXDRAW_DRAWSCRIPT_H

#include <QImage>

#include <string>
#include <string_view>
#include <vector>

namespace qxdraw {

/* One line of a script: its call and arguments, checked. */
struct Command {
    int line = 0;
    std::string name;
    std::vector<long long> numbers; // in the order of the line (colours and hex values too)
    std::string word;               // a keyword argument, lower-cased, or a bitmap name
    std::string text;               // the rest of the line for texts and font faces
};

struct Script {
    int width = 0;
    int height = 0;
    std::vector<Command> commands;
};

struct ParseError {
    int line = 0;
    std::string message;
};

/* Largest surface and bitmap side, and the most bitmap pixels a script may ask for. */
constexpr int kMaxSide = 4096;
constexpr long long kMaxBitmapPixels = 1LL << 26;

/* Reads a whole script; false with the first bad line's number and what is wrong with it. */
bool ParseScript(std::string_view text, Script& script, ParseError& error);

/* Runs a script on a new white 24-bit surface and gives the surface's picture. Needs a Qt
 * application object for text. */
QImage RunScript(const Script& script);

} // namespace qxdraw

#endif
