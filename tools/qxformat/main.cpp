// qxformat: prints the utility library's time and number texts, one result a line.
//
//   qxformat time SECONDS MS [--ms]               local time of a 64-bit time, as text
//   qxformat oledate DATE [--ms]                  calendar time of an OLE date, as text
//   qxformat value NUMBER DECIMALS [--hint] [--r4] a value's text with its decimals
//   qxformat export IN OUT                        a list exported to a file
//   qxformat clipboard IN                         a list put on the clipboard, both forms read back
//
// IN is UTF-8 text, one row a line, cells split by tabs, the headings first; the rows go into
// a list control of the window layer (on Qt's offscreen platform). The user's settings come from
// the registry store, the zone from TZ. A bad argument prints why and ends with status 2; an OUT
// that cannot be written, with status 1.
#include "../common/toolsupport.h"
#include "exceptions.h"
#include "qxversion.h"
#include "timetext.h"

#include "framework/listhelpers.h"

#include "ui/clipboard.h"
#include "ui/commctrl.h"
#include "ui/listview.h"

#include <QApplication>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr int kBadArgument = 2;
constexpr int kNotWritten = 1;

struct BadArgument
{
    std::string why;
};

template <class T> T Number(std::string_view text, const char* what)
{
    T value{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size())
        throw BadArgument{std::string(what) + " is not a number: \"" + std::string(text) + "\""};
    return value;
}

// The options after the positional arguments; any other word is refused.
bool Flag(const std::vector<std::string_view>& options, std::string_view name)
{
    for (std::string_view option : options)
        if (option == name)
            return true;
    return false;
}

void CheckOptions(const std::vector<std::string_view>& options, std::initializer_list<std::string_view> known)
{
    for (std::string_view option : options) {
        bool found = false;
        for (std::string_view name : known)
            found = found || option == name;
        if (!found)
            throw BadArgument{"unknown option \"" + std::string(option) + "\""};
    }
}

// The usage: on standard error after a bad command line, on standard output when asked for.
void Usage(FILE* to = stderr)
{
    std::fputs("usage: qxformat time SECONDS MS [--ms]\n"
               "       qxformat oledate DATE [--ms]\n"
               "       qxformat value NUMBER DECIMALS [--hint] [--r4]\n"
               "       qxformat export IN OUT\n"
               "       qxformat clipboard IN\n"
               "       qxformat --version | --help\n",
               to);
}

// What a list file may hold: the file comes from outside.
constexpr size_t kMaxListFile = 16u << 20;
constexpr size_t kMaxListColumns = 256;
constexpr size_t kMaxListRows = 100000;

// The lines of a list file, each split at its tabs (a CR before the line end is dropped).
std::vector<std::vector<std::string>> ReadListFile(std::string_view path)
{
    std::ifstream in{std::string(path), std::ios::binary};
    const std::string problem = qxtool::InputFileProblem(std::string(path));
    if (!problem.empty() || !in)
        throw BadArgument{"cannot read \"" + std::string(path) + "\"" + (problem.empty() ? "" : ": " + problem)};
    std::string text(kMaxListFile + 1, '\0');
    in.read(text.data(), std::streamsize(text.size()));
    text.resize(size_t(in.gcount()));
    if (text.size() > kMaxListFile)
        throw BadArgument{"IN is larger than 16 MiB"};
    std::vector<std::vector<std::string>> lines;
    std::istringstream stream(text);
    std::string line;
    while (std::getline(stream, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::vector<std::string>& cells = lines.emplace_back();
        size_t start = 0;
        for (;;) {
            const size_t tab = line.find('\t', start);
            cells.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
            if (tab == std::string::npos)
                break;
            start = tab + 1;
        }
        if (cells.size() > kMaxListColumns)
            throw BadArgument{"line " + std::to_string(lines.size()) + " has more than 256 cells"};
        if (lines.size() > kMaxListRows + 1)
            throw BadArgument{"IN has more than 100000 rows"};
    }
    if (lines.empty())
        throw BadArgument{"IN has no heading line"};
    return lines;
}

// A report-style list control filled from a list file, in a window of its own.
class CListWindow
{
public:
    explicit CListWindow(const std::vector<std::vector<std::string>>& lines)
    {
        m_parent =
            CreateWindowExA(0, WC_STATICA, "", WS_POPUP, 0, 0, 640, 480, nullptr, nullptr, nullptr, nullptr);
        if (!m_parent ||
            !m_list.Create(WS_CHILD | LVS_REPORT, {0, 0, 640, 480}, CWnd::FromHandle(m_parent), 1))
            throw BadArgument{"the list control cannot be made"};
        for (size_t c = 0; c < lines[0].size(); ++c)
            m_list.InsertColumn(int(c), lines[0][c].c_str());
        for (size_t r = 1; r < lines.size(); ++r) {
            const int row = m_list.InsertItem(int(r - 1), lines[r][0].c_str());
            for (size_t c = 1; c < lines[r].size() && c < lines[0].size(); ++c)
                m_list.SetItemText(row, int(c), lines[r][c].c_str());
        }
    }
    ~CListWindow()
    {
        if (m_parent)
            DestroyWindow(m_parent);
    }
    CListWindow(const CListWindow&) = delete;
    CListWindow& operator=(const CListWindow&) = delete;

    CListCtrl& List() { return m_list; }

private:
    HWND m_parent = nullptr;
    CListCtrl m_list;
};

// The bytes C-escaped: \r \n \t \\ \" as such, other bytes below 32 or from 127 as \xHH.
std::string Escaped(std::string_view bytes)
{
    std::string out;
    for (unsigned char c : bytes) {
        switch (c) {
        case '\r':
            out += "\\r";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '"':
            out += "\\\"";
            break;
        default:
            if (c < 32 || c >= 127) {
                char hex[8];
                std::snprintf(hex, sizeof hex, "\\x%02X", c);
                out += hex;
            } else {
                out += char(c);
            }
        }
    }
    return out;
}

std::string ClipboardText(UINT format)
{
    std::string text;
    if (!OpenClipboard(nullptr))
        throw BadArgument{"the clipboard cannot be opened"};
    if (HANDLE block = GetClipboardData(format)) {
        const char* data = static_cast<const char*>(GlobalLock(block));
        if (data)
            text.assign(data, strnlen(data, GlobalSize(block)));
        GlobalUnlock(block);
    }
    CloseClipboard();
    return text;
}

// The window layer needs a Qt application for the list control and the clipboard.
std::unique_ptr<QApplication> StartWindows()
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "qxformat";
    static char* argv[] = {name, nullptr};
    return std::make_unique<QApplication>(argc, argv);
}

int Run(const std::vector<std::string_view>& args)
{
    if (args.empty())
        throw BadArgument{"no command"};
    const std::string_view command = args[0];
    auto need = [&](size_t count) {
        if (args.size() < count + 1)
            throw BadArgument{std::string(command) + " needs " + std::to_string(count) + " arguments"};
        return std::vector<std::string_view>(args.begin() + long(count) + 1, args.end());
    };
    if (command.compare("time") == 0) {
        const auto options = need(2);
        CheckOptions(options, {"--ms"});
        const auto seconds = Number<long long>(args[1], "SECONDS");
        const auto ms = Number<int>(args[2], "MS");
        if (ms < 0 || ms > 999)
            throw BadArgument{"MS must be 0 to 999"};
        SYSTEMTIME time;
        LocalSystemTimeFromTime64(seconds, ms, time);
        std::printf("%s\n", FormatSystemTime(time, Flag(options, "--ms")).GetString());
    } else if (command.compare("oledate") == 0) {
        const auto options = need(1);
        CheckOptions(options, {"--ms"});
        SYSTEMTIME time;
        OleDateToSystemTime(Number<double>(args[1], "DATE"), time);
        std::printf("%s\n", FormatSystemTime(time, Flag(options, "--ms")).GetString());
    } else if (command.compare("value") == 0) {
        const auto options = need(2);
        CheckOptions(options, {"--hint", "--r4"});
        const double number = Number<double>(args[1], "NUMBER");
        const int decimals = Number<int>(args[2], "DECIMALS");
        VARIANT value;
        VariantInit(&value);
        if (Flag(options, "--r4")) {
            V_VT(&value) = VT_R4;
            V_R4(&value) = float(number);
        } else {
            V_VT(&value) = VT_R8;
            V_R8(&value) = number;
        }
        std::printf("%s\n", FormatVariantValue(value, decimals, Flag(options, "--hint")).GetString());
    } else if (command.compare("export") == 0) {
        CheckOptions(need(2), {});
        const auto lines = ReadListFile(args[1]);
        const auto windows = StartWindows();
        CListWindow window(lines);
        // OUT refused (no such folder, no right to write) is no bad argument: told as itself.
        try {
            ExportListToFile(window.List(), std::string(args[2]).c_str());
        } catch (CException& e) {
            char message[512] = {};
            e.GetErrorMessage(message, sizeof(message), nullptr);
            std::fprintf(stderr, "qxformat: the export was not written: %s\n", message);
            return kNotWritten;
        }
    } else if (command.compare("clipboard") == 0) {
        CheckOptions(need(1), {});
        const auto lines = ReadListFile(args[1]);
        const auto windows = StartWindows();
        CListWindow window(lines);
        if (!CopyListToClipboard(window.List()))
            throw BadArgument{"the clipboard cannot be had"};
        std::printf("text %s\n", Escaped(ClipboardText(CF_TEXT)).c_str());
        std::printf("csv %s\n",
                    Escaped(ClipboardText(RegisterClipboardFormatA(QX_CSV_CLIPBOARD_FORMAT))).c_str());
    } else {
        throw BadArgument{"unknown command \"" + std::string(command) + "\""};
    }
    return 0;
}

} // namespace

static int ToolMain(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("qxformat (Quorix) %s\n", QX_VERSION);
        return 0;
    }
    if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        Usage(stdout);
        return 0;
    }
    std::vector<std::string_view> args(argv + 1, argv + argc);
    try {
        return Run(args);
    } catch (const BadArgument& bad) {
        std::fprintf(stderr, "qxformat: %s\n", bad.why.c_str());
        Usage();
    } catch (CException& e) {
        // A time outside what the calendar holds is a bad argument too.
        char message[512] = {};
        e.GetErrorMessage(message, sizeof(message), nullptr);
        std::fprintf(stderr, "qxformat: no such time: %s\n", message);
    }
    return kBadArgument;
}

// Output that never reached standard output is a failure of the run.
int main(int argc, char** argv)
{
    return qxtool::OutputStatus("qxformat", ToolMain(argc, argv));
}
