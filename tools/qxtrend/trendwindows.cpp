// qxtrend's window commands:
//   legend open|close
//   dataview export|copy [FILE]
//   picture save|copy bmp|wmf|emf|jpeg [FILE]
// A dialog the command opens is answered here: the data view's or picture export's button is
// clicked (the format's radio checked first), a file dialog gets FILE (cancelled without one),
// a message box is printed and closed; the question whether to replace FILE is answered yes.
// Anything else goes to the hook that was there before. A FILE the save did not write is the
// command's failure, with the reason.
#include "trendwindows.h"

#include "chartdataviewdlg.h"
#include "charter.h"
#include "chartexportdlg.h"
#include "chartlegend.h"

#include "ui/clipboard.h"
#include "ui/filedialog.h"
#include "ui/modal.h"

#include "archive/exceptions.h"
#include "archive/mirrorfile.h"
#include "base/lasterror.h"
#include "base/sysmessage.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace qxtrend {

namespace {

void PumpWindows()
{
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageA(&msg);
}

std::string WindowText(HWND window)
{
    char text[512] = {};
    ::GetWindowTextA(window, text, int(sizeof text));
    return text;
}

// The system's text for an errno, as the tool's other writes word theirs.
std::string SystemText(int error)
{
    const char* text = SystemMessageText(Win32FromErrno(error));
    return text ? text : std::strerror(error);
}

// Answers the dialogs of one command while it lives.
class CAnswers
{
public:
    CAnswers(UINT button, int format, const std::string& file, std::ostream& out)
        : m_button(button), m_format(format), m_file(file), m_out(out)
    {
        m_previous = SetModalLoopHook([this](const SModalLoop& loop) { return Answer(loop); });
    }
    ~CAnswers() { SetModalLoopHook(m_previous); }
    CAnswers(const CAnswers&) = delete;
    CAnswers& operator=(const CAnswers&) = delete;

    // Whether the file dialog was given FILE.
    bool FileGiven() const { return m_fileGiven; }
    // Whether a box after it said that the file was not taken or not written.
    bool Refused() const { return m_refused; }
    // The refusing box's text, its lines joined, and the last error it came with (0 for none).
    const std::string& RefusalText() const { return m_refusalText; }
    DWORD RefusalError() const { return m_refusalError; }

private:
    INT_PTR Answer(const SModalLoop& loop)
    {
        if (loop.kind == EModalKind::MessageBox) {
            const DWORD error = ::GetLastError();
            m_out << "msgbox \"" << loop.text << "\"\n";
            if (!m_fileGiven)
                return IDOK;
            // The script named the file, so a run again replaces what the last one wrote, as the
            // tool's picture and copied text are replaced.
            if ((loop.type & MB_TYPEMASK) == MB_YESNO)
                return IDYES;
            if (!m_refused) {
                m_refused = true;
                m_refusalError = error;
                for (char c : loop.text)
                    m_refusalText += c == '\n' ? ' ' : c;
            }
            return IDOK;
        }
        if (loop.kind == EModalKind::Dialog && loop.window) {
            if (HWND name = ::GetDlgItem(loop.window, kFileDialogName)) {
                if (m_file.empty())
                    return IDCANCEL;
                ::SetWindowTextA(name, m_file.c_str());
                m_fileGiven = true;
                // What a failed write leaves is told from here on, not what a look-up left before.
                ::SetLastError(ERROR_SUCCESS);
                return IDOK;
            }
            const bool dataView = ::GetDlgItem(loop.window, IDC_DATA_VIEW_SERIES) != nullptr;
            const bool picture = ::GetDlgItem(loop.window, IDC_EXPORT_JPEG) != nullptr;
            if ((dataView || picture) && !m_clicked) {
                m_clicked = true;
                if (picture)
                    ::CheckRadioButton(loop.window, IDC_EXPORT_BMP, IDC_EXPORT_JPEG,
                                       int(IDC_EXPORT_BMP) + m_format);
                ::SendMessageA(loop.window, WM_COMMAND, MAKEWPARAM(m_button, BN_CLICKED), 0);
                return IDCANCEL;
            }
        }
        return m_previous ? m_previous(loop) : IDCANCEL;
    }

    UINT m_button;
    int m_format;
    std::string m_file;
    std::ostream& m_out;
    bool m_clicked = false;
    bool m_fileGiven = false;
    bool m_refused = false;
    std::string m_refusalText;
    DWORD m_refusalError = 0;
    ModalLoopHook m_previous;
};

// Why FILE was not written when the save refused it: a folder that is not there, a folder as the
// file, else the system's reason for the failed write, else what the box said.
std::string WhyNotWritten(const std::string& file, const CAnswers& answers)
{
    const size_t slash = file.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : file.substr(0, slash);
    struct stat status{};
    if (::stat(folder.c_str(), &status) != 0)
        return SystemText(errno);
    if (!S_ISDIR(status.st_mode))
        return SystemText(ENOTDIR);
    if (::stat(file.c_str(), &status) == 0 && S_ISDIR(status.st_mode))
        return SystemText(EISDIR);
    if (answers.RefusalError() != 0)
        if (const char* text = SystemMessageText(answers.RefusalError()))
            return text;
    return answers.RefusalText();
}

bool IsFolder(const std::string& path)
{
    struct stat status{};
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// The file dialog adds its default extension to a name that has none: the file the script named
// would not be the one written.
bool HasExtension(const std::string& file)
{
    const size_t slash = file.rfind('/');
    return file.find('.', slash == std::string::npos ? 0 : slash + 1) != std::string::npos;
}

// The clipboard's forms after a copy, and its plain text into `file` when one is named.
bool ReportClipboard(std::ostream& out, const std::string& file, std::string& error)
{
    if (!::OpenClipboard(nullptr)) {
        error = "the clipboard cannot be opened";
        return false;
    }
    struct SForm
    {
        UINT format;
        const char* name;
    };
    const SForm forms[] = {{CF_TEXT, "text"},        {RegisterClipboardFormatA("Csv"), "csv"},
                           {CF_BITMAP, "bitmap"},    {CF_DIB, "dib"},
                           {CF_METAFILEPICT, "wmf"}, {CF_ENHMETAFILE, "emf"}};
    out << "clipboard";
    for (const SForm& form : forms) {
        if (::IsClipboardFormatAvailable(form.format))
            out << " " << form.name;
    }
    out << "\n";
    bool ok = true;
    if (!file.empty()) {
        std::string text;
        if (HANDLE data = ::GetClipboardData(CF_TEXT)) {
            if (const auto* bytes = static_cast<const char*>(::GlobalLock(HGLOBAL(data)))) {
                text.assign(bytes, strnlen(bytes, ::GlobalSize(HGLOBAL(data))));
                ::GlobalUnlock(HGLOBAL(data));
            }
        }
        try {
            WriteWholeFile(file.c_str(), text.data(), text.size());
        } catch (CFileException& e) {
            const char* reason = e.m_lOsError > 0 ? SystemMessageText(DWORD(e.m_lOsError)) : nullptr;
            error = "cannot write " + file + ": " + (reason ? reason : std::string(e.GetErrorText()));
            ok = false;
        }
    }
    ::CloseClipboard();
    return ok;
}

void ReportLegend(CCharter& chart, std::ostream& out)
{
    CExpFrame* frame = chart.GetLegendFrame();
    if (!frame) {
        out << "legend closed\n";
        return;
    }
    out << "legend \"" << WindowText(frame->m_hWnd) << "\"";
    CListCtrl& list = frame->GetDialog().GetList();
    char title[64];
    for (int c = 0;; ++c) {
        LVCOLUMNA column{};
        column.mask = LVCF_TEXT;
        column.pszText = title;
        column.cchTextMax = int(sizeof title);
        if (!list.GetColumn(c, &column))
            break;
        out << " \"" << title << "\"";
    }
    out << "\n";
}

} // namespace

bool IsWindowCommand(const std::string& name)
{
    return name == "legend" || name == "dataview" || name == "picture";
}

bool CheckWindowCommand(qxchart::Command& c, std::string& error)
{
    auto fail = [&](const std::string& message) {
        error = c.name + ": " + message;
        return false;
    };
    auto choose = [&](size_t at, const std::vector<std::string>& choices) {
        for (size_t i = 0; i < choices.size(); ++i) {
            if (c.words[at] == choices[i]) {
                c.numbers.push_back(double(i));
                return true;
            }
        }
        std::string list;
        for (const std::string& choice : choices)
            list += (list.empty() ? "" : "|") + choice;
        return fail("expected " + list + ", not \"" + c.words[at] + "\"");
    };
    const size_t n = c.words.size();
    if (c.name == "legend")
        return n == 1 ? choose(0, {"open", "close"}) : fail("takes 1 argument");
    const bool data = c.name == "dataview";
    if (data && !(n >= 1 && n <= 2 && choose(0, {"export", "copy"})))
        return n >= 1 && n <= 2 ? false : fail("takes 1 to 2 arguments");
    if (c.name == "picture" &&
        !(n >= 2 && n <= 3 && choose(0, {"save", "copy"}) && choose(1, {"bmp", "wmf", "emf", "jpeg"})))
        return n >= 2 && n <= 3 ? false : fail("takes 2 to 3 arguments");
    if (!data && c.name != "picture")
        return fail("unknown command");
    const bool saved = c.numbers[0] == 0 && n == (data ? 2u : 3u);
    if (saved && !HasExtension(c.words.back()))
        return fail(c.words.back() + " needs an extension: the file dialog adds ." + (data ? "txt" : "bmp") +
                    " to a name without one");
    return true;
}

bool RunWindowCommand(CCharter& chart, const qxchart::Command& c, std::ostream& out, std::string& error)
{
    if (!chart.m_hWnd) {
        error = c.name + ": no chart yet";
        return false;
    }
    const bool first = c.numbers[0] == 0;
    if (c.name == "legend") {
        if (first)
            chart.Legend(1);
        else if (chart.IsLegendOpen())
            chart.Legend(0);
        PumpWindows();
        ReportLegend(chart, out);
        return true;
    }
    const bool data = c.name == "dataview";
    const std::string file = c.words.size() == (data ? 2u : 3u) ? c.words.back() : std::string();
    const bool copy = !first;
    {
        const UINT button = data ? UINT(copy ? IDC_DATA_VIEW_COPY : IDC_DATA_VIEW_EXPORT)
                                 : UINT(copy ? IDC_EXPORT_COPY : IDC_EXPORT_SAVE);
        CAnswers answers(button, data ? 0 : int(c.numbers[1]), copy ? std::string() : file, out);
        try {
            if (data)
                chart.DataView();
            else
                chart.Copy();
        } catch (CException& e) {
            error = c.name + ": the chart could not be exported";
            e.Delete();
            return false;
        }
        if (!copy && !file.empty()) {
            // A folder given as the file is refused by the dialog without a box.
            if (!answers.FileGiven()) {
                error = c.name + ": cannot write " + file + ": no file dialog opened";
                return false;
            }
            if (answers.Refused() || IsFolder(file)) {
                error = c.name + ": cannot write " + file + ": " + WhyNotWritten(file, answers);
                return false;
            }
        }
    }
    PumpWindows();
    if (copy && !ReportClipboard(out, data ? file : std::string(), error)) {
        error = c.name + ": " + error;
        return false;
    }
    return true;
}

} // namespace qxtrend
