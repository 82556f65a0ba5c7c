/*
 * Provides the runtime the model calls. Constructing a CHyperRuntime installs this object as the
 * runtime and the window layer's script hook, and destruction undoes each only while it is still
 * in place. Procedure calls run under a wait cursor counted per thread. Formatting and equations
 * pass to the data server's functions.
 */
#include "hyperruntime.h"

#include "scriptwindows.h"
#include "vbscontext.h"

#include "pathutil.h"
#include "resstring.h"

#include "server/eqrun.h"
#include "server/valueformat.h"

#include "base/trace.h"
#include "kernel/namedobject.h"
#include "ui/frame.h"

#include <cstdlib>

namespace {

// Script entries under way on this thread (the UI thread's).
thread_local int t_scriptEntries = 0;

enum : UINT {
    IDS_DEFAULT_FONT = 26645,
    IDS_SECOND_FONT = 26646,
};

} // namespace

// The compile folder is the private runtime folder. The script folder falls back to that same
// folder when the user has no data folder.
CRunSettingsRecord::CRunSettingsRecord() : m_compileFolder(PrivateRuntimeFolder().c_str())
{
    m_scriptFolder = UserDataFolder().c_str();
}

void CRunSettingsRecord::LoadFonts()
{
    CString text;
    // A string that fails to load leaves that font as it was.
    if (LoadResourceString(IDS_DEFAULT_FONT, text))
        m_defaultFont.Parse(text);
    if (LoadResourceString(IDS_SECOND_FONT, text))
        m_secondFont.Parse(text);
}

std::string UserDataFolder()
{
    const CString folder = GetUserDataFolder();
    // No home: a folder no one else can have filled with declarations.
    return folder.IsEmpty() ? PrivateRuntimeFolder() : std::string(folder.GetString());
}

std::string PrivateRuntimeFolder()
{
    return RuntimeDirectory();
}

// The old hook is captured before the body installs the window layer's hook, so the destructor can
// restore it.
CHyperRuntime::CHyperRuntime() : m_previousWindowHook(GetScriptWindowHook())
{
    SetHyperRuntime(this);
    SetScriptWindowHook(&GetWindowLayerScriptHook());
}

CHyperRuntime::~CHyperRuntime()
{
    // A runtime or hook installed later is left in place.
    if (&GetHyperRuntime() == this)
        SetHyperRuntime(nullptr);
    if (GetScriptWindowHook() == &GetWindowLayerScriptHook())
        SetScriptWindowHook(m_previousWindowHook);
}

int CHyperRuntime::VbsInvoke(CVbsContext* context, LPCTSTR procedure, DISPPARAMS* args, VARIANT* result)
{
    // An unnamed procedure gives 0 even when there is no context.
    if (procedure == nullptr || procedure[0] == '\0')
        return 0;
    if (context == nullptr)
        return 1;
    CScriptWaitCursor busy;
    return ::VbsInvoke(context, procedure, args, result);
}

CScriptWaitCursor::CScriptWaitCursor()
{
    // Only the outermost entry shows the cursor, on the count's step from 0 to 1, and only its
    // exit restores it, on the step from 1 to 0.
    if (t_scriptEntries++ == 0)
        AfxDoWaitCursor(1);
}

CScriptWaitCursor::~CScriptWaitCursor()
{
    if (--t_scriptEntries == 0)
        AfxDoWaitCursor(-1);
}

// Script results take the data server's rules: a form's format text never acts as a directive.
void CHyperRuntime::FormatLongValue(LONG value, LPCTSTR format, CString& text)
{
    ::FormatLongValue(value, format, text);
}

void CHyperRuntime::FormatDoubleValue(double value, LPCTSTR format, CString& text)
{
    ::FormatDoubleValue(value, format, text);
}

CString CHyperRuntime::MakeEquationText(LPCTSTR text)
{
    return ::MakeEquationText(text);
}

CRunSettingsRecord& GetRunSettingsRecord()
{
    if (auto* runtime = dynamic_cast<CHyperRuntime*>(&GetHyperRuntime()))
        return runtime->GetRunSettingsRecord();
    static CRunSettingsRecord record;
    return record;
}
