// qxprintlist: fills a list view from a text file and prints it with CPrintListCtrlEx on a
// printer DC of its own (no dialog).
//
//   qxprintlist LIST OUT [--title TEXT] [--landscape] [--dpi N] [--fonts TITLE,BODY,FOOTER]
//               [--face NAME] [--footer 0|1] [--title-band 0|1] [--column-lines 0|1]
//               [--row-lines 0|1] [--autosize] [--at YYYY-MM-DDTHH:MM:SS] [--pages FROM-TO]
//               [--selected ROWS] [--margin MM]
//   qxprintlist --version
//
// LIST holds tab-separated lines: "column HEADING WIDTH left|center|right" (screen pixels), then
// "row CELL..."; a line whose first character is '#' is a comment. OUT is a PDF file, or PNG
// pages named with "%d" where the page number (from 1) goes. --pages prints those pages of the
// list only; --selected selects rows (from 1: "3,7-9") and prints them only. Prints "page N of M"
// after each page, then "pages N". SIGINT or SIGTERM stops the print at the next page, leaving
// nothing of it. Status 0, 1 when printing failed, 2 for a bad list (with its line number), a
// bad argument, a range of pages past the list's last (with the pages it makes) or of rows (with
// the rows it has), 3 when the print was stopped.
#include "../common/toolsupport.h"
#include "framework/printlist.h"
#include "qxversion.h"

#include "base/lasterror.h"
#include "base/sysmessage.h"
#include "base/winerror.h"
#include "gdi/printers.h"
#include "ui/winuser.h"

#include <QApplication>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>
#include <strings.h>
#include <tuple>
#include <utility>
#include <vector>

namespace {

constexpr int kFailed = 1;
constexpr int kBad = 2;
constexpr int kStopped = 3;

// Set by SIGINT and SIGTERM: the print stops after the page it is on.
volatile std::sig_atomic_t g_stop = 0;

extern "C" void AskStop(int)
{
    g_stop = 1;
}
// Bounds of what a list may ask for.
constexpr size_t kMaxColumns = 256;
constexpr size_t kMaxRows = 100000;
constexpr size_t kMaxLine = 1 << 16;
// The rows, the columns and as many lines again of comments and blanks.
constexpr size_t kMaxLines = 2 * (kMaxRows + kMaxColumns);
constexpr int kMaxWidth = 10000;

struct SBad
{
    std::string why;
};

struct SColumn
{
    std::string heading;
    int width = 0;
    int format = LVCFMT_LEFT;
};

struct SList
{
    std::vector<SColumn> columns;
    std::vector<std::vector<std::string>> rows;
};

std::vector<std::string> SplitTabs(const std::string& line)
{
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos)
            return fields;
        start = tab + 1;
    }
}

template <class T> bool ParseNumber(std::string_view text, T& value, T low, T high)
{
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && value >= low && value <= high;
}

SList ReadList(const char* path)
{
    const std::string problem = qxtool::InputFileProblem(path);
    if (!problem.empty())
        throw SBad{std::string(path) + ": cannot be read: " + problem};
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw SBad{std::string(path) + ": cannot be read"};
    // Lines are read no longer than a line may be, and no more of them than a list holds: a file
    // that never ends (a link to /dev/zero) is refused, not read until memory runs out.
    std::istream& lines = file;
    auto nextLine = [&](std::string& line) {
        line.clear();
        for (int c = lines.get(); c != EOF; c = lines.get()) {
            if (c == '\n')
                return true;
            line.push_back(char(c));
            if (line.size() > kMaxLine)
                return true;
        }
        return !line.empty();
    };
    SList list;
    std::string line;
    int number = 0;
    auto bad = [&](const std::string& why) {
        return SBad{std::string(path) + ":" + std::to_string(number) + ": " + why};
    };
    while (nextLine(line)) {
        ++number;
        if (line.size() > kMaxLine)
            throw bad("line too long");
        if (size_t(number) > kMaxLines)
            throw bad("more than " + std::to_string(kMaxLines) + " lines");
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        std::vector<std::string> fields = SplitTabs(line);
        if (fields[0] == "column") {
            if (!list.rows.empty())
                throw bad("a column after the rows");
            if (fields.size() != 4)
                throw bad("a column is: column HEADING WIDTH left|center|right");
            if (list.columns.size() >= kMaxColumns)
                throw bad("more than 256 columns");
            SColumn column;
            column.heading = fields[1];
            if (!ParseNumber<int>(fields[2], column.width, 0, kMaxWidth))
                throw bad("the width is not a number from 0 to 10000");
            if (fields[3] == "left")
                column.format = LVCFMT_LEFT;
            else if (fields[3] == "center")
                column.format = LVCFMT_CENTER;
            else if (fields[3] == "right")
                column.format = LVCFMT_RIGHT;
            else
                throw bad("the alignment is left, center or right");
            list.columns.push_back(std::move(column));
        } else if (fields[0] == "row") {
            if (list.columns.empty())
                throw bad("a row before any column");
            if (fields.size() - 1 > list.columns.size())
                throw bad("more cells than columns");
            if (list.rows.size() >= kMaxRows)
                throw bad("more than 100000 rows");
            list.rows.emplace_back(fields.begin() + 1, fields.end());
        } else {
            throw bad("a line is a column, a row or a comment");
        }
    }
    return list;
}

struct SOptions
{
    std::string title;
    bool landscape = false;
    int dpi = 300;
    int fonts[3] = {16, 14, 12};
    std::string face = "Arial";
    int footer = 1;
    int titleBand = 1;
    int columnLines = 1;
    int rowLines = 0;
    bool autosize = false;
    bool fixedTime = false;
    SYSTEMTIME at{};
    int fromPage = 0;
    int toPage = 0;
    std::vector<std::pair<int, int>> selected; // rows from 1, inclusive ranges
    int margin = -1;                           // millimetres; -1: the printer's default
};

// "A-B" or "A" (1 to 1000000), A not after B.
std::pair<int, int> ParseRange(std::string_view text, const std::string& what)
{
    size_t dash = text.find('-');
    int a = 0, b = 0;
    bool ok = dash == std::string_view::npos ? ParseNumber<int>(text, a, 1, 1000000)
                                             : ParseNumber<int>(text.substr(0, dash), a, 1, 1000000) &&
                                                   ParseNumber<int>(text.substr(dash + 1), b, 1, 1000000);
    if (dash == std::string_view::npos)
        b = a;
    if (!ok || a > b)
        throw SBad{what + " takes FROM-TO, from 1, FROM not after TO"};
    return {a, b};
}

SYSTEMTIME ParseTime(std::string_view text)
{
    // YYYY-MM-DDTHH:MM:SS
    int parts[6];
    const size_t at[6] = {0, 5, 8, 11, 14, 17};
    const size_t width[6] = {4, 2, 2, 2, 2, 2};
    static const char separators[] = "--T::";
    bool ok = text.size() == 19;
    for (int i = 0; ok && i < 6; ++i) {
        ok = ParseNumber<int>(text.substr(at[i], width[i]), parts[i], 0, 9999) &&
             (i == 5 || text[at[i] + width[i]] == separators[i]);
    }
    static const int days[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = ok && (parts[0] % 4 == 0 && (parts[0] % 100 != 0 || parts[0] % 400 == 0));
    ok = ok && parts[0] >= 1601 && parts[1] >= 1 && parts[1] <= 12 && parts[2] >= 1 &&
         parts[2] <= days[parts[1] - 1] - (parts[1] == 2 && !leap ? 1 : 0) && parts[3] < 24 &&
         parts[4] < 60 && parts[5] < 60;
    if (!ok)
        throw SBad{"--at takes a local time YYYY-MM-DDTHH:MM:SS"};
    SYSTEMTIME time{};
    time.wYear = WORD(parts[0]);
    time.wMonth = WORD(parts[1]);
    time.wDay = WORD(parts[2]);
    time.wHour = WORD(parts[3]);
    time.wMinute = WORD(parts[4]);
    time.wSecond = WORD(parts[5]);
    return time;
}

SOptions ParseOptions(const std::vector<std::string>& args)
{
    SOptions options;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& name = args[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= args.size())
                throw SBad{name + " needs a value"};
            return args[++i];
        };
        auto flag = [&](int& target) {
            std::string text = value();
            if (text != "0" && text != "1")
                throw SBad{name + " takes 0 or 1"};
            target = text == "1";
        };
        if (name == "--title") {
            options.title = value();
        } else if (name == "--landscape") {
            options.landscape = true;
        } else if (name == "--dpi") {
            if (!ParseNumber<int>(value(), options.dpi, 72, 1200))
                throw SBad{"--dpi takes 72 to 1200"};
        } else if (name == "--fonts") {
            std::string whole = value();
            std::string_view text = whole;
            for (int f = 0; f < 3; ++f) {
                size_t comma = f < 2 ? text.find(',') : text.size();
                if (comma == std::string_view::npos ||
                    !ParseNumber<int>(text.substr(0, comma), options.fonts[f], 1, 200))
                    throw SBad{"--fonts takes three sizes TITLE,BODY,FOOTER from 1 to 200"};
                text = f < 2 ? text.substr(comma + 1) : std::string_view();
            }
        } else if (name == "--face") {
            options.face = value();
            if (options.face.empty() || options.face.size() >= LF_FACESIZE)
                throw SBad{"--face takes a name of 1 to 31 bytes"};
        } else if (name == "--footer") {
            flag(options.footer);
        } else if (name == "--title-band") {
            flag(options.titleBand);
        } else if (name == "--column-lines") {
            flag(options.columnLines);
        } else if (name == "--row-lines") {
            flag(options.rowLines);
        } else if (name == "--autosize") {
            options.autosize = true;
        } else if (name == "--at") {
            std::string text = value();
            options.at = ParseTime(text);
            options.fixedTime = true;
        } else if (name == "--pages") {
            std::tie(options.fromPage, options.toPage) = ParseRange(value(), "--pages");
        } else if (name == "--selected") {
            std::string whole = value();
            std::string_view text = whole;
            while (!text.empty()) {
                size_t comma = text.find(',');
                options.selected.push_back(ParseRange(text.substr(0, comma), "--selected"));
                text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
            }
            if (options.selected.empty())
                throw SBad{"--selected takes rows ROW or FROM-TO, separated by commas"};
        } else if (name == "--margin") {
            if (!ParseNumber<int>(value(), options.margin, 0, 100))
                throw SBad{"--margin takes 0 to 100 millimetres"};
        } else {
            throw SBad{"unknown option " + name};
        }
    }
    return options;
}

void Fill(HWND list, const SList& content)
{
    for (size_t c = 0; c < content.columns.size(); ++c) {
        LVCOLUMNA column{};
        column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
        column.pszText = const_cast<LPSTR>(content.columns[c].heading.c_str());
        column.cx = content.columns[c].width;
        column.fmt = content.columns[c].format;
        SendMessageA(list, LVM_INSERTCOLUMNA, WPARAM(c), LPARAM(&column));
    }
    for (size_t r = 0; r < content.rows.size(); ++r) {
        const std::vector<std::string>& cells = content.rows[r];
        LVITEMA item{};
        item.mask = LVIF_TEXT;
        item.iItem = int(r);
        item.pszText = const_cast<LPSTR>(cells.empty() ? "" : cells[0].c_str());
        int index = int(SendMessageA(list, LVM_INSERTITEMA, 0, LPARAM(&item)));
        for (size_t c = 1; c < cells.size(); ++c) {
            LVITEMA sub{};
            sub.iSubItem = int(c);
            sub.pszText = const_cast<LPSTR>(cells[c].c_str());
            SendMessageA(list, LVM_SETITEMTEXTA, WPARAM(index), LPARAM(&sub));
        }
    }
}

int Run(const char* listPath, const char* output, const SOptions& options)
{
    std::string out = output;
    bool pdf = out.size() > 4 && strcasecmp(out.c_str() + out.size() - 4, ".pdf") == 0;
    if (!pdf && !IsPngPagesName(out))
        throw SBad{"OUT is a .pdf file or PNG pages NAME%d.png"};
    SList content = ReadList(listPath);

    HWND parent =
        CreateWindowExA(0, "Static", "", WS_POPUP, 0, 0, 800, 600, nullptr, nullptr, nullptr, nullptr);
    HWND list = CreateWindowExA(0, WC_LISTVIEWA, "", WS_CHILD | WS_VISIBLE | LVS_REPORT, 0, 0, 800, 600,
                                parent, nullptr, nullptr, nullptr);
    if (!list) {
        std::fprintf(stderr, "qxprintlist: the list view could not be made\n");
        return kFailed;
    }
    Fill(list, content);
    // As with --pages: a range that reaches no row names what was asked and what there is.
    const int rows = int(content.rows.size());
    for (const auto& [from, to] : options.selected)
        if (from > rows) {
            DestroyWindow(parent);
            const std::string asked = from == to ? std::to_string(from) : std::to_string(from) + "-" + std::to_string(to);
            std::fprintf(stderr, "qxprintlist: --selected %s asks for rows past the list's last: it has %d row%s\n",
                         asked.c_str(), rows, rows == 1 ? "" : "s");
            return kBad;
        }
    for (const auto& [from, to] : options.selected) {
        for (int row = from; row <= to && row <= int(content.rows.size()); ++row) {
            LVITEMA state{};
            state.stateMask = LVIS_SELECTED;
            state.state = LVIS_SELECTED;
            SendMessageA(list, LVM_SETITEMSTATE, WPARAM(row - 1), LPARAM(&state));
        }
    }

    CPrintListCtrlEx printer;
    printer.SetListCtrl(list);
    printer.SetOrientation(options.landscape);
    printer.SetResolution(options.dpi);
    printer.SetTitleFont(options.face.c_str(), options.fonts[0]);
    printer.SetBodyFont(options.face.c_str(), options.fonts[1]);
    printer.SetFooterFont(options.face.c_str(), options.fonts[2]);
    printer.m_bPrintFooter = options.footer;
    printer.m_bPrintTitle = options.titleBand;
    printer.m_bColumnLines = options.columnLines;
    printer.m_bRowLines = options.rowLines;
    printer.m_bAutoSize = options.autosize;
    if (options.fixedTime)
        printer.SetPrintTime(options.at);
    if (options.margin >= 0)
        printer.m_nMarginMM = options.margin;
    printer.SetPageRange(options.fromPage, options.toPage);
    printer.SetSelectionOnly(!options.selected.empty());
    // A tool has nobody to ask: it says how far it is and stops when told to.
    printer.m_nWarnPages = 0;
    printer.SetProgress([](const CPrintListCtrlEx::SProgress& progress) -> BOOL {
        if (progress.done > 0) {
            std::printf("page %d of %d\n", progress.done, progress.total);
            std::fflush(stdout);
        }
        return g_stop == 0;
    });
    std::signal(SIGINT, AskStop);
    std::signal(SIGTERM, AskStop);
    SetLastError(ERROR_SUCCESS);
    bool printed = printer.SetPrinterOutput(output) && printer.Print(parent, options.title.c_str(), TRUE);
    const DWORD error = GetLastError();
    DestroyWindow(parent);
    if (!printed && printer.WasCancelled()) {
        std::fprintf(stderr, "qxprintlist: the print was stopped; nothing of it is left\n");
        return kStopped;
    }
    // A range past the list's last page: the list is laid out, only the range finds nothing.
    const int laidOut = printer.GetLaidOutPageCount();
    if (!printed && options.fromPage > laidOut && laidOut > 0) {
        std::fprintf(stderr,
                     "qxprintlist: --pages %d-%d asks for pages past the list's last: it makes %d page%s\n",
                     options.fromPage, options.toPage, laidOut, laidOut == 1 ? "" : "s");
        return kBad;
    }
    if (!printed) {
        std::fprintf(stderr, "qxprintlist: %s\n",
                     qxtool::CannotWrite(output, error ? SystemMessageText(error) : nullptr).c_str());
        return kFailed;
    }
    std::printf("pages %d\n", printer.GetPageCount());
    return 0;
}

} // namespace

namespace {
const char kPrintListUsage[] = "usage: qxprintlist LIST OUT [--title TEXT] [--landscape] [--dpi N]\n"
                               "         [--fonts TITLE,BODY,FOOTER] [--face NAME] [--footer 0|1]\n"
                               "         [--title-band 0|1] [--column-lines 0|1] [--row-lines 0|1]\n"
                               "         [--autosize] [--at YYYY-MM-DDTHH:MM:SS] [--pages FROM-TO]\n"
                               "         [--selected ROWS] [--margin MM]\n"
                               "       qxprintlist --version | --help\n";
} // namespace

static int ToolMain(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("qxprintlist (Quorix) %s\n", QX_VERSION);
        return 0;
    }
    if (qxtool::HelpAsked(argc, argv, kPrintListUsage))
        return 0;
    // LIST and OUT come first: an option in their place is named, unknown or misplaced.
    for (int i = 1; i < 3; ++i) {
        if (i < argc && argv[i][0] != '-')
            continue;
        std::string why = "give LIST and OUT before the options";
        try {
            if (i < argc)
                ParseOptions(std::vector<std::string>(argv + i, argv + argc));
        } catch (const SBad& bad) {
            why = bad.why;
        }
        return qxtool::BadCommandLine("qxprintlist", why, kPrintListUsage);
    }
    // The pages are drawn by the drawing layer; Qt only needs to be there, not a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    try {
        return Run(argv[1], argv[2], ParseOptions(std::vector<std::string>(argv + 3, argv + argc)));
    } catch (const SBad& bad) {
        std::fprintf(stderr, "qxprintlist: %s\n", bad.why.c_str());
        return kBad;
    }
}

// Output that never reached standard output is a failure of the run.
int main(int argc, char** argv)
{
    return qxtool::OutputStatus("qxprintlist", ToolMain(argc, argv));
}
