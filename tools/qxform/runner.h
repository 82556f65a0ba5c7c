// What a session on the run view has around its form: the runner's application, which opens the
// form documents that navigation asks for, its main window, which answers the host question
// (single or multiple windows), and the modal dialog of `qxform modal`.
#ifndef QX_TOOLS_QXFORM_RUNNER_H
#define QX_TOOLS_QXFORM_RUNNER_H

#include "modaldlg.h"

#include "ui/winthread.h"
#include "ui/wnd.h"

#include <functional>
#include <string>

namespace qxform {

class CSessionRunView;

// The hosts a session may play: none (no main window), or a main window answering the host
// question with 0 (single) or 1 (multi).
enum class EHostKind { None, Single, Multi };

// Reads "single" or "multi".
bool ParseHostKind(const std::string& text, EHostKind& kind);

class CRunnerApp : public CWinApp
{
public:
    CRunnerApp();
    ~CRunnerApp() override;

    // The document the session opened for the path, or none.
    CDocument* OpenDocumentFile(LPCSTR path) override;

    // Makes the main window for the host kind; with EHostKind::None only when `always`, and
    // then it leaves the host question unanswered.
    bool MakeMainWindow(EHostKind kind, bool always);

    std::function<CDocument*(const std::string& path)> m_onOpen;

private:
    class CMainWindow;
    CMainWindow* m_main = nullptr;
};

// The modal dialog of a session: its view is readied (server, hooks) before the form starts.
class CSessionModalDlg : public CHyperModalDlg
{
public:
    CSessionModalDlg(LPCTSTR formPath, CWnd* parent);
    BOOL OnInitDialog() override;

    std::function<void(CSessionRunView& view)> m_onViewMade;
};

} // namespace qxform

#endif
