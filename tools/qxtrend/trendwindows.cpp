// qxtrend's window commands:
//   legend open|close
//   dataview export|copy [FILE]
//   picture save|copy bmp|wmf|emf|jpeg [FILE]
// A dialog the command opens is answered here: the data view's or picture export's button is
// clicked (the format's radio checked first), a file dialog gets FILE (cancelled without one),
// a message box is printed and closed. Anything else goes to the hook that was there before.
#include "trendwindows.h"

#include "chartdataviewdlg.h"
#include "charter.h"
#include "chartexportdlg.h"
#include "chartlegend.h"

#include "ui/clipboard.h"
#include "ui/filedialog.h"
#include "ui/modal.h"

#include "archive/exceptions.h"

#include <cstdio>
#include <cstring>
#include <fstream>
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

private:
    INT_PTR Answer(const SModalLoop& loop)
    {
        if (loop.kind == EModalKind::MessageBox) {
            m_out << "msgbox \"" << loop.text << "\"\n";
            return IDOK;
        }
        if (loop.kind == EModalKind::Dialog && loop.window) {
            if (HWND name = ::GetDlgItem(loop.window, kFileDialogName)) {
                if (m_file.empty())
                    return IDCANCEL;
                ::SetWindowTextA(name, m_file.c_str());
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
    ModalLoopHook m_previous;
};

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
        std::ofstream stream(file, std::ios::binary | std::ios::trunc);
        stream << text;
        if (!stream) {
            error = file + ": cannot be written";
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
    if (c.name == "dataview")
        return n >= 1 && n <= 2 ? choose(0, {"export", "copy"}) : fail("takes 1 to 2 arguments");
    if (c.name == "picture")
        return n >= 2 && n <= 3 ? choose(0, {"save", "copy"}) && choose(1, {"bmp", "wmf", "emf", "jpeg"})
                                : fail("takes 2 to 3 arguments");
    return fail("unknown command");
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
    }
    PumpWindows();
    return copy ? ReportClipboard(out, data ? file : std::string(), error) : true;
}

} // namespace qxtrend
