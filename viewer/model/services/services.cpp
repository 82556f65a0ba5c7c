/*
 * Supplies the built-in runtime that answers until the form runtime installs its own, the
 * process-wide pointer that chooses between them, and the freeing of event argument blocks.
 * GetHyperRuntime reads the pointer atomically on each call, so an install or a reset to none
 * takes effect for the next caller.
 */
#include "model/services/runtime.h"
#include "model/services/runview.h"

#include <atomic>

namespace {

// Stands in until the form runtime installs itself: no script host, plain formatting.
class CBuiltinRuntime : public IHyperRuntime
{
public:
    // Returning 1 reports every script call as a script error.
    int VbsInvoke(CVbsContext*, LPCTSTR, DISPPARAMS*, VARIANT*) override { return 1; }
    void FormatLongValue(LONG value, LPCTSTR, CString& text) override { text.Format("%d", int(value)); }
    void FormatDoubleValue(double value, LPCTSTR, CString& text) override { text.Format("%g", value); }
    RunSettings& GetRunSettings() override { return m_settings; }

private:
    RunSettings m_settings;
};

CBuiltinRuntime g_builtinRuntime;
// Null here means the built-in runtime answers.
std::atomic<IHyperRuntime*> g_runtime{nullptr};

} // namespace

CString IHyperRuntime::MakeEquationText(LPCTSTR text)
{
    CString trimmed(text ? text : "");
    trimmed.Trim(" \t\r\n");
    return trimmed;
}

IHyperRuntime& GetHyperRuntime()
{
    IHyperRuntime* runtime = g_runtime.load();
    return runtime ? *runtime : g_builtinRuntime;
}

void SetHyperRuntime(IHyperRuntime* runtime)
{
    g_runtime.store(runtime);
}

// Each argument is cleared before the arrays are deleted, so a BSTR or dispatch value they hold is
// released; a null block is ignored.
void FreeEventArgs(DISPPARAMS* args)
{
    if (args == nullptr)
        return;
    for (UINT i = 0; i < args->cArgs; ++i)
        VariantClear(&args->rgvarg[i]);
    delete[] args->rgvarg;
    delete[] args->rgdispidNamedArgs;
    delete args;
}
