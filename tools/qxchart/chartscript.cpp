// qxchart's script: parsing every line first, then running the commands on a chart.
#include "chartscript.h"

#include "base/lasterror.h"
#include "base/sysmessage.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <ostream>
#include <set>

namespace qxchart {

namespace {

// Upper bounds enforced by Check: chart sides in pixels, custom axes and series per script, points
// in one ramp, points over the whole script (also the highest index a mark may name) and mouse
// coordinates either side of zero. The messages in Check spell out 64 and 4000000 themselves, so
// changing a limit means changing its message too.
constexpr int kMaxSide = 4096;
constexpr int kMaxAxes = 64;
constexpr int kMaxSeries = 64;
constexpr double kMaxRamp = 1000000;
constexpr double kMaxPoints = 4000000;
constexpr double kMaxCoordinate = 100000;

// Accepts exactly "nan", "inf" and "-inf", then otherwise only words made of signs, digits, '.',
// 'e' and 'E' that std::from_chars consumes whole. Anything else, such as "0x10", is refused.
bool Decimal(const std::string& word, double& value)
{
    if (word == "nan") {
        value = std::numeric_limits<double>::quiet_NaN();
        return true;
    }
    if (word == "inf" || word == "-inf") {
        value = word[0] == '-' ? -std::numeric_limits<double>::infinity()
                               : std::numeric_limits<double>::infinity();
        return true;
    }
    if (word.empty() || word.find_first_not_of("+-0123456789.eE") != std::string::npos)
        return false;
    // std::from_chars does not take a leading '+', so it is skipped here; "+2.5" reads as 2.5.
    const char* first = word.data() + (word[0] == '+' ? 1 : 0);
    auto result = std::from_chars(first, word.data() + word.size(), value);
    return result.ec == std::errc() && result.ptr == word.data() + word.size() && std::isfinite(value);
}

// A whole decimal number from lo to hi inclusive, stored as a double so that it can join
// Command::numbers.
bool Integer(const std::string& word, long lo, long hi, double& value)
{
    long n = 0;
    auto result = std::from_chars(word.data(), word.data() + word.size(), n);
    if (result.ec != std::errc() || result.ptr != word.data() + word.size() || n < lo || n > hi)
        return false;
    value = double(n);
    return true;
}

// Six hex digits RRGGBB become the RGB-packed value that RunScript later casts back to COLORREF.
bool Colour(const std::string& word, double& value)
{
    if (word.size() != 6 || word.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        return false;
    unsigned rgb = unsigned(std::stoul(word, nullptr, 16));
    value = double(RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF));
    return true;
}

// What one command's arguments must be, checked in order.
class Checker
{
public:
    // Every successful check appends its value to the command's numbers, so the order of the
    // checks in each Check chain fixes the index at which RunScript reads each value. Each check
    // returns false after Fail so that checks chain with &&. Count must come first in a chain,
    // because Word indexes the words without a bounds check.
    Checker(Command& command, std::string& error) : m_command(command), m_error(error) {}
    bool Count(size_t lo, size_t hi)
    {
        size_t n = m_command.words.size();
        if (n >= lo && n <= hi)
            return true;
        return Fail(lo == hi ? "takes " + std::to_string(lo) + " arguments"
                             : "takes " + std::to_string(lo) + " to " + std::to_string(hi) + " arguments");
    }
    bool Int(size_t at, long lo, long hi, const char* what)
    {
        double v = 0;
        if (!Integer(Word(at), lo, hi, v))
            return Fail(std::string(what) + " must be a whole number from " + std::to_string(lo) + " to " +
                        std::to_string(hi));
        m_command.numbers.push_back(v);
        return true;
    }
    // An index into what earlier lines declared: `noun` names it, `declaring` the command that
    // declares one, so that a script without any is told so rather than given an empty range.
    bool Index(size_t at, int count, const char* noun, const char* declaring)
    {
        if (count > 0)
            return Int(at, 0, count - 1, (std::string("the ") + noun).c_str());
        return Fail(std::string("there is no ") + noun + " yet: declare one with " + declaring +
                    " before this one");
    }
    // With finite false, "nan", "inf" and "-inf" pass as well; point and ramp use this for their
    // values.
    bool Number(size_t at, const char* what, bool finite = true)
    {
        double v = 0;
        if (!Decimal(Word(at), v) || (finite && !std::isfinite(v)))
            return Fail(std::string(what) + " must be a decimal number");
        m_command.numbers.push_back(v);
        return true;
    }
    bool Time(size_t at, const char* what)
    {
        double v = 0;
        if (!ParseTime(Word(at), v))
            return Fail(std::string(what) + " must be a time YYYY-MM-DDThh:mm:ss[.mmm]");
        m_command.numbers.push_back(v);
        return true;
    }
    bool Color(size_t at)
    {
        double v = 0;
        if (!Colour(Word(at), v))
            return Fail("a colour is RRGGBB in hexadecimal");
        m_command.numbers.push_back(v);
        return true;
    }
    // Pushes the position of the matching choice, so that "right" in {"left", "right"} becomes 1.
    // On no match, the message lists every choice joined by '|'.
    bool OneOf(size_t at, std::initializer_list<const char*> choices)
    {
        int i = 0;
        std::string list;
        for (const char* choice : choices) {
            if (Word(at) == choice) {
                m_command.numbers.push_back(i);
                return true;
            }
            if (i > 0)
                list += '|';
            list += choice;
            ++i;
        }
        return Fail("expected " + list + ", not \"" + Word(at) + "\"");
    }
    // Prefixes the command's name, so the message reads, for example, "size: takes 2 arguments";
    // main then adds the file name and line number.
    bool Fail(const std::string& message)
    {
        m_error = m_command.name + ": " + message;
        return false;
    }
    const std::string& Word(size_t at) { return m_command.words[at]; }

private:
    Command& m_command;
    std::string& m_error;
};

// Running totals over the lines checked so far. seriesPoints is indexed by series number and gains
// a zero entry each time a series line passes.
struct Counts
{
    int axes = 0, series = 0;
    double points = 0;
    std::vector<double> seriesPoints; // each series' points by the end of the script
};

// Validates one command by its name and fills c.numbers. The comment on each branch gives the
// resulting numbers layout, which RunScript relies on.
bool Check(Command& c, Counts& counts, std::string& error)
{
    Checker k(c, error);
    const std::string& n = c.name;
    // Numbers: width and height.
    if (n == "size")
        return k.Count(2, 2) && k.Int(0, 1, kMaxSide, "the width") && k.Int(1, 1, kMaxSide, "the height");
    if (n == "locale")
        return k.Count(4, 4);
    // Numbers: the colour, then the left, top, right and bottom margins in that order.
    if (n == "panel")
        return k.Count(5, 5) && k.Color(0) && k.Int(1, 0, 100, "a margin") && k.Int(2, 0, 100, "a margin") &&
               k.Int(3, 0, 100, "a margin") && k.Int(4, 0, 100, "a margin");
    if (n == "title")
        return k.Count(2, 2) && k.Color(0);
    // Numbers: the minimum time, the maximum time and the colour. An optional fourth word is the
    // date-time format.
    if (n == "bottom")
        return k.Count(3, 4) && k.Time(0, "the minimum") && k.Time(1, "the maximum") && k.Color(2);
    // Numbers: minimum, maximum, position, start, end, side (0 left, 1 right) and colour. An
    // optional eighth word is the value format.
    if (n == "axis") {
        if (!(k.Count(7, 8) && k.Number(0, "the minimum") && k.Number(1, "the maximum") &&
              k.Number(2, "the position") && k.Number(3, "the start") && k.Number(4, "the end") &&
              k.OneOf(5, {"left", "right"}) && k.Color(6)))
            return false;
        // The axis is counted only after its arguments pass, and the 65th axis fails.
        if (++counts.axes > kMaxAxes)
            return k.Fail("at most 64 axes");
        return true;
    }
    if (n == "series") {
        if (!k.Count(4, 7))
            return false;
        // The first number is either the left vertical axis constant or a custom axis index.
        if (k.Word(0) == "left")
            c.numbers.push_back(kChartLeftVerticalAxis);
        else if (!k.Index(0, counts.axes, "custom axis", "an \"axis\" line"))
            return false;
        // After the axis come the colour, the width and the style: 0 line, 1 stairs, 2 inverted.
        if (!(k.Color(1) && k.Int(2, 1, 100, "the width") && k.OneOf(3, {"line", "stairs", "inverted"})))
            return false;
        // The settings default to no pointers and ascending order. A final "order" with no value
        // after it falls through to "unknown setting".
        double pointers = 0, order = kChartOrderAscending;
        for (size_t i = 4; i < c.words.size(); ++i) {
            if (k.Word(i) == "pointers") {
                pointers = 1;
            } else if (k.Word(i) == "order" && i + 1 < c.words.size()) {
                const std::string& o = c.words[++i];
                if (o != "none" && o != "asc" && o != "desc")
                    return k.Fail("an order is none, asc or desc");
                order = o == "none" ? kChartOrderNone
                                    : (o == "asc" ? kChartOrderAscending : kChartOrderDescending);
            } else {
                return k.Fail("unknown setting \"" + k.Word(i) + "\"");
            }
        }
        // These two values are pushed after the loop, so a series always carries six numbers:
        // axis, colour, width, style, pointers and order.
        c.numbers.push_back(pointers);
        c.numbers.push_back(order);
        if (++counts.series > kMaxSeries)
            return k.Fail("at most 64 series");
        counts.seriesPoints.push_back(0);
        return true;
    }
    // Numbers: series, time and value. The value may be nan or infinite.
    if (n == "point") {
        if (!(k.Count(3, 3) && k.Index(0, counts.series, "series", "a \"series\" line") &&
              k.Time(1, "the time") && k.Number(2, "the value", false)))
            return false;
        if (++counts.points > kMaxPoints)
            return k.Fail("at most 4000000 points");
        // The index is already known to be in range, because Index checked it against
        // counts.series.
        ++counts.seriesPoints[size_t(c.numbers[0])];
        return true;
    }
    // Numbers: series, start time, step in seconds, count, first value and value step. For
    // example, "ramp 0 2026-01-01T00:00:00 60 61 0 1" adds 61 points one minute apart with the
    // values 0 to 60.
    if (n == "ramp") {
        if (!(k.Count(6, 6) && k.Index(0, counts.series, "series", "a \"series\" line") &&
              k.Time(1, "the time") && k.Number(2, "the step") && k.Int(3, 0, long(kMaxRamp), "the count") &&
              k.Number(4, "the first value", false) && k.Number(5, "the step of the values")))
            return false;
        // The whole count is added before the total is checked, so a ramp that would cross 4000000
        // points is refused outright.
        counts.points += c.numbers[3];
        if (counts.points > kMaxPoints)
            return k.Fail("at most 4000000 points");
        counts.seriesPoints[size_t(c.numbers[0])] += c.numbers[3];
        return true;
    }
    // Numbers: series and point index. The third word is the mark's text. Whether the point exists
    // is checked by ParseScript once every line is counted.
    if (n == "mark")
        return k.Count(3, 3) && k.Index(0, counts.series, "series", "a \"series\" line") &&
               k.Int(1, 0, long(kMaxPoints), "the point");
    if (n == "zoom")
        return k.Count(1, 1) && k.OneOf(0, {"off", "on"});
    // OneOf's index equals the digit here. Fail returns false, so "2" passes OneOf but ends the
    // chain with an error.
    if (n == "scroll")
        return k.Count(1, 1) && k.OneOf(0, {"0", "1", "2", "3"}) &&
               (c.numbers[0] != 2 || k.Fail("the mode is 0, 1 or 3"));
    // Numbers: the action (0 down, 1 move, 2 up), the button (0 left, 1 right), then x and y.
    if (n == "mouse")
        return k.Count(4, 4) && k.OneOf(0, {"down", "move", "up"}) && k.OneOf(1, {"left", "right"}) &&
               k.Int(2, -long(kMaxCoordinate), long(kMaxCoordinate), "x") &&
               k.Int(3, -long(kMaxCoordinate), long(kMaxCoordinate), "y");
    if (n == "undo" || n == "report")
        return k.Count(0, 0);
    // Numbers: the format (0 bmp, 1 jpeg, 2 wmf, 3 emf). The second word is the path.
    if (n == "export")
        return k.Count(2, 2) && k.OneOf(0, {"bmp", "jpeg", "wmf", "emf"});
    if (n == "print")
        return k.Count(1, 1);
    return k.Fail("unknown command");
}

// The shortest text std::to_chars gives that reads back to the same double, such as "0.25" or
// "100".
std::string Number(double value)
{
    char text[64];
    auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

// The chart's event sink. With events on, each event becomes one line on out. OnGetSeriesMark
// supplies a mark's text from the map even when events are off.
struct Printer : IChartEvents
{
    std::ostream* out = nullptr;
    bool events = false;
    std::map<std::pair<int, int>, std::string>* marks = nullptr;
    void Line(const std::string& text)
    {
        if (events)
            *out << text << '\n';
    }
    // Three integers separated by single spaces, such as "0 200 150".
    static std::string Mouse(int a, int b, int c)
    {
        return std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c);
    }
    void OnAfterDraw() override { Line("AfterDraw"); }
    void OnDblClick() override { Line("DblClick"); }
    void OnMouseDown(int button, int shift, int x, int y) override
    {
        Line("MouseDown " + std::to_string(button) + " " + Mouse(shift, x, y));
    }
    void OnMouseMove(int shift, int x, int y) override { Line("MouseMove " + Mouse(shift, x, y)); }
    void OnMouseUp(int button, int shift, int x, int y) override
    {
        Line("MouseUp " + std::to_string(button) + " " + Mouse(shift, x, y));
    }
    void OnResize() override { Line("Resize"); }
    void OnScroll() override { Line("Scroll"); }
    void OnUndoZoom() override { Line("UndoZoom"); }
    void OnZoom() override { Line("Zoom"); }
    void OnGetSeriesMark(int series, int index, std::string& text) override
    {
        auto it = marks->find({series, index});
        if (it == marks->end())
            return;
        text = it->second;
        Line("GetSeriesMark " + std::to_string(series) + " " + std::to_string(index));
    }
};

} // namespace

// Needs the exact layout of "2026-03-07T09:04:05" or "2026-03-07T09:04:05.250". The pattern's
// ".ddd" tail is compared only when the text is 23 characters long.
bool ParseTime(std::string_view text, double& date)
{
    // YYYY-MM-DDThh:mm:ss, then optionally .mmm
    if (text.size() != 19 && text.size() != 23)
        return false;
    const char* pattern = "dddd-dd-ddTdd:dd:dd.ddd";
    for (size_t i = 0; i < text.size(); ++i) {
        bool digit = text[i] >= '0' && text[i] <= '9';
        // A 'd' in the pattern demands a digit; any other pattern character must match literally,
        // so a space in place of 'T' fails.
        if (pattern[i] == 'd' ? !digit : text[i] != pattern[i])
            return false;
    }
    auto field = [&](size_t at, size_t width) {
        int v = 0;
        for (size_t i = at; i < at + width; ++i)
            v = v * 10 + (text[i] - '0');
        return v;
    };
    ChartDateParts p;
    p.year = field(0, 4);
    p.month = field(5, 2);
    p.day = field(8, 2);
    p.hour = field(11, 2);
    p.minute = field(14, 2);
    p.second = field(17, 2);
    // Three digits always fall within 000 to 999, so the milliseconds need no range check.
    p.millisecond = text.size() == 23 ? field(20, 3) : 0;
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Gregorian rule. 2024-02-29 passes, while 2025-02-29 fails because February then allows 28 +
    // 0 days.
    bool leap = (p.year % 4 == 0 && p.year % 100 != 0) || p.year % 400 == 0;
    // Years below 100 are refused, for example "0099-01-01T00:00:00".
    if (p.year < 100 || p.month < 1 || p.month > 12 || p.day < 1 ||
        p.day > days[p.month - 1] + (p.month == 2 && leap) || p.hour > 23 || p.minute > 59 || p.second > 59)
        return false;
    date = ChartDateFromParts(p);
    return true;
}

std::string TimeText(double date)
{
    ChartDateParts p;
    // When the value cannot be split into date parts, its plain number text is shown instead.
    if (!ChartDateToParts(date, p))
        return Number(date);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", p.year, p.month, p.day, p.hour,
                  p.minute, p.second, p.millisecond);
    return text;
}

// Appends to words without clearing them. A quoted word has no escapes, ends at the next quote and
// may be empty. Right after a closing quote another word may start with no blank, as in "a"b. '#'
// starts a comment only where a word would begin, so a#b stays one word. Treating '\r' as a blank
// lets lines ending in CRLF split cleanly.
bool SplitWords(std::string_view line, std::vector<std::string>& words, std::string& error)
{
    size_t i = 0;
    while (i < line.size()) {
        char c = line[i];
        if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
        } else if (c == '#') {
            break; // the rest is a comment
        } else if (c == '"') {
            size_t end = line.find('"', i + 1);
            if (end == std::string_view::npos) {
                error = "a text without its closing quote";
                return false;
            }
            words.emplace_back(line.substr(i + 1, end - i - 1));
            i = end + 1;
        } else {
            size_t end = line.find_first_of(" \t\r", i);
            if (end == std::string_view::npos)
                end = line.size();
            words.emplace_back(line.substr(i, end - i));
            i = end;
        }
    }
    return true;
}

// Stops at the first bad line, leaving the commands before it in script. Line numbers count every
// physical line, blank and comment lines included, so they match the script file.
bool ParseScript(std::string_view text, Script& script, ScriptError& error)
{
    Counts counts;
    int number = 0;
    size_t start = 0;
    // Using <= handles a final line with no '\n'. Text ending in '\n' yields one extra empty line,
    // which is skipped.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(start, end - start);
        ++number;
        start = end + 1;
        Command command;
        command.line = number;
        std::vector<std::string> words;
        if (!SplitWords(line, words, error.message)) {
            error.line = number;
            return false;
        }
        if (words.empty())
            continue;
        command.name = words.front();
        command.words.assign(words.begin() + 1, words.end());
        if (!Check(command, counts, error.message)) {
            error.line = number;
            return false;
        }
        script.commands.push_back(std::move(command));
    }
    // A mark names a point its series has once the script has added them all.
    for (const Command& command : script.commands) {
        if (command.name != "mark")
            continue;
        const double points = counts.seriesPoints[size_t(command.numbers[0])];
        if (command.numbers[1] >= points) {
            error.line = command.line;
            error.message = "mark: the series " + command.words[0] + " has " + std::to_string(long(points)) +
                            " points: no point " + command.words[1];
            return false;
        }
    }
    return true;
}

// Applies the commands in order and stops at the first failure. Only on success does it render the
// final picture into pixels.
bool RunScript(const Script& script, CChartControl& chart, std::ostream& out, bool events, ScriptError& error,
               std::vector<uint32_t>& pixels, int& width, int& height)
{
    // Filled by mark commands and read by the printer whenever the chart asks for a mark's text
    // while drawing, which includes exports and the final render.
    std::map<std::pair<int, int>, std::string> marks;
    Printer printer;
    printer.out = &out;
    printer.events = events;
    printer.marks = &marks;
    // The printer is a local, so the sink is cleared again before returning.
    chart.SetEventSink(&printer);
    // As a trend chart has it: the standard side and top axes hidden, the custom ones shown.
    chart.Axis(kChartLeftAxis).SetVisible(false);
    chart.Axis(kChartRightAxis).SetVisible(false);
    chart.Axis(kChartTopAxis).SetVisible(false);
    bool ok = true;
    for (const Command& c : script.commands) {
        const std::vector<double>& v = c.numbers;
        const std::vector<std::string>& w = c.words;
        auto fail = [&](const std::string& message) {
            error.line = c.line;
            error.message = c.name + ": " + message;
            ok = false;
        };
        // An export or a print the system refused: its reason, as every writer tells it.
        auto cannotWrite = [&](const std::string& file) {
            // GetLastError is read at once, while it still holds the failing export's or print's
            // error.
            const char* reason = SystemMessageText(GetLastError());
            fail("cannot write " + file + (reason != nullptr ? std::string(": ") + reason : std::string()));
        };
        const std::string& n = c.name;
        if (n == "size") {
            chart.SetSize(int(v[0]), int(v[1]));
        } else if (n == "locale") {
            ChartLocale locale;
            locale.shortDate = w[0];
            locale.longTime = w[1];
            locale.decimal = w[2];
            locale.group = w[3];
            chart.SetLocale(locale);
        } else if (n == "panel") {
            chart.SetPanelColor(COLORREF(v[0]));
            chart.SetMarginLeft(int(v[1]));
            chart.SetMarginTop(int(v[2]));
            chart.SetMarginRight(int(v[3]));
            chart.SetMarginBottom(int(v[4]));
        } else if (n == "title") {
            chart.SetTitleFontColor(COLORREF(v[0]));
            chart.TitleClear();
            chart.TitleAdd(w[1]);
        } else if (n == "bottom") {
            CChartAxis& axis = chart.BottomAxis();
            axis.SetMinMax(v[0], v[1]);
            axis.SetPenColor(COLORREF(v[2]));
            axis.SetLabelsFontColor(COLORREF(v[2]));
            axis.SetTitleFontColor(COLORREF(v[2]));
            if (w.size() > 3)
                axis.SetDateTimeFormat(w[3]);
        } else if (n == "axis") {
            // The new custom axis takes the next index, which matches the index Check assigned
            // when it counted this axis.
            CChartAxis& axis = *chart.CustomAxis(chart.AddCustomAxis());
            axis.SetMinMax(v[0], v[1]);
            axis.SetPositionPercent(v[2]);
            axis.SetStartPosition(v[3]);
            axis.SetEndPosition(v[4]);
            // The side came from OneOf, where "right" is 1.
            axis.SetOtherSide(v[5] == 1);
            axis.SetPenColor(COLORREF(v[6]));
            axis.SetLabelsFontColor(COLORREF(v[6]));
            axis.SetTitleFontColor(COLORREF(v[6]));
            axis.SetTitleAngle(90);
            if (w.size() > 7)
                axis.SetValueFormat(w[7]);
        } else if (n == "series") {
            CChartSeries& s = *chart.Series(chart.AddSeries());
            s.SetVerticalAxis(int(v[0]));
            s.SetColor(COLORREF(v[1]));
            s.SetLineWidth(int(v[2]));
            // The style is 0 line, 1 stairs, 2 inverted; the two setters together select it.
            s.SetStairs(v[3] == 1);
            s.SetInvertedStairs(v[3] == 2);
            s.SetPointerVisible(v[4] != 0);
            s.SetOrder(int(v[5]));
        } else if (n == "point") {
            chart.Series(int(v[0]))->AddXY(v[1], v[2]);
        } else if (n == "ramp") {
            CChartSeries& s = *chart.Series(int(v[0]));
            // Auto-repaint is switched off for the loop, so the chart is not redrawn after each
            // point, then restored to its previous setting.
            bool repaint = chart.GetAutoRepaint();
            chart.SetAutoRepaint(false);
            for (long i = 0; i < long(v[3]); ++i)
                s.AddXY(v[1] + i * v[2] / 86400.0, v[4] + i * v[5]);
            chart.SetAutoRepaint(repaint);
        } else if (n == "mark") {
            // "\r" in a script's text is the line break a mark's text carries.
            std::string text = w[2];
            // Each two-character "\r" becomes one carriage return, and the search resumes just
            // past it.
            for (size_t at = text.find("\\r"); at != std::string::npos; at = text.find("\\r", at + 1))
                text.replace(at, 2, "\r");
            marks[{int(v[0]), int(v[1])}] = text;
            chart.Series(int(v[0]))->SetMarksVisible(true);
        } else if (n == "zoom") {
            chart.SetZoomAllowed(v[0] == 1);
        } else if (n == "scroll") {
            chart.SetScrollMode(int(v[0]));
        } else if (n == "mouse") {
            // Every mouse event is sent with shift 0. A move carries no button.
            int button = v[1] == 0 ? kChartButtonLeft : kChartButtonRight, x = int(v[2]), y = int(v[3]);
            if (v[0] == 0)
                chart.MouseDown(button, 0, x, y);
            else if (v[0] == 1)
                chart.MouseMove(0, x, y);
            else
                chart.MouseUp(button, 0, x, y);
        } else if (n == "undo") {
            chart.UndoZoom();
        } else if (n == "report") {
            ChartLayout l = chart.Layout();
            out << "plot " << l.left << ' ' << l.top << ' ' << l.right << ' ' << l.bottom << '\n';
            out << "bottom " << TimeText(chart.BottomAxis().GetMinimum()) << ' '
                << TimeText(chart.BottomAxis().GetMaximum()) << '\n';
            for (int i = 0; i < chart.CustomAxisCount(); ++i) {
                CChartAxis& axis = *chart.CustomAxis(i);
                // The pixel rows of the axis ends. When minimum equals maximum the rows are taken
                // from the start and end percentages of the plot height instead. min and max print
                // the upper row first either way.
                int top = axis.CalcPosValue(axis.GetMaximum()), bottom = axis.CalcPosValue(axis.GetMinimum());
                if (axis.GetMaximum() == axis.GetMinimum()) {
                    top = int(std::lround(l.top + (l.bottom - l.top) * axis.GetStartPosition() / 100));
                    bottom = int(std::lround(l.top + (l.bottom - l.top) * axis.GetEndPosition() / 100));
                }
                out << "axis " << i << ' ' << Number(axis.GetMinimum()) << ' ' << Number(axis.GetMaximum())
                    << ' ' << axis.Position() << ' ' << std::min(top, bottom) << ' ' << std::max(top, bottom)
                    << '\n';
            }
        } else if (n == "export") {
            const char* path = w[1].c_str();
            // Indices follow Check's OneOf order. JPEG is written at quality 100 at the chart's
            // current size.
            bool written = v[0] == 0 ? chart.ExportBmp(path)
                           : v[0] == 1
                               ? chart.ExportJpeg(path, false, 100, chart.GetWidth(), chart.GetHeight())
                           : v[0] == 2 ? chart.ExportWmf(path)
                                       : chart.ExportEmf(path);
            if (!written)
                cannotWrite(w[1]);
        } else if (n == "print") {
            if (!chart.Print(w[0].c_str()))
                cannotWrite(w[0]);
        }
        if (!ok)
            break;
    }
    // A failed run renders nothing, so main writes no picture.
    if (ok)
        pixels = chart.RenderPixels(width, height);
    out.flush();
    chart.SetEventSink(nullptr);
    return ok;
}

} // namespace qxchart
