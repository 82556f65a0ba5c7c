// What a page run is told besides its page file (pageinput.h).
#include "pageinput.h"

#include "ui/winuser.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <iterator>
#include <map>
#include <sstream>

namespace qxhost {

namespace {

// An input file is outside input: bounded, so that no file exhausts or stalls the host.
constexpr size_t kMaxInputLine = 4096;
// Caps the steps one file may hold; the cap is checked before each step is added, so a 4097th step
// fails its own line.
constexpr size_t kMaxSteps = 4096;
// Bounds the indexes of a NAME.MEMBER(...) request, and for a call step both its values and the
// names in its dotted path.
constexpr size_t kMaxIndexes = 8;
// Bounds both a dialog step's actions and an add step's PROP=VALUE words.
constexpr size_t kMaxActions = 64;
// The longest wait, in milliseconds: ten minutes.
constexpr long kMaxWaitMs = 600000;
// The highest X or Y a mouse step takes; the lowest is 0.
constexpr long kMaxInputCoordinate = 8192;
// A grid's bounds; -1 is a heading.
constexpr long kMaxGridCol = 4095;
// Rows run to 999999 with -1 as a heading, while a wait for a cell takes column and row from 0
// only.
constexpr long kMaxGridRow = 999999;

// Reads a decimal long in [low, high] as an optional leading '-' then digits only, so '+', blanks
// and a lone '-' are refused. Nine characters at most keep the value below 10^9, inside any long,
// before strtol runs. value is written even when the range check then fails, so a caller must not
// use it after FALSE.
bool ParseInputNumber(const std::string& text, long low, long high, long& value)
{
    if (text.empty() || text.size() > 9)
        return false;
    const size_t sign = text[0] == '-' ? 1 : 0;
    // sign is the count of characters to skip before the digits; a text of only '-' leaves no
    // digits and fails.
    if (sign == text.size() || !std::all_of(text.begin() + long(sign), text.end(), ::isdigit))
        return false;
    value = std::strtol(text.c_str(), nullptr, 10);
    return value >= low && value <= high;
}

// Strips only blanks and tabs from both ends; an all-blank text gives an empty string, so callers
// may test empty() on the result.
std::string Trim(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return std::string();
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Words separated by blanks; a word in double quotes keeps its blanks. FALSE for an open quote.
bool SplitWords(const std::string& line, std::vector<std::string>& words)
{
    // Appends to words without clearing them, and keeps what it pushed before an open quote, which
    // the set step relies on. A closing quote ends the word at once: "a b"c gives a b then c,
    // while a quote inside an unquoted word such as ab"c is a plain character.
    size_t at = 0;
    while (true) {
        at = line.find_first_not_of(" \t", at);
        if (at == std::string::npos)
            return true;
        // The quotes themselves are dropped and the blanks between them kept.
        if (line[at] == '"') {
            const size_t end = line.find('"', at + 1);
            if (end == std::string::npos)
                return false;
            words.push_back(line.substr(at + 1, end - at - 1));
            at = end + 1;
        } else {
            const size_t end = line.find_first_of(" \t", at);
            words.push_back(line.substr(at, end == std::string::npos ? std::string::npos : end - at));
            // at moves to the blank after the word, or to the line's end when the word runs to it,
            // so the next search returns npos.
            at = end == std::string::npos ? line.size() : end;
        }
    }
}

// Words separated by blanks as a value of --set is one word: a part in double quotes keeps its
// blanks and its quotes, so that the value reads as --set's does (a quoted text stays a text).
// FALSE for an open quote.
bool SplitValueWords(const std::string& line, std::vector<std::string>& words)
{
    // Unlike SplitWords it clears words first and keeps every quote: Width=80 "Caption=a b" gives
    // Width=80 and "Caption=a b", each quote switching off splitting on blanks until the next.
    words.clear();
    std::string word;
    bool quoted = false;
    bool inWord = false;
    for (const char c : line) {
        if (!quoted && (c == ' ' || c == '\t')) {
            if (inWord)
                words.push_back(std::move(word));
            word.clear();
            inWord = false;
            continue;
        }
        if (c == '"')
            quoted = !quoted;
        word += c;
        inWord = true;
    }
    if (inWord)
        words.push_back(std::move(word));
    // An odd count of quotes leaves quoted set at the end, the open quote this refuses.
    return !quoted;
}

// Up to 64 letters, digits, '_' or '.'; used for control names.
bool IsControlName(const std::string& text)
{
    return !text.empty() && text.size() <= 64 && std::all_of(text.begin(), text.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.';
    });
}

// Like a control name but without '.', so a dotted path must be split before each part is checked.
bool IsMemberName(const std::string& text)
{
    return !text.empty() && text.size() <= 64 && std::all_of(text.begin(), text.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
    });
}

// A ProgID: letters, digits, '_' and '.', not a class id.
bool IsProgIdText(const std::string& text)
{
    // The same characters as a control name, up to 128 long.
    return !text.empty() && text.size() <= 128 && std::all_of(text.begin(), text.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.';
    });
}

// Built once on first call and shared by ParseEventName and EventName, so the two readings stay
// each other's inverse. Names match with case.
const std::map<std::string, long>& StockEvents()
{
    static const std::map<std::string, long> stock = {
        {"Click", -600}, {"DblClick", -601},         {"KeyDown", -602},   {"KeyPress", -603},
        {"KeyUp", -604}, {"MouseDown", -605},        {"MouseMove", -606}, {"MouseUp", -607},
        {"Error", -608}, {"ReadyStateChange", -609},
    };
    return stock;
}

// An event as --on and a page's wait name it: a stock event's name, else its number. One reading
// for both, so that a wait cannot take a word (`click`) that no event is ever told as and wait
// out its whole time.
bool ParseEventName(const std::string& name, long& dispid, std::string& error)
{
    // An exact key match comes first, so Click gives -600 while click falls through to the number
    // test and fails.
    if (auto stock = StockEvents().find(name); stock != StockEvents().end()) {
        dispid = stock->second;
        return true;
    }
    // Any other number from -999999 to 999999 is taken as the event's number as written.
    if (ParseInputNumber(name, -999999, 999999, dispid))
        return true;
    error = "the event " + name + " is neither a number nor a stock event";
    return false;
}

// Reads dialog actions from words[at] on and appends them; the 64 cap counts any actions already
// there. item reads the next word as an id from 0 to 0xFFFF and moves at past it. For dialog 100
// set 12 hi ok with at 2, it gives Set on item 12 with text hi, then Ok. page, apply and help are
// known only when frame is set and are unknown actions otherwise.
bool ParseDialogActions(const std::vector<std::string>& words, size_t at, std::vector<SDialogAction>& actions,
                        std::string& error, bool frame = false)
{
    long number = 0;
    auto item = [&](SDialogAction& action) {
        if (at >= words.size() || !ParseInputNumber(words[at], 0, 0xFFFF, number))
            return false;
        action.item = UINT(number);
        ++at;
        return true;
    };
    while (at < words.size()) {
        if (actions.size() >= kMaxActions) {
            error = "more than 64 actions";
            return false;
        }
        SDialogAction action;
        const std::string& verb = words[at++];
        if (verb == "ok" || verb == "cancel") {
            action.kind = verb == "ok" ? SDialogAction::Ok : SDialogAction::Cancel;
        } else if (verb == "set") {
            action.kind = SDialogAction::Set;
            if (!item(action) || at >= words.size()) {
                error = "set ID TEXT";
                return false;
            }
            action.text = words[at++];
        } else if (verb == "select" || verb == "check") {
            action.kind = verb == "select" ? SDialogAction::Select : SDialogAction::Check;
            if (!item(action) || at >= words.size() ||
                !ParseInputNumber(words[at++], 0, verb == "select" ? 65535 : 1, action.number)) {
                error = verb == "select" ? "select ID INDEX" : "check ID 0|1";
                return false;
            }
        } else if (verb == "click") {
            action.kind = SDialogAction::Click;
            if (!item(action)) {
                error = "click ID";
                return false;
            }
        } else if (frame && verb == "page") {
            action.kind = SDialogAction::Page;
            // A frame's page number runs 0 to 63.
            if (at >= words.size() || !ParseInputNumber(words[at++], 0, 63, action.number)) {
                error = "page N (0 to 63)";
                return false;
            }
        } else if (frame && verb == "apply") {
            action.kind = SDialogAction::Apply;
        } else if (frame && verb == "help") {
            action.kind = SDialogAction::Help;
        } else {
            error = "unknown dialog action " + verb;
            return false;
        }
        actions.push_back(std::move(action));
    }
    return true;
}

// The rest of the line after its first word, trimmed.
std::string ArgumentAfterVerb(const std::string& line)
{
    const size_t verb = line.find_first_not_of(" \t");
    const size_t end = verb == std::string::npos ? verb : line.find_first_of(" \t", verb);
    return end == std::string::npos ? std::string() : Trim(line.substr(end));
}

} // namespace

// put is true, so a value after '=' is required.
bool ParseSetArgument(const std::string& text, SMemberRequest& request, std::string& error)
{
    return ParseMemberRequest(text, true, request, error);
}

// Reads NAME.MEMBER, NAME.MEMBER(I,...) and either with =VALUE; put says whether the value must be
// there or must be absent. request is reset first, so nothing from an earlier call survives a
// failure. NAME ends at the first '.', the member at the first '(' or '=' after it. For G.Cell(1,
// 2)=5 this gives control G, member Cell, indexes 1 and 2, text G.Cell(1, 2) and value 5.
bool ParseMemberRequest(const std::string& text, bool put, SMemberRequest& request, std::string& error)
{
    request = SMemberRequest();
    const size_t dot = text.find('.');
    // Searching from the dot leaves any '(' or '=' before it inside the control's name, which then
    // fails its check.
    size_t end = text.find_first_of("(=", dot == std::string::npos ? 0 : dot);
    if (dot == std::string::npos || dot == 0) {
        error = "NAME.MEMBER expected in " + text;
        return false;
    }
    request.control = text.substr(0, dot);
    request.member = text.substr(dot + 1, end == std::string::npos ? std::string::npos : end - dot - 1);
    if (end != std::string::npos && text[end] == '(') {
        // The list ends at the first ')', so an index cannot itself hold ')'.
        const size_t close = text.find(')', end);
        if (close == std::string::npos) {
            error = "an index list without ')' in " + text;
            return false;
        }
        const std::string listed = text.substr(end + 1, close - end - 1);
        std::istringstream list(listed);
        std::string index;
        while (std::getline(list, index, ',')) {
            index = Trim(index);
            // Each index is kept as trimmed text, not as a number; a blank between commas or a
            // ninth index fails.
            if (index.empty() || request.indexes.size() >= kMaxIndexes) {
                error = "indexes are 1 to 8 values in " + text;
                return false;
            }
            request.indexes.push_back(index);
        }
        // A last ',' leaves an index empty, which getline does not give.
        if (request.indexes.empty() || Trim(listed).back() == ',') {
            error = "indexes are 1 to 8 values in " + text;
            return false;
        }
        // end now points past ')': only the end of the text or an '=' may follow, so G.Cell(1)x
        // fails.
        end = close + 1;
        if (end < text.size() && text[end] != '=') {
            error = "'=' expected after ')' in " + text;
            return false;
        }
    }
    // Run after the split so the plain and indexed forms are checked alike; a dot at the start was
    // refused earlier, and an empty member, as in A.=3, fails here.
    if (!IsControlName(request.control) || !IsMemberName(request.member)) {
        error = "NAME.MEMBER of letters, digits and '_' expected in " + text;
        return false;
    }
    // text is the request without its value: the whole input when no '(' or '=' follows, since
    // substr(0, npos) takes everything.
    request.text = text.substr(0, end);
    // An '=' as the last character still counts, so A.B= has the empty string as its value, while
    // A.B(1) with nothing after ')' has none, end then equalling the size.
    request.hasValue = end != std::string::npos && end < text.size();
    if (request.hasValue)
        request.value = text.substr(end + 1);
    if (put != request.hasValue) {
        error = put ? "NAME.MEMBER=VALUE expected in " + text : "no value expected in " + text;
        return false;
    }
    return true;
}

// Maps a key's VK_ name without VK_ to its virtual-key code, or to 0 when none matches, which
// callers take as failure. Names are upper case only; a single A to Z or 0 to 9 is its own
// character code, as virtual-key codes for letters and digits are.
UINT VirtualKeyFromName(const std::string& name)
{
    static const std::map<std::string, UINT> keys = {
        {"BACK", VK_BACK},       {"TAB", VK_TAB},       {"RETURN", VK_RETURN}, {"SHIFT", VK_SHIFT},
        {"CONTROL", VK_CONTROL}, {"MENU", VK_MENU},     {"ESCAPE", VK_ESCAPE}, {"SPACE", VK_SPACE},
        {"PRIOR", VK_PRIOR},     {"NEXT", VK_NEXT},     {"END", VK_END},       {"HOME", VK_HOME},
        {"LEFT", VK_LEFT},       {"UP", VK_UP},         {"RIGHT", VK_RIGHT},   {"DOWN", VK_DOWN},
        {"INSERT", VK_INSERT},   {"DELETE", VK_DELETE}, {"ADD", VK_ADD},       {"SUBTRACT", VK_SUBTRACT},
    };
    auto found = keys.find(name);
    if (found != keys.end())
        return found->second;
    if (name.size() == 1 && (std::isupper(static_cast<unsigned char>(name[0])) ||
                             std::isdigit(static_cast<unsigned char>(name[0]))))
        return UINT(name[0]);
    long number = 0;
    // F followed by 1 to 12: F5 gives VK_F1 + 4. A lone F was already taken as the letter, and F0
    // or F13 fall through to 0.
    if (name.size() >= 2 && name[0] == 'F' && ParseInputNumber(name.substr(1), 1, 12, number))
        return UINT(VK_F1 + number - 1);
    // NUMPAD followed by 0 to 9; a bare NUMPAD leaves an empty number and fails.
    if (name.rfind("NUMPAD", 0) == 0 && ParseInputNumber(name.substr(6), 0, 9, number))
        return UINT(VK_NUMPAD0 + number);
    return 0;
}

// Reads a whole input file into steps, one step for each line that is neither blank nor starts
// with '#', each step keeping its line number. steps is cleared first; the first bad line stops
// the parse, sets error to line N: and the reason, and leaves the steps read before it. host
// decides which verbs are allowed and how mouse steps are shaped.
bool ParseInputFile(const std::string& text, std::vector<SInputStep>& steps, std::string& error,
                    EInputHost host)
{
    const bool form = host == EInputHost::Form;
    // A page's mouse steps name their control first; a form's give only points.
    const size_t point = form ? 1 : 2;
    steps.clear();
    std::istringstream lines(text);
    std::string line;
    for (int number = 1; std::getline(lines, line); ++number) {
        auto fail = [&](const std::string& what) {
            error = "line " + std::to_string(number) + ": " + what;
            return false;
        };
        // Checked on the raw line, before a trailing '\r' is dropped, so the bound counts that
        // character.
        if (line.size() > kMaxInputLine)
            return fail("too long");
        // Files with CRLF endings would otherwise keep a '\r' on their last word.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::vector<std::string> words;
        // A set's line after its verb is --set's argument, quotes and all: only its own parse
        // may refuse it.
        if (!SplitWords(line, words) && (words.empty() || words[0] != "set"))
            return fail("a quote without its end");
        // A first word starting with '#' makes the whole line a note, quoted or not.
        if (words.empty() || words[0][0] == '#')
            continue;
        if (steps.size() >= kMaxSteps)
            return fail("more than 4096 steps");
        SInputStep step;
        step.line = number;
        const std::string verb = words[0]; // a copy: a step may split its words again
        const size_t count = words.size();
        // A page-only verb in a form's file fails here before any of its own checks, and box
        // likewise in a page's file.
        static const char* const pageOnly[] = {"access", "cell", "clickcell", "dblclickcell", "hovercell",
                                               "set",    "add",  "frame",     "msgbox",       "call"};
        if (form && std::find(std::begin(pageOnly), std::end(pageOnly), verb) != std::end(pageOnly))
            return fail(verb + " is a page's step: a form takes click, dblclick, rclick, drag, key, type, "
                               "wait, close, hold, dialog, menu and box hold");
        static const char* const formOnly[] = {"box"};
        if (!form && std::find(std::begin(formOnly), std::end(formOnly), verb) != std::end(formOnly))
            return fail(verb + " is a form's step");
        // The three share one shape, VERB N, and differ in N's upper bound: 600000 for wait, 32767
        // for access and 0xFFFF for a menu's id.
        if (verb == "wait" || verb == "access" || verb == "menu") {
            step.kind = verb == "wait"     ? EInputKind::Wait
                        : verb == "access" ? EInputKind::Access
                                           : EInputKind::Menu;
            const long high = verb == "wait" ? kMaxWaitMs : verb == "access" ? 32767 : 0xFFFF;
            // A wait may end early: a page's on a control's event ("wait MS for NAME EVENT"), a
            // form's on a box whose first line is TEXT ("wait MS for box TEXT").
            // A page's wait may count the event's firings from the step on ("... EVENT N").
            const bool counted = !form && count == 6 && ParseInputNumber(words[5], 1, 1000, step.times);
            // count is 5 or 6 by here, so words[2] to words[4] exist; dialog and box pass
            // IsControlName as names and are told apart below.
            const bool until = verb == "wait" && (count == 5 || counted) && words[2] == "for" &&
                               (form ? words[3] == "box" : IsControlName(words[3]));
            // A page's wait may end once a grid's cell shows a value ("... for cell NAME COL ROW"):
            // a read that failed under load leaves it "?" until the next one. With TEXT, once it
            // shows that text (a value re-read after its terminal moved, not the one before).
            step.cellShown = !form && verb == "wait" && (count == 7 || count == 8) && words[2] == "for" &&
                             words[3] == "cell" && IsControlName(words[4]) &&
                             ParseInputNumber(words[5], 0, kMaxGridCol, step.x) &&
                             ParseInputNumber(words[6], 0, kMaxGridRow, step.y);
            if (step.cellShown) {
                step.control = words[4];
                if (count == 8)
                    step.text = words[7];
            }
            // A form's menu answer may hold the menu up while the steps after it run.
            step.hold = form && verb == "menu" && count == 3 && words[2] == "hold";
            // A wait, access or menu line passes only as two words or as one of the longer forms
            // found above, with words[1] as step.number. A form's six-word wait fails, since
            // counted is never set for a form.
            if ((count != 2 && !until && !step.hold && !step.cellShown) ||
                !ParseInputNumber(words[1], 0, high, step.number))
                return fail(verb + (verb == "wait" ? (form ? " MS [for box TEXT] (0 to 600000)"
                                                           : " MS [for NAME EVENT [N] | for cell NAME COL ROW [TEXT]] (0 to "
                                                             "600000, N 1 to 1000)")
                                    : verb == "access" ? " N (0 to 32767)"
                                                       : (form ? " ID [hold]" : " ID")));
            if (until && !form) {
                // Told as the run tells what it saw: an event by EventName, a dialog or box by
                // its id's digits.
                long id = 0;
                std::string why;
                if (words[3] == "dialog" || words[3] == "box") {
                    if (!ParseInputNumber(words[4], 0, 999999, id))
                        return fail("wait MS for " + words[3] + " ID: " + words[4] + " is no id (0 to 999999)");
                    // The id is written back from the number, so dialog 007 is stored as dialog 7.
                    step.text = words[3] + " " + std::to_string(id);
                } else if (!ParseEventName(words[4], id, why)) {
                    return fail(why);
                } else {
                    // An event's number and its stock name give the same text: wait 500 for Btn
                    // -600 and wait 500 for Btn Click both store Btn Click.
                    step.text = words[3] + " " + EventName(id);
                }
            } else if (until) {
                // A form's wait keeps box and its TEXT word; SplitWords has already taken off any
                // quotes around TEXT.
                step.text = words[3] + " " + words[4];
            }
        } else if (verb == "click" || verb == "dblclick" || verb == "rclick" || verb == "drag") {
            step.kind = verb == "click"      ? EInputKind::Click
                        : verb == "dblclick" ? EInputKind::DblClick
                        : verb == "rclick"   ? EInputKind::RClick
                                             : EInputKind::Drag;
            const bool drag = step.kind == EInputKind::Drag;
            auto coordinate = [&](size_t at, long& value) {
                return ParseInputNumber(words[at], 0, kMaxInputCoordinate, value);
            };
            // The word count is tested first, so each words[] read after it is in range: a page's
            // drag List 10 20 30 40 has 2 + 4 words, a form's click 5 5 has 1 + 2. A form's mouse
            // step names no control, so step.control stays empty.
            if (count != point + (drag ? 4 : 2) || (!form && !IsControlName(words[1])) ||
                !coordinate(point, step.x) || !coordinate(point + 1, step.y) ||
                (drag && (!coordinate(point + 2, step.x2) || !coordinate(point + 3, step.y2))))
                return fail(verb + (form ? "" : " NAME") + (drag ? " X1 Y1 X2 Y2" : " X Y") + " (0 to 8192)");
            if (!form)
                step.control = words[1];
        } else if (verb == "cell" || verb == "clickcell" || verb == "dblclickcell" || verb == "hovercell") {
            step.kind = verb == "cell"           ? EInputKind::Cell
                        : verb == "clickcell"    ? EInputKind::ClickCell
                        : verb == "dblclickcell" ? EInputKind::DblClickCell
                                                 : EInputKind::HoverCell;
            // Column and row may be -1 here, unlike in a wait for a cell.
            if (count != 4 || !IsControlName(words[1]) ||
                !ParseInputNumber(words[2], -1, kMaxGridCol, step.x) ||
                !ParseInputNumber(words[3], -1, kMaxGridRow, step.y))
                return fail(verb + " NAME COL ROW (-1 to 4095, -1 to 999999)");
            step.control = words[1];
        } else if (verb == "key") {
            step.kind = EInputKind::Key;
            // A line of only key leaves key at 0 and fails below.
            step.key = count >= 2 ? VirtualKeyFromName(words[1]) : 0;
            // shift and ctrl may each follow once, in either order; a repeat or any other word
            // zeroes key, so key A shift shift fails. key F5 ctrl shift gives VK_F1 + 4 with both
            // flags set.
            for (size_t i = 2; i < count; ++i) {
                if (words[i] == "shift" && !step.shift)
                    step.shift = true;
                else if (words[i] == "ctrl" && !step.ctrl)
                    step.ctrl = true;
                else
                    step.key = 0;
            }
            if (!step.key)
                return fail("key NAME [shift] [ctrl], NAME a key's VK_ name without VK_");
        } else if (verb == "type") {
            step.kind = EInputKind::Type;
            // The text is cut from the raw line, not from words, so inner blanks and quotes stay
            // as written. The verb is the line's first word, so find meets it first; only the one
            // character after it is skipped, and any further leading blanks are typed.
            const size_t at = line.find("type") + 4;
            // type alone, or type followed by a single blank, leaves no text and fails.
            step.text = at < line.size() ? line.substr(at + 1) : std::string();
            if (step.text.empty())
                return fail("type TEXT");
        } else if (verb == "set") {
            step.kind = EInputKind::Set;
            std::string what;
            // The argument is taken again from the raw line, so its quotes reach the value as
            // --set receives them.
            if (!ParseSetArgument(ArgumentAfterVerb(line), step.set, what))
                return fail("set NAME.PROP=VALUE: " + what);
        } else if (verb == "add") {
            // What a page's script does to add an object to a control's collection: make it by
            // its ProgID, put its properties, hand it to the collection's Add.
            step.kind = EInputKind::Add;
            const std::string usage = "add NAME.COLLECTION PROGID [PROP=VALUE]...";
            std::string what;
            // Each PROP=VALUE as --set takes it: a value with blanks in double quotes.
            if (!SplitValueWords(line, words))
                return fail("a quote without its end");
            // This count shadows the outer one; words[0] is still the verb, so NAME.COLLECTION is
            // words[1] and the ProgID words[2].
            const size_t count = words.size();
            // The collection is read as a member request with no value, and any index on it is
            // refused just below.
            if (count < 3 || !ParseMemberRequest(words[1], false, step.set, what))
                return fail(usage + (what.empty() ? std::string() : ": " + what));
            if (!step.set.indexes.empty() || !IsProgIdText(words[2]))
                return fail(usage);
            step.text = words[2];
            // count is at least 3 by here, so count - 3 cannot wrap.
            if (count - 3 > kMaxActions)
                return fail("more than 64 properties");
            for (size_t i = 3; i < count; ++i) {
                // A whole "PROP=VALUE" in quotes keeps its blanks, the quotes no part of it.
                std::string word = words[i];
                // "Caption=a b" in quotes gives the value a b, while Caption="a b" keeps its
                // quotes in the value, to be read as --set reads a quoted text.
                if (word.size() >= 2 && word.front() == '"' && word.find('"', 1) == word.size() - 1)
                    word = word.substr(1, word.size() - 2);
                const size_t equals = word.find('=');
                const std::string name = word.substr(0, equals);
                // An '=' at the front leaves an empty name, which fails; a value may be empty or
                // hold more '='.
                if (equals == std::string::npos || !IsMemberName(name))
                    return fail(usage + ": PROP=VALUE expected, not " + word);
                step.properties.emplace_back(name, word.substr(equals + 1));
            }
        } else if (verb == "call") {
            // What a page's script calls: a method of a control or of an object one of its
            // properties gives, with arguments taken as --set takes values.
            step.kind = EInputKind::Call;
            const std::string usage = "call NAME.MEMBER[.MEMBER...] [VALUE]...";
            if (!SplitValueWords(line, words))
                return fail("a quote without its end");
            // Shadows the outer count as in add; the first value is words[2].
            const size_t count = words.size();
            if (count < 2)
                return fail(usage + ": NAME.MEMBER expected");
            // count is at least 2 here, so the subtraction is safe; a ninth value fails.
            if (count - 2 > kMaxIndexes)
                return fail(usage + ": at most 8 values, not " + std::to_string(count - 2));
            std::vector<std::string> members;
            std::istringstream parts(words[1]);
            // call Grid.Cells.Item 1 "x" gives control Grid, path Cells, member Item, and values 1
            // and "x", kept quotes and all in step.set.indexes.
            for (std::string part; std::getline(parts, part, '.');)
                members.push_back(part);
            // getline yields no part for a trailing '.', so A.B. would read as A.B without this
            // test; a leading or doubled '.' yields an empty part that the name checks refuse.
            if (members.size() < 2 || words[1].back() == '.')
                return fail(usage + ": NAME.MEMBER expected in " + words[1]);
            // The eight counts the control's name too.
            if (members.size() > kMaxIndexes)
                return fail(usage + ": at most 8 names in " + words[1]);
            if (!IsControlName(members[0]) || !std::all_of(members.begin() + 1, members.end(), IsMemberName))
                return fail(usage + ": NAME.MEMBER of letters, digits and '_' expected in " + words[1]);
            step.set.text = words[1];
            step.set.control = members.front();
            step.set.member = members.back();
            // Only the names between control and member go into path; for Grid.Item it is empty.
            step.path.assign(members.begin() + 1, members.end() - 1);
            step.set.indexes.assign(words.begin() + 2, words.end());
        } else if (verb == "dialog") {
            step.kind = EInputKind::Dialog;
            std::string what;
            if (count < 2 || !ParseInputNumber(words[1], 0, 0xFFFF, step.number))
                return fail("dialog ID ACTION...");
            // A copy, so dropping hold leaves words as split.
            std::vector<std::string> actionWords = words;
            // A last hold counts as the flag only after at least one word beyond the id, so dialog
            // 100 hold holds with no actions and dialog 100 passes with none. A set whose TEXT is
            // a last word hold is read as the flag as well.
            if (actionWords.back() == "hold" && actionWords.size() > 2) {
                step.hold = true;
                actionWords.pop_back();
            }
            if (!ParseDialogActions(actionWords, 2, step.actions, what))
                return fail(what);
        } else if (verb == "frame") {
            step.kind = EInputKind::Dialog;
            // A frame is a dialog step with the fixed frame id in place of a written one; its
            // actions start at word 1 and may use page, apply and help.
            step.number = kPropertyFrameId;
            std::string what;
            // An empty what means no action word followed frame.
            if (count < 2 || !ParseDialogActions(words, 1, step.actions, what, true))
                return fail(what.empty() ? "frame ACTION..." : what);
        } else if (verb == "box") {
            step.kind = EInputKind::HoldBox;
            if (count != 2 || words[1] != "hold")
                return fail("box hold");
        } else if (verb == "close") {
            step.kind = EInputKind::Close;
            // Extra words fail rather than being ignored.
            if (count != 1)
                return fail("close");
        } else if (verb == "hold") {
            // Only hold or hold end passes; hold with any other second word fails.
            step.kind = count == 2 && words[1] == "end" ? EInputKind::HoldEnd : EInputKind::Hold;
            if (count != 1 && step.kind != EInputKind::HoldEnd)
                return fail("hold [end]");
        } else if (verb == "msgbox") {
            step.kind = EInputKind::MsgBox;
            // Answer words are lower case and map to the standard dialog result ids.
            static const std::map<std::string, UINT> answers = {
                {"ok", IDOK}, {"cancel", IDCANCEL}, {"yes", IDYES}, {"no", IDNO}};
            // A last word `hold` keeps the box up while the steps not yet run run inside it.
            step.hold = count == 4 && words[3] == "hold";
            // words[2] is read only when count is 3, or 4 ending in hold, so it exists; four words
            // ending in anything else fail as no answer.
            auto answer = count == 3 || step.hold ? answers.find(words[2]) : answers.end();
            if (answer == answers.end() || !ParseInputNumber(words[1], 0, 0xFFFF, step.number))
                return fail("msgbox ID ok|cancel|yes|no [hold]");
            step.answer = answer->second;
        } else {
            return fail("unknown " + verb);
        }
        steps.push_back(std::move(step));
    }
    return true;
}

// Names the control a step acts on, or an empty string for steps that name none, a form's mouse
// steps among them, since their control is never set.
std::string StepControl(const SInputStep& step)
{
    switch (step.kind) {
    case EInputKind::Wait: {
        if (step.cellShown)
            return step.control;
        // "NAME EVENT"; a wait on a dialog or box names none.
        std::string name = step.text.substr(0, step.text.find(' '));
        return name == "dialog" || name == "box" ? std::string() : name;
    }
    case EInputKind::Click:
    case EInputKind::DblClick:
    case EInputKind::RClick:
    case EInputKind::Drag:
    case EInputKind::Cell:
    case EInputKind::ClickCell:
    case EInputKind::DblClickCell:
    case EInputKind::HoverCell:
        return step.control;
    case EInputKind::Set:
    case EInputKind::Add:
    case EInputKind::Call:
        return step.set.control;
    default:
        return std::string();
    }
}

// Reads --on's two words, NAME.EVENT and ARG=VALUE, into answer after resetting it. The control is
// the part before the first dot, and the event is read as a wait reads it, so Btn.Click and
// Btn.-600 give the same number.
bool ParseEventAnswer(const std::string& event, const std::string& assignment, SEventAnswer& answer,
                      std::string& error)
{
    answer = SEventAnswer();
    const size_t dot = event.find('.');
    const size_t equals = assignment.find('=');
    // An '=' at position 0 would leave no argument for the '#' test below to index.
    if (dot == std::string::npos || equals == std::string::npos || equals == 0) {
        error = "--on takes NAME.EVENT ARG=VALUE";
        return false;
    }
    answer.control = event.substr(0, dot);
    const std::string name = event.substr(dot + 1);
    if (!ParseEventName(name, answer.dispid, error)) {
        error = "--on: " + error;
        return false;
    }
    const std::string argument = assignment.substr(0, equals);
    long position = 0;
    if (argument[0] == '#') {
        // #3=VALUE sets position 3; #0 or #65 fail.
        if (!ParseInputNumber(argument.substr(1), 1, 64, position)) {
            error = "--on: an argument's position is #1 to #64";
            return false;
        }
        answer.position = int(position);
    }
    // Checked after the event, so a bad event's error is told first; an empty control from a
    // leading dot fails here.
    if (!IsControlName(answer.control)) {
        error = "--on: a control's name of letters, digits, '_' and '.'";
        return false;
    }
    // The value is everything after the first '=', may be empty and may hold more '='.
    answer.value = assignment.substr(equals + 1);
    return true;
}

// The reverse of ParseEventName: a stock number gives its name and any other number its decimal
// text, so -600 gives Click and 5 gives 5. A linear search over the ten entries is enough.
std::string EventName(long dispid)
{
    for (const auto& [name, id] : StockEvents()) {
        if (id == dispid)
            return name;
    }
    return std::to_string(dispid);
}

} // namespace qxhost
