// The library's start: its language bundle beside it, found by its own file name, and the
// user's "DataStreamPeriodDelta".
#include "vistrelmodule.h"

#include "datastream.h"

#include "bundleresources.h"
#include "language.h"
#include "registry.h"
#include "resstring.h"

#include "base/trace.h"

#include <mutex>

namespace {

// The texts the chart cannot do without, should its bundle be missing.
const SResourceString kBuiltinStrings[] = {
    {8002, "Show milliseconds"},
    {8006, "Legend"},
    {8007, "Serie"},
    {8008, "Description"},
    {8009, "C 1 Value"},
    {8010, "C2 Value"},
    {8011, "Min."},
    {8012, "Max."},
    {8013, "Dif."},
    {8021, "( No Tracking  )"},
    {8022, "   ( No Series )"},
};

std::once_flag g_started;

void Start()
{
    std::call_once(g_started, [] {
        SetBuiltinResourceStrings(kBuiltinStrings, sizeof kBuiltinStrings / sizeof kBuiltinStrings[0]);
        LoadLanguageDll(-1);
        SetDataStreamPeriodDelta(ReadDataStreamPeriodDelta());
    });
}

} // namespace

void InitVistrelDLL()
{
    Start();
}

HINSTANCE GetVistrelResources()
{
    Start();
    return GetModuleResources();
}

CString MakeVistrelString(UINT id)
{
    Start();
    return MakeResourceString(id);
}

float ReadDataStreamPeriodDelta()
{
    CRegistry registry;
    DWORD value = 0;
    if (!registry.Open("Software\\Brannoc\\Vistrel") || !registry.QueryDWord("DataStreamPeriodDelta", value))
        return 0.25f;
    if (value < 10 || value > 100) {
        Trace("chart", "Software\\Brannoc\\Vistrel\\DataStreamPeriodDelta underflow, using default\n");
        return 0.25f;
    }
    return float(value) / 100.0f;
}
