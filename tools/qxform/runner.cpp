/*
 * CRunnerApp may own a CMainWindow whose window procedure answers WM_HYPER_HOSTKIND by writing 0
 * (single) or 1 (multi) into the LONG that lParam points to; -1 leaves the question unanswered.
 * Opening a document is handed entirely to m_onOpen. CSessionModalDlg hands its view to
 * m_onViewMade before the base dialog initialises.
 */
#include "runner.h"
#include "runviewhost.h"

#include "model/services/runview.h"

#include "ui/winuser.h"

namespace qxform {

bool ParseHostKind(const std::string& text, EHostKind& kind)
{
    if (text == "single")
        kind = EHostKind::Single;
    else if (text == "multi")
        kind = EHostKind::Multi;
    else
        return false;
    return true;
}

class CRunnerApp::CMainWindow : public CWnd
{
public:
    explicit CMainWindow(LONG answer) : m_answer(answer) {}

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        // A null lParam or a negative answer leaves the caller's value untouched, but the message
        // is still handled and returns 0.
        if (message == WM_HYPER_HOSTKIND) {
            if (lParam != 0 && m_answer >= 0)
                *reinterpret_cast<LONG*>(lParam) = m_answer;
            return 0;
        }
        return CWnd::WindowProc(message, wParam, lParam);
    }

private:
    LONG m_answer;
};

CRunnerApp::CRunnerApp() : CWinApp("qxform") {}

CRunnerApp::~CRunnerApp()
{
    // The application's pointer is cleared before the window is destroyed and deleted, so it never
    // refers to a deleted window.
    m_pMainWnd = nullptr;
    if (m_main != nullptr && m_main->GetSafeHwnd() != nullptr)
        m_main->DestroyWindow();
    delete m_main;
}

bool CRunnerApp::MakeMainWindow(EHostKind kind, bool always)
{
    if (kind == EHostKind::None && !always)
        return true;
    // None maps to -1, Single to 0 and Multi to 1.
    m_main = new CMainWindow(kind == EHostKind::None ? -1 : kind == EHostKind::Multi ? 1 : 0);
    // On failure, m_main stays allocated with no window. The destructor still deletes it and skips
    // DestroyWindow because GetSafeHwnd is null.
    if (!m_main->CreateEx(0, nullptr, "qxform", WS_OVERLAPPEDWINDOW, CRect(0, 0, 640, 480), nullptr, 0))
        return false;
    m_pMainWnd = m_main;
    return true;
}

CDocument* CRunnerApp::OpenDocumentFile(LPCSTR path)
{
    return m_onOpen && path != nullptr ? m_onOpen(path) : nullptr;
}

CSessionModalDlg::CSessionModalDlg(LPCTSTR formPath, CWnd* parent)
    : CHyperModalDlg(RUNTIME_CLASS(CSessionRunView), formPath, parent)
{
}

BOOL CSessionModalDlg::OnInitDialog()
{
    // The hook runs before the base OnInitDialog, so the view is prepared before the form starts.
    if (auto* view = dynamic_cast<CSessionRunView*>(m_view); view != nullptr && m_onViewMade)
        m_onViewMade(*view);
    return CHyperModalDlg::OnInitDialog();
}

} // namespace qxform
