// What the form model calls of the form runtime that is not an object: the script host,
// the formatting of script results, equations and the process-wide run settings. The runtime
// installs its implementation once at start (SetHyperRuntime); until then a built-in one fails
// every script call, formats plainly and gives equation texts back trimmed.
#ifndef QX_MODEL_SERVICES_RUNTIME_H
#define QX_MODEL_SERVICES_RUNTIME_H

#include "archive/cstring.h"
#include "com/dispatch.h"

#include <vector>

class CVbsContext;
class IHyperRunView;

// The fields of the runtime's settings record that form objects read.
struct RunSettings
{
    // Picture files named in a form are looked for here first; no final separator.
    CString m_formsFolder = ".";
    // Radio and check objects paint with their stored colours, push buttons without a focus mark.
    BOOL m_plainColours = FALSE;
    // Folder of "DECLARE.BAS", no final separator; forms of the data server's side make it the
    // user's data folder when read.
    CString m_scriptFolder = ".";
    // Live run views; views without a window or in edit mode are skipped by their walkers.
    std::vector<IHyperRunView*> m_liveRunViews;
    // How long one entry into a form's scripts (an event, a PumpData or formula script,
    // Initialize, Terminate, the global code) may run, in milliseconds; 0: no limit. A form comes
    // from a unit: a script that never returns must not freeze the viewer.
    ULONG m_scriptTimeLimitMs = 5000;
    // Entries into a form's scripts that show boxes, at most so many within so long a time on
    // the wall clock (the boxes' waits included): a form must not keep its operator answering.
    ULONG m_boxWallEntries = 30;
    ULONG m_boxWallWindowMs = 600000;
};

class IHyperRuntime
{
public:
    virtual ~IHyperRuntime() = default;

    // Runs a procedure of the script context; 0 on success, non-zero on a script error.
    virtual int VbsInvoke(CVbsContext* context, LPCTSTR procedure, DISPPARAMS* args, VARIANT* result) = 0;
    // Script results through a format text.
    virtual void FormatLongValue(LONG value, LPCTSTR format, CString& text) = 0;
    virtual void FormatDoubleValue(double value, LPCTSTR format, CString& text) = 0;
    // Never none.
    virtual RunSettings& GetRunSettings() = 0;
    // The text of an equation made from the text (CEqRun parses it at once and gives its text
    // back), as a graph's limit is stored after zooming. Until the runtime has its equations:
    // the text without blanks, tabs and line ends around it; none gives the empty text.
    virtual CString MakeEquationText(LPCTSTR text);
};

// The installed runtime, or the built-in one. Installing none goes back to the built-in one.
IHyperRuntime& GetHyperRuntime();
void SetHyperRuntime(IHyperRuntime* runtime);

#endif
