// qxform session: a form run on the form stage, line by line from a session file, printing what
// the form does (values written, groups stored, scripts run, forms opened) and the answers to
// the session's queries. The command language and its output are in
// docs/viewer-objects.md ("Stage and tools").
#ifndef QX_TOOLS_QXFORM_SESSION_H
#define QX_TOOLS_QXFORM_SESSION_H

#include "runner.h"
#include "runtimestage.h"
#include "runviewhost.h"

#include "model/standin/stage.h"

#include "base/trace.h"
#include "ui/help.h"
#include "ui/modal.h"

#include <cstdio>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qxform {

struct Options
{
    int zoom = 100;
    std::string formsFolder; // empty: the form's folder
    std::string form;
    std::string session;
    // Scripts run in the engine over the data server, and the form on the run view
    // (runviewhost.h), not on the stage with stand-ins.
    bool engine = false;
    // With the engine, the form runs on the run view; the program tool keeps the stage, whose
    // program it prints without starting a view.
    bool runView = true;
    // How long one entry into the form's scripts may run (0: no limit).
    ULONG timeLimitMs = 5000;
    // The view's client size; 0: the page's.
    int width = 0;
    int height = 0;
    // The main window's answer to the host question (--host).
    EHostKind host = EHostKind::None;
    // qxform modal: the form runs in the modal dialog over the runner's main window.
    bool modal = false;
};

// Largest side of a picture that render writes.
constexpr int kMaxSide = 4096;
// Zooms a session may run at, in percent.
constexpr int kMinZoom = 10;
constexpr int kMaxZoom = 800;
// The longest wait line and the longest time limit of a script entry.
constexpr long long kMaxWaitMs = 60000;
constexpr long long kMaxTimeLimitMs = 3600000;

// Reads "session|modal [--zoom PCT] [--forms DIR] [--engine] [--time-limit MS] [--size WxH]
// [--host single|multi] FORM SESSION"; false with the reason otherwise.
bool ParseArguments(const std::vector<std::string>& args, Options& options, std::string& error);

// A bad session line: its number and what is wrong.
struct SBadLine
{
    int line;
    std::string what;
};

class CSession
{
public:
    // Prints to out. The stage gets a view window: a Qt application must exist.
    explicit CSession(FILE* out);
    ~CSession();

    // Loads the form; false with the reason.
    bool Load(const Options& options, std::string& error);
    // Runs the lines in order; throws SBadLine at the first bad one (what it printed before
    // stays printed). In a modal session the lines after start run while the dialog shows.
    void Run(const std::vector<std::string>& lines);
    // The number of the line that runs or ran last.
    int GetLineNumber() const { return int(m_nextLine); }
    // One line (numbered from 1).
    void RunLine(const std::string& line, int number);
    CFormStage& GetStage() { return m_stage; }
    // The runtime's server and program with --engine; none without.
    CRuntimeStage* GetRuntimeStage() { return m_runtime.get(); }
    // The form's view: the run view with --engine, else the stage's.
    IHyperRunView& View();
    // The script errors the form's scripts met (each told on stdout and stderr).
    int GetScriptErrors() const { return m_scriptErrors; }

    // Output of the window layer while the session runs: help asked, beeps, message boxes.
    void OnHelp(UINT command, ULONG_PTR data);
    void OnBeep();
    // Prints the box's text and answers it with its default button.
    INT_PTR OnModalLoop(const SModalLoop& loop);

private:
    // The lines that act on the run view's window as a user (sessioninput.cpp): false when the
    // line is none of them, or a click that a control window takes.
    bool RunViewInputLine(const std::vector<std::string>& words, int number,
                          const std::function<std::string(size_t)>& textAfter);
    // A put that a when line ties to a procedure.
    struct SWhen
    {
        std::string procedure;
        std::string object;
        CHyperBaseOb* target;
        std::string member;
        std::string value;
    };

    void Print(const std::string& line);
    // A script's error: its line, and the run's reason on standard error.
    void TellScriptError(const CScriptErrorReport& report);
    bool LoadRunView(const Options& options, std::string& error);
    // The session's ears on a run view: starts, errors, names used twice, the form's end.
    void WireView(CSessionRunView& view);
    // A form document the application opens for navigation: a new host, which the session's
    // lines then address; none when it cannot be read.
    CDocument* OpenForm(const std::string& path);
    // start of qxform modal: the dialog over the main window, the remaining lines run while it
    // shows; prints its result.
    void RunModal();
    // The first object of the name in list order, else the page or the frame of that name.
    CHyperBaseOb* FindPart(const CString& name);
    // What the stand-in's log tells of the form: scripts run, groups stored, forms opened.
    void OnLogLine(const std::string& line);
    // A property put by name, as a script does it; a failure is printed.
    void Put(const std::string& name, CHyperBaseOb* target, const std::string& member,
             const std::string& value);
    void OnInvoke(const std::string& procedure);
    // The control windows of an object (ids of the view's control-id map), in the order of
    // their ids.
    std::vector<HWND> WindowsOf(CHyperOb* object);

    FILE* m_out;
    CFormStage m_stage;
    bool m_started = false;
    // While the session itself sets a value, it is no object's write.
    bool m_sessionSets = false;
    std::vector<SWhen> m_whens;
    HelpHandler m_previousHelp;
    ModalLoopHook m_previousModalHook;
    MessageBeepHandler m_previousBeep = nullptr;
    std::unique_ptr<CRuntimeStage> m_runtime;
    // With --engine: the form's document and run view (they go before the server).
    std::unique_ptr<CRunViewHost> m_host;
    // Forms opened before the current host, kept until the session ends (a form's own click
    // may have opened the next one).
    std::vector<std::unique_ptr<CRunViewHost>> m_earlierHosts;
    std::unique_ptr<CRunnerApp> m_app;
    Options m_options;
    int m_scriptErrors = 0;
    CSessionModalDlg* m_modalDialog = nullptr;
    const std::vector<std::string>* m_lines = nullptr;
    size_t m_nextLine = 0;
    // What went wrong in the lines that ran while the modal dialog showed.
    std::exception_ptr m_modalError;
};

} // namespace qxform

#endif
