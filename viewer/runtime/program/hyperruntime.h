// The form runtime's services to the model (IHyperRuntime): calls of generated procedures,
// the formatting of script results, equations, and the process's run settings record.
#ifndef QX_VIEWER_PROGRAM_HYPERRUNTIME_H
#define QX_VIEWER_PROGRAM_HYPERRUNTIME_H

#include "model/extlf.h"
#include "model/services/runtime.h"

#include <string>

class IScriptWindowHook;

// The run settings record: one per process, shared by every run view. Folders start as "."
// except the script folder, which is the user's data folder; the compile file goes to a folder
// of the user's own.
struct CRunSettingsRecord : public RunSettings
{
    CRunSettingsRecord();

    // Folder of the data server's file names that begin with "&".
    CString m_settingsFolder = ".";
    // Default fonts of form objects, from strings 26645 and 26646.
    CExtLF m_defaultFont;
    CExtLF m_secondFont;
    CString m_pictureFolder = ".";
    CString m_strings[2] = {".", "."};
    // m_plainColours (RunSettings) is the control-style switch.
    // When set, object colours apply to control windows.
    BOOL m_controlColours = TRUE;
    // When set, the program leaves the data server's variables undeclared.
    BOOL m_scriptSwitchA = FALSE;
    // When set, a copy of each generated program is written to COMPILE.BAS in m_compileFolder.
    BOOL m_compile = FALSE;
    // m_scriptFolder (RunSettings) is the folder of "DECLARE.BAS".
    // Where COMPILE.BAS goes: a folder only the user can enter (empty: none can be made).
    CString m_compileFolder;
    LONG m_sixWords[6] = {1, 20, 1, 0, 1, 1};
    // When set, StartRun creates hosted controls after the other objects, in list order.
    BOOL m_creationOrder = FALSE;
    LONG m_twoWords[2] = {0, 0};
    CString m_string = ".";
    LONG m_words[8] = {-1, 1, 0, 0, 1, 40, 40, 0};
    POINT m_windowPosition = {-1, -1};
    LONG m_threeWords[3] = {0, 1, 1};
    LONG m_fourWords[4] = {1, 0, 0, 30};

    // Fills the fonts from the language bundle (a view does it when made).
    void LoadFonts();
};

// The user's data folder (GetUserDataFolder of pathutil.h; not created), else a private one.
std::string UserDataFolder();
// A folder of the user's own for files the runtime writes (mode 0700, created); empty when none
// can be made safe.
std::string PrivateRuntimeFolder();

class CHyperRuntime : public IHyperRuntime
{
public:
    // Installs itself as the model's runtime, and the window layer as the script host's windows,
    // while it lives.
    CHyperRuntime();
    ~CHyperRuntime() override;
    CHyperRuntime(const CHyperRuntime&) = delete;
    CHyperRuntime& operator=(const CHyperRuntime&) = delete;

    // Calls the procedure in the context, under the wait cursor. A procedure without a name
    // belongs to a script that was never bound (its object has no name): nothing runs, 0. 1
    // without a context, for a missing procedure or a script error.
    int VbsInvoke(CVbsContext* context, LPCTSTR procedure, DISPPARAMS* args, VARIANT* result) override;
    void FormatLongValue(LONG value, LPCTSTR format, CString& text) override;
    void FormatDoubleValue(double value, LPCTSTR format, CString& text) override;
    // The equation's own text (the data server's equations keep it as given).
    CString MakeEquationText(LPCTSTR text) override;
    RunSettings& GetRunSettings() override { return m_settings; }
    CRunSettingsRecord& GetRunSettingsRecord() { return m_settings; }

private:
    CRunSettingsRecord m_settings;
    IScriptWindowHook* m_previousWindowHook;
};

// The installed runtime's record; a record of the process when the runtime is not this one.
CRunSettingsRecord& GetRunSettingsRecord();

// The wait cursor while a form's script runs (the window takes no input meanwhile): shown by the
// outermost one on the thread, so that entries nested in it change nothing.
class CScriptWaitCursor
{
public:
    CScriptWaitCursor();
    ~CScriptWaitCursor();
    CScriptWaitCursor(const CScriptWaitCursor&) = delete;
    CScriptWaitCursor& operator=(const CScriptWaitCursor&) = delete;
};

#endif
