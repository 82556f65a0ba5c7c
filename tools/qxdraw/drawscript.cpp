/*
 * Turns a drawing script into a checked list of commands, then replays them on GDI memory device
 * contexts through CDC. ParseScript splits the text into lines and hands each to Parser, which
 * finds the call in kSyntax, reads its arguments by kind with Cursor, checks ranges, and keeps the
 * bitmap names and their total area; the first bad line stops parsing with its number. A size line
 * must come before any other call, and a bitmap must be defined before select or a blit names it.
 * RunScript then creates a white 24-bit DIB section as the surface named screen, makes a Surface
 * for each bitmap line as it comes, sends every other call to the surface last selected, and
 * copies the screen into a QImage.
 */
#include "drawscript.h"

#include "gdi/dc.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <memory>

namespace qxdraw {

namespace {

constexpr long long kMaxCoordinate = 1000000;

/* Argument kinds: I a decimal integer, C a colour RRGGBB, X a hex value (0x optional), W a
 * keyword of the list, N a bitmap name, P pairs of integers to the end, T the rest of the line
 * as text. */
struct Syntax {
    // The call keyword; Line compares it with the already lower-cased first token, so calls match
    // in any case.
    const char* name;
    // Kind letters consumed left to right by Parser::Arguments; a T ends that walk, so it can only
    // come last.
    const char* arguments;
    const char* words; // W's keywords, comma-separated
};

// Line scans this table for the call name. The bitmap and brush entries serve only that lookup and
// brush's keyword list: Line reads their arguments with syntaxes of its own, because a brush's
// later arguments depend on its keyword and a bitmap's name is read before its size.
const Syntax kSyntax[] = {
    {"size", "II", nullptr},
    {"mapmode", "W", "text,anisotropic,isotropic"},
    {"windoworg", "II", nullptr},
    {"windowext", "II", nullptr},
    {"viewportorg", "II", nullptr},
    {"viewportext", "II", nullptr},
    {"pen", "WIC", "solid,dash,dot,dashdot,dashdotdot,null,insideframe"},
    {"brush", "W", "solid,hatch,null"}, // then a colour, a hatch style and a colour, or nothing
    {"bkmode", "W", "opaque,transparent"},
    {"bkcolor", "C", nullptr},
    {"textcolor", "C", nullptr},
    {"rop2", "I", nullptr},
    {"polyfillmode", "W", "alternate,winding"},
    {"font", "IIIIIT", nullptr},
    {"moveto", "II", nullptr},
    {"lineto", "II", nullptr},
    {"rectangle", "IIII", nullptr},
    {"roundrect", "IIIIII", nullptr},
    {"ellipse", "IIII", nullptr},
    {"arc", "IIIIIIII", nullptr},
    {"chord", "IIIIIIII", nullptr},
    {"pie", "IIIIIIII", nullptr},
    {"arcdirection", "W", "ccw,cw"},
    {"polygon", "P", nullptr},
    {"polyline", "P", nullptr},
    {"fillrect", "IIIIC", nullptr},
    {"framerect", "IIIIC", nullptr},
    {"invertrect", "IIII", nullptr},
    {"setpixel", "IIC", nullptr},
    {"patblt", "IIIIX", nullptr},
    {"textout", "IIT", nullptr},
    {"drawtext", "IIIIXT", nullptr},
    {"bitmap", "NIIW", "mono,colour"},
    {"select", "N", nullptr},
    {"bitblt", "IIIINIIX", nullptr},
    {"stretchblt", "IIIINIIIIX", nullptr},
};

// Reads one line from a position. Blanks are space and tab only, and a '#' counts as a comment
// only where AtEnd looks, at the start of a token, so '#' inside T text stays and '1#2' is read as
// one token.
struct Cursor {
    std::string_view line;
    size_t at = 0;

    void SkipBlanks()
    {
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
    }
    bool AtEnd()
    {
        // Skips blanks as a side effect, so the next Token starts at the first non-blank.
        SkipBlanks();
        return at >= line.size() || line[at] == '#';
    }
    std::string_view Token()
    {
        SkipBlanks();
        size_t start = at;
        while (at < line.size() && line[at] != ' ' && line[at] != '\t') ++at;
        // Empty when the line is used up; callers that skip AtEnd then get an empty token, which
        // IsName and InWords refuse.
        return line.substr(start, at - start);
    }
    /* The rest of the line after one blank, verbatim. */
    std::string Rest()
    {
        // Only one blank is dropped, so 'textout 1 2  hi' keeps ' hi' with its leading blank;
        // afterwards at is at the end, so AtEnd is true.
        if (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
        std::string rest(line.substr(std::min(at, line.size())));
        at = line.size();
        return rest;
    }
};

bool ParseInteger(std::string_view t, long long& value)
{
    // Twelve characters at most keeps the value below 10^12, far from long long overflow:
    // '9999999999999' is refused here as not a number, while '99999999999' parses and fails the
    // range check later. A lone sign is refused by the next check.
    if (t.empty() || t.size() > 12) return false;
    size_t i = (t[0] == '-' || t[0] == '+') ? 1 : 0;
    if (i == t.size()) return false;
    long long v = 0;
    for (; i < t.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(t[i]))) return false;
        v = v * 10 + (t[i] - '0');
    }
    value = t[0] == '-' ? -v : v;
    return true;
}

bool ParseHex(std::string_view t, long long& value, size_t minDigits, size_t maxDigits)
{
    // The prefix is dropped only when something follows it, so '0x' alone stays and fails on 'x'.
    // Digits are counted after stripping, so with 1 to 8 digits the value fits in 32 bits.
    if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) t.remove_prefix(2);
    if (t.size() < minDigits || t.size() > maxDigits) return false;
    long long v = 0;
    for (char c : t) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
        v = v * 16 + (std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (std::tolower(c) - 'a' + 10));
    }
    value = v;
    return true;
}

bool IsName(std::string_view t)
{
    // 1 to 64 characters with a letter or underscore first: '9b' is refused, 'b_2' is accepted.
    if (t.empty() || t.size() > 64 || !(std::isalpha(static_cast<unsigned char>(t[0])) || t[0] == '_')) return false;
    return std::all_of(t.begin(), t.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
}

std::string Lower(std::string_view t)
{
    std::string s(t);
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Exact match against each comma-separated entry, so 'hat' does not match 'hatch'. words must not
// be null; only syntaxes with a W reach here.
bool InWords(const char* words, const std::string& w)
{
    std::string_view list(words);
    while (!list.empty()) {
        size_t comma = list.find(',');
        if (list.substr(0, comma) == w) return true;
        if (comma == std::string_view::npos) break;
        list.remove_prefix(comma + 1);
    }
    return false;
}

// Parses line by line into script and records the first failure in error. bitmaps holds the names
// defined by earlier lines, so a bitmap must be defined before it is used, and bitmapPixels is the
// running area total of all of them.
struct Parser {
    Parser(Script& s, ParseError& e) : script(s), error(e) {}
    Script& script;
    ParseError& error;
    std::map<std::string, std::pair<int, int>> bitmaps; // name to size
    long long bitmapPixels = 0;

    // Returns false so a caller can end with return Fail(...); parsing stops at the first failure,
    // so error keeps that one.
    bool Fail(int line, std::string message)
    {
        error.line = line;
        error.message = std::move(message);
        return false;
    }

    // Fills cmd from the kinds in order: numbers for I, C, X and P, word for W and N (a later one
    // overwrites it), and text for T. Any token left before a comment is refused at the end.
    bool Arguments(Cursor& c, const Syntax& syntax, Command& cmd)
    {
        for (const char* k = syntax.arguments; *k; ++k) {
            if (*k == 'T') {
                // T takes everything left, '#' included, and returns at once without the leftover
                // check; trailing carriage returns and spaces are trimmed, tabs are kept.
                cmd.text = c.Rest();
                while (!cmd.text.empty() && (cmd.text.back() == '\r' || cmd.text.back() == ' ')) cmd.text.pop_back();
                return true;
            }
            if (*k == 'P') {
                // P reads to the end of the line or to a comment; the counts below allow 2 to
                // 10000 points.
                while (!c.AtEnd()) {
                    long long v;
                    std::string_view t = c.Token();
                    if (!ParseInteger(t, v)) return Fail(cmd.line, "not a number: " + std::string(t));
                    cmd.numbers.push_back(v);
                }
                if (cmd.numbers.size() % 2 != 0) return Fail(cmd.line, "points come in pairs");
                if (cmd.numbers.size() < 4) return Fail(cmd.line, "at least two points");
                if (cmd.numbers.size() > 20000) return Fail(cmd.line, "too many points");
                continue;
            }
            // Reached when the line, or a trailing comment, starts before the syntax is used up,
            // e.g. 'moveto 1'.
            if (c.AtEnd()) return Fail(cmd.line, "missing argument");
            std::string_view t = c.Token();
            long long v = 0;
            switch (*k) {
            case 'I':
                if (!ParseInteger(t, v)) return Fail(cmd.line, "not a number: " + std::string(t));
                if (v < -kMaxCoordinate || v > kMaxCoordinate) return Fail(cmd.line, "number out of range: " + std::string(t));
                cmd.numbers.push_back(v);
                break;
            case 'C':
                // The length check alone refuses prefixed forms such as '0xFF00FF', which ParseHex
                // with six digits would take.
                if (t.size() != 6 || !ParseHex(t, v, 6, 6)) return Fail(cmd.line, "not a colour RRGGBB: " + std::string(t));
                cmd.numbers.push_back(v);
                break;
            case 'X':
                if (!ParseHex(t, v, 1, 8)) return Fail(cmd.line, "not a hex value: " + std::string(t));
                cmd.numbers.push_back(v);
                break;
            case 'W':
                // Keywords are lower-cased before lookup, so 'Solid' is accepted and stored as
                // 'solid'; bitmap names under N keep their case.
                cmd.word = Lower(t);
                if (!InWords(syntax.words, cmd.word)) return Fail(cmd.line, "unknown keyword: " + std::string(t));
                break;
            case 'N':
                if (!IsName(t)) return Fail(cmd.line, "not a name: " + std::string(t));
                cmd.word = std::string(t);
                break;
            }
        }
        // Leftover text, such as the 3 of 'moveto 1 2 3', is reported by its first token.
        if (!c.AtEnd()) return Fail(cmd.line, "unexpected text: " + std::string(c.Token()));
        return true;
    }

    /* Checks what the grammar alone cannot: ranges. */
    bool Check(Command& cmd)
    {
        // Runs only after Arguments succeeded, so numbers holds as many values as the syntax asks
        // and these indexes are in range; for pen, n[0] is the width because a keyword pushes no
        // number.
        const auto& n = cmd.numbers;
        if (cmd.name == "brush" && cmd.word == "hatch" && (n[0] < 0 || n[0] > 5)) return Fail(cmd.line, "hatch style is 0 to 5");
        if (cmd.name == "pen" && (n[0] < 0 || n[0] > 1000)) return Fail(cmd.line, "pen width is 0 to 1000");
        if (cmd.name == "rop2" && (n[0] < 1 || n[0] > 16)) return Fail(cmd.line, "rop2 is 1 to 16");
        if (cmd.name == "font" && (n[0] < -2000 || n[0] > 2000)) return Fail(cmd.line, "font height is -2000 to 2000");
        if (cmd.name == "font" && (n[1] < 0 || n[1] > 1000)) return Fail(cmd.line, "font weight is 0 to 1000");
        // 31 bytes leaves room for the terminating NUL in GDI's 32-byte face name.
        if (cmd.name == "font" && cmd.text.size() > 31) return Fail(cmd.line, "face name longer than 31 bytes");
        return true;
    }

    // Parses one line. Blank and comment lines return true with no command but still count as
    // lines; the call name is lower-cased, so TEXTOUT and textout are the same call.
    bool Line(std::string_view raw, int number)
    {
        Cursor c{raw};
        if (c.AtEnd()) return true;
        std::string name = Lower(c.Token());
        const Syntax* syntax = nullptr;
        for (const Syntax& s : kSyntax) {
            // Call names are unique in kSyntax, so at most one entry matches.
            if (name == s.name) syntax = &s;
        }
        if (!syntax) return Fail(number, "unknown call: " + name);
        Command cmd;
        cmd.line = number;
        cmd.name = name;
        // The name is read first so it can be checked as a name; the duplicate test comes after
        // the arguments, so a malformed duplicate reports its argument error first.
        if (name == "bitmap") {
            // bitmap NAME W H mono|colour
            std::string_view t = c.Token();
            if (!IsName(t)) return Fail(number, "not a name: " + std::string(t));
            std::string bitmapName(t);
            Syntax rest{"bitmap", "IIW", "mono,colour"};
            if (!Arguments(c, rest, cmd)) return false;
            // 'screen' is reserved for the DIB surface that RunScript creates, which select and
            // the blits may always name.
            if (bitmapName == "screen" || bitmaps.count(bitmapName)) return Fail(number, "bitmap already defined: " + bitmapName);
            long long w = cmd.numbers[0], h = cmd.numbers[1];
            if (w < 1 || h < 1 || w > kMaxSide || h > kMaxSide) return Fail(number, "bitmap size is 1 to 4096");
            // The total grows across lines: four 4096 by 4096 bitmaps give 4 × 16777216 =
            // 67108864, exactly kMaxBitmapPixels, so a fifth one of 1 by 1 is refused.
            bitmapPixels += w * h;
            if (bitmapPixels > kMaxBitmapPixels) return Fail(number, "bitmaps too large together");
            bitmaps[bitmapName] = {int(w), int(h)};
            // RunScript reads the kind from text and the name from word, so these assignments and
            // that code must agree.
            cmd.text = cmd.word; // the kind
            cmd.word = bitmapName;
        } else if (name == "brush") {
            // brush solid COLOUR | brush hatch N COLOUR | brush null
            std::string_view t = c.Token();
            cmd.word = Lower(t);
            // The keyword decides what follows: solid takes a colour, hatch a style and a colour,
            // null nothing. An unknown keyword gets an empty syntax, but the next line refuses it
            // before that syntax is used.
            Syntax rest{"brush", cmd.word == "solid" ? "C" : cmd.word == "hatch" ? "IC" : "", nullptr};
            if (!InWords(syntax->words, cmd.word)) return Fail(number, "unknown keyword: " + std::string(t));
            if (!Arguments(c, rest, cmd) || !Check(cmd)) return false;
        } else if (!Arguments(c, *syntax, cmd) || !Check(cmd)) {
            return false;
        }
        // size sets the surface and is not stored as a command; a width of 0 means no size has
        // been seen yet, which is why 1 is the least side.
        if (name == "size") {
            if (script.width) return Fail(number, "size given twice");
            if (cmd.numbers[0] < 1 || cmd.numbers[1] < 1 || cmd.numbers[0] > kMaxSide || cmd.numbers[1] > kMaxSide) {
                return Fail(number, "size is 1 to 4096");
            }
            script.width = int(cmd.numbers[0]);
            script.height = int(cmd.numbers[1]);
            return true;
        }
        // Every other call, bitmap included, needs an earlier size line.
        if (!script.width) return Fail(number, "the first call must be size");
        // Only these three calls name a bitmap through word. 'screen' and names from earlier
        // bitmap lines pass, and the check follows parse order, so a later definition does not
        // help.
        if ((name == "select" || name == "bitblt" || name == "stretchblt") && cmd.word != "screen" && !bitmaps.count(cmd.word)) {
            return Fail(number, "unknown bitmap: " + cmd.word);
        }
        script.commands.push_back(std::move(cmd));
        return true;
    }
};

} // namespace

// Resets both outputs, then feeds each line to the parser, numbered from 1.
bool ParseScript(std::string_view text, Script& script, ParseError& error)
{
    script = Script{};
    error = ParseError{};
    Parser p(script, error);
    int number = 0;
    while (!text.empty()) {
        // Lines end at '\n', and one '\r' before it is dropped, so CRLF scripts parse and a blank
        // CRLF line still counts.
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        ++number;
        // A NUL inside a line is refused with that line's number before the line is parsed.
        if (line.find('\0') != std::string_view::npos) return p.Fail(number, "a NUL byte");
        if (!p.Line(line, number)) return false;
        // A final '\n' leaves text empty, so no extra empty line is counted.
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    if (!script.width) return p.Fail(number ? number : 1, "no size line");
    return true;
}

namespace {

// Splits 0xRRGGBB into its bytes for RGB, e.g. FF0000 gives red 255, green 0 and blue 0.
COLORREF Colour(long long rrggbb)
{
    return RGB((rrggbb >> 16) & 0xFF, (rrggbb >> 8) & 0xFF, rrggbb & 0xFF);
}

/* A surface of the script: a memory DC over its bitmap. */
struct Surface {
    CDC dc;
    CBitmap bitmap;
    // What the DC held before its bitmap went in; it is put back at the end, so the bitmap is no
    // longer selected when it is deleted.
    CGdiObject* original = nullptr;
    // Objects the script selected, deleted after it is done with them.
    CPen pen;
    CBrush brush;
    CFont font;
};

// Afterwards kind owns the fresh handle, and the handle it owned before is deleted only once the
// DC no longer has it selected, since GDI must not delete an object still selected into a DC.
void Replace(Surface& s, CGdiObject& kind, HGDIOBJ fresh)
{
    // Select the new object first, so the old one is free to go.
    HGDIOBJ old = kind.Detach();
    s.dc.SelectObject(fresh);
    kind.Attach(fresh);
    if (old) DeleteObject(old);
}

// Plays one command on surface s through its DC. bitmap and select never reach here because
// RunScript handles them, and a name with no branch does nothing. Indexes follow the order in
// which numbers were pushed, with keywords and names taking no slot.
void Run(const Command& cmd, Surface& s, std::map<std::string, std::unique_ptr<Surface>>& surfaces)
{
    const auto& n = cmd.numbers;
    auto I = [&](size_t i) { return int(n[i]); };
    CDC& dc = s.dc;
    const std::string& name = cmd.name;
    if (name == "mapmode") {
        dc.SetMapMode(cmd.word == "text" ? MM_TEXT : cmd.word == "isotropic" ? MM_ISOTROPIC : MM_ANISOTROPIC);
    } else if (name == "windoworg") {
        dc.SetWindowOrg(I(0), I(1));
    } else if (name == "windowext") {
        dc.SetWindowExt(I(0), I(1));
    } else if (name == "viewportorg") {
        dc.SetViewportOrg(I(0), I(1));
    } else if (name == "viewportext") {
        dc.SetViewportExt(I(0), I(1));
    } else if (name == "pen") {
        static const char* styles[] = {"solid", "dash", "dot", "dashdot", "dashdotdot", "null", "insideframe"};
        // A keyword's index in this list is the pen style passed to CreatePen, from 0 for solid to
        // 6 for insideframe; the parser guarantees the keyword is one of them.
        int style = int(std::find_if(std::begin(styles), std::end(styles), [&](const char* w) { return cmd.word == w; }) - std::begin(styles));
        Replace(s, s.pen, CreatePen(style, I(0), Colour(n[1])));
    } else if (name == "brush") {
        // The stock null brush is shared, so it is never attached to s.brush, which would later
        // delete it.
        HBRUSH b = cmd.word == "solid"   ? CreateSolidBrush(Colour(n[0]))
                   : cmd.word == "hatch" ? CreateHatchBrush(I(0), Colour(n[1]))
                                         : static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
        if (cmd.word == "null") {
            // The brush the script created before is released and deleted only after the stock
            // brush has taken its place in the DC.
            HGDIOBJ old = s.brush.Detach();
            dc.SelectObject(b);
            if (old) DeleteObject(old);
        } else {
            Replace(s, s.brush, b);
        }
    } else if (name == "bkmode") {
        dc.SetBkMode(cmd.word == "opaque" ? OPAQUE : TRANSPARENT);
    } else if (name == "bkcolor") {
        dc.SetBkColor(Colour(n[0]));
    } else if (name == "textcolor") {
        dc.SetTextColor(Colour(n[0]));
    } else if (name == "rop2") {
        dc.SetROP2(I(0));
    } else if (name == "polyfillmode") {
        dc.SetPolyFillMode(cmd.word == "winding" ? WINDING : ALTERNATE);
    } else if (name == "font") {
        // From the font line: n[0] is the height and n[1] the weight, n[2] and n[3] set italic and
        // underline when nonzero, and n[4] serves as both escapement and orientation.
        HFONT f = CreateFontA(I(0), 0, I(4), I(4), I(1), n[2] != 0, n[3] != 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, cmd.text.c_str());
        Replace(s, s.font, f);
    } else if (name == "moveto") {
        dc.MoveTo(I(0), I(1));
    } else if (name == "lineto") {
        dc.LineTo(I(0), I(1));
    } else if (name == "rectangle") {
        dc.Rectangle(I(0), I(1), I(2), I(3));
    } else if (name == "roundrect") {
        dc.RoundRect(I(0), I(1), I(2), I(3), I(4), I(5));
    } else if (name == "ellipse") {
        dc.Ellipse(I(0), I(1), I(2), I(3));
    } else if (name == "arc") {
        dc.Arc(I(0), I(1), I(2), I(3), I(4), I(5), I(6), I(7));
    } else if (name == "chord") {
        dc.Chord(I(0), I(1), I(2), I(3), I(4), I(5), I(6), I(7));
    } else if (name == "pie") {
        dc.Pie(I(0), I(1), I(2), I(3), I(4), I(5), I(6), I(7));
    } else if (name == "arcdirection") {
        dc.SetArcDirection(cmd.word == "cw" ? AD_CLOCKWISE : AD_COUNTERCLOCKWISE);
    } else if (name == "polygon" || name == "polyline") {
        std::vector<POINT> pts;
        // The parser guarantees an even count of at least four, so every pair becomes one point
        // and no number is left over.
        for (size_t i = 0; i + 1 < n.size(); i += 2) pts.push_back(POINT{LONG(n[i]), LONG(n[i + 1])});
        if (name == "polygon") dc.Polygon(pts.data(), int(pts.size()));
        else dc.Polyline(pts.data(), int(pts.size()));
    } else if (name == "fillrect" || name == "framerect") {
        // A brush for this call only, never selected into the DC, so the surface's current brush
        // is untouched.
        CBrush b(Colour(n[4]));
        CRect r(I(0), I(1), I(2), I(3));
        if (name == "fillrect") dc.FillRect(&r, &b);
        else dc.FrameRect(&r, &b);
    } else if (name == "invertrect") {
        CRect r(I(0), I(1), I(2), I(3));
        dc.InvertRect(&r);
    } else if (name == "setpixel") {
        dc.SetPixel(I(0), I(1), Colour(n[2]));
    } else if (name == "patblt") {
        // The hex argument is passed as the raster operation; with at most 8 digits it fits a
        // DWORD.
        dc.PatBlt(I(0), I(1), I(2), I(3), DWORD(n[4]));
    } else if (name == "textout") {
        dc.TextOut(I(0), I(1), cmd.text.c_str(), int(cmd.text.size()));
    } else if (name == "drawtext") {
        CRect r(I(0), I(1), I(2), I(3));
        // n[4] is the hex argument, passed as the DrawText format flags.
        dc.DrawText(cmd.text.c_str(), int(cmd.text.size()), &r, UINT(n[4]));
    } else if (name == "bitblt" || name == "stretchblt") {
        // The parser accepts only screen and names from earlier bitmap lines, and RunScript
        // creates each surface when its line comes, so at finds it; the source may also be the
        // current surface.
        Surface& src = *surfaces.at(cmd.word);
        // For bitblt, numbers 4 and 5 are the source origin and 6 is the raster operation;
        // stretchblt adds the source size at 6 and 7, which moves the operation to 8.
        if (name == "bitblt") dc.BitBlt(I(0), I(1), I(2), I(3), &src.dc, I(4), I(5), DWORD(n[6]));
        else dc.StretchBlt(I(0), I(1), I(2), I(3), &src.dc, I(4), I(5), I(6), I(7), DWORD(n[8]));
    }
}

} // namespace

// Builds every surface while replaying the commands in order, then copies the screen into a QImage
// before it deselects the script's objects.
QImage RunScript(const Script& script)
{
    std::map<std::string, std::unique_ptr<Surface>> surfaces;
    // The screen: a white 24-bit DIB section.
    auto screen = std::make_unique<Surface>();
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = script.width;
    // A positive height makes the DIB bottom-up, which the copy at the end undoes.
    info.bmiHeader.biHeight = script.height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    void* bits = nullptr;
    screen->bitmap.Attach(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    // 24-bit rows are padded to 4 bytes: a width of 10 gives 30 bytes of pixels and a stride of
    // 32.
    size_t stride = ((size_t(script.width) * 24 + 31) / 32) * 4;
    // No bits means the DIB section could not be made; the empty image is the only sign of it.
    if (!bits) return QImage();
    // 0xFF in every byte, padding included, makes the surface white.
    std::memset(bits, 0xFF, stride * size_t(script.height));
    screen->dc.CreateCompatibleDC(nullptr);
    // Selecting the bitmap gives the DC its drawing target; the object it replaces is kept in
    // original.
    screen->original = screen->dc.SelectObject(&screen->bitmap);
    // current is where drawing calls go, and select moves it. Each surface's DC keeps its own pen,
    // brush, font, colours and mapping, so state set on one surface does not carry over to
    // another.
    Surface* current = screen.get();
    surfaces["screen"] = std::move(screen);
    for (const Command& cmd : script.commands) {
        if (cmd.name == "bitmap") {
            auto s = std::make_unique<Surface>();
            int w = int(cmd.numbers[0]), h = int(cmd.numbers[1]);
            s->dc.CreateCompatibleDC(nullptr);
            // Mono gets 1 bit per pixel, colour 32.
            if (cmd.text == "mono") s->bitmap.CreateBitmap(w, h, 1, 1, nullptr);
            else s->bitmap.Attach(CreateBitmap(w, h, 1, 32, nullptr));
            s->original = s->dc.SelectObject(&s->bitmap);
            // Whites the new bitmap; in a mono bitmap every bit is then 1, which a blit onto the
            // colour screen turns into the background colour.
            s->dc.PatBlt(0, 0, w, h, WHITENESS);
            surfaces[cmd.word] = std::move(s);
        } else if (cmd.name == "select") {
            // The parser checked the name, so at finds the surface.
            current = surfaces.at(cmd.word).get();
        } else {
            Run(cmd, *current, surfaces);
        }
    }
    QImage picture(script.width, script.height, QImage::Format_RGB888);
    for (int y = 0; y < script.height; ++y) {
        // Row y of the picture is row height-1-y of the bottom-up DIB; each DIB pixel is stored
        // blue, green, red, so the first and third bytes swap for RGB888.
        const uint8_t* row = static_cast<const uint8_t*>(bits) + stride * size_t(script.height - 1 - y);
        uint8_t* line = picture.scanLine(y);
        for (int x = 0; x < script.width; ++x) {
            line[3 * x] = row[3 * x + 2];
            line[3 * x + 1] = row[3 * x + 1];
            line[3 * x + 2] = row[3 * x];
        }
    }
    // Objects go back before their surfaces are deleted.
    for (auto& [name, s] : surfaces) {
        // Stock objects push the script's pen, brush and font out of each DC, so the members of
        // Surface can delete them when the map is destroyed.
        s->dc.SelectStockObject(BLACK_PEN);
        s->dc.SelectStockObject(WHITE_BRUSH);
        s->dc.SelectStockObject(SYSTEM_FONT);
        if (s->original) s->dc.SelectObject(s->original);
    }
    return picture;
}

} // namespace qxdraw
