// The script engine against Lua 5.4 on the same two programs: a loop-heavy one (a counted
// loop of arithmetic, Mod and a comparison) and a call-heavy one (the recursive Fibonacci
// function). Each program is called the way the viewer calls event procedures (through the
// engine's dispatch interface), and the same program runs in Lua in the same process, turn
// about with ours, so that both meet the same load of the machine; times are the thread's
// processor time. The program prints each time of ours as a ratio to Lua's. Ratios are printed, never
// asserted; the target is 2 or less.
#include "script/scriptsite.h"

#include <benchmark/benchmark.h>
#include <lua.hpp>

#include <cstdio>
#include <ctime>
#include <map>
#include <string>

namespace {

constexpr int kLoopCount = 20000;
constexpr int kFibArgument = 16;

const char16_t kScript[] = uR"(Function Loops(n)
  Dim i, s
  s = 0
  For i = 1 To n
    s = s + (i Mod 7) * 2
    If s > 1000000 Then s = s - 1000000
  Next
  Loops = s
End Function

Function Fib(n)
  If n < 2 Then
    Fib = n
  Else
    Fib = Fib(n - 1) + Fib(n - 2)
  End If
End Function
)";

const char kLua[] = R"(function loops(n)
  local s = 0
  for i = 1, n do
    s = s + (i % 7) * 2
    if s > 1000000 then s = s - 1000000 end
  end
  return s
end

function fib(n)
  if n < 2 then
    return n
  else
    return fib(n - 1) + fib(n - 2)
  end
end
)";

// A site that answers nothing: the programs use no named item.
class CQuietSite : public CScriptSiteBase<>
{
public:
    HRESULT GetItemInfo(LPCOLESTR, DWORD, IUnknown**, ITypeInfo**) override { return E_FAIL; }
    HRESULT OnScriptError(IActiveScriptError* error) override
    {
        EXCEPINFO info{};
        error->GetExceptionInfo(&info);
        fprintf(stderr, "script error: %s\n", Utf8FromBstr(info.bstrDescription).c_str());
        ClearExcepInfo(&info);
        return S_OK;
    }
};

class CEngine
{
public:
    CEngine()
    {
        ScriptEngineCreate(CLSID_VBScript, IID_IActiveScript, reinterpret_cast<void**>(&m_script));
        m_script->QueryInterface(IID_IActiveScriptParse, reinterpret_cast<void**>(&m_parse));
        CreateComObject<CQuietSite>(IID_IActiveScriptSite, reinterpret_cast<void**>(&m_site));
        m_parse->InitNew();
        m_script->SetScriptSite(m_site);
        m_parse->ParseScriptText(kScript, nullptr, nullptr, nullptr, 0, 0, 0, nullptr, nullptr);
        m_script->SetScriptState(SCRIPTSTATE_CONNECTED);
        m_script->GetScriptDispatch(nullptr, &m_global);
    }
    ~CEngine()
    {
        m_global->Release();
        m_script->Close();
        m_parse->Release();
        m_script->Release();
        m_site->Release();
    }
    CEngine(const CEngine&) = delete;
    CEngine& operator=(const CEngine&) = delete;

    double Call(const char16_t* name, LONG argument)
    {
        LPOLESTR names[1] = {const_cast<LPOLESTR>(name)};
        DISPID id;
        m_global->GetIDsOfNames(IID_NULL, names, 1, 0, &id);
        VARIANT arg;
        VariantInit(&arg);
        arg.vt = VT_I4;
        arg.lVal = argument;
        DISPPARAMS params = {&arg, nullptr, 1, 0};
        VARIANT result;
        VariantInit(&result);
        m_global->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr, nullptr);
        VARIANT number;
        VariantInit(&number);
        VariantChangeType(&number, &result, 0, VT_R8);
        VariantClear(&result);
        return number.dblVal;
    }

private:
    IActiveScript* m_script = nullptr;
    IActiveScriptParse* m_parse = nullptr;
    CQuietSite* m_site = nullptr;
    IDispatch* m_global = nullptr;
};

class CLua
{
public:
    CLua() : m_state(luaL_newstate())
    {
        luaL_openlibs(m_state);
        luaL_dostring(m_state, kLua);
    }
    ~CLua() { lua_close(m_state); }
    CLua(const CLua&) = delete;
    CLua& operator=(const CLua&) = delete;

    double Call(const char* name, lua_Integer argument)
    {
        lua_getglobal(m_state, name);
        lua_pushinteger(m_state, argument);
        lua_call(m_state, 1, 1);
        const double r = lua_tonumber(m_state, -1);
        lua_pop(m_state, 1);
        return r;
    }

private:
    lua_State* m_state;
};

// The seconds each side spent over the measured runs of a benchmark (its last run is its
// longest; the earlier ones only size it).
struct CTally
{
    int64_t calls = 0;
    double ours = 0;
    double lua = 0;
};
std::map<std::string, CTally> g_tallies;

// The thread's own processor time: on a loaded machine the time a thread waits for a processor
// would fall on whichever side happened to wait.
double ThreadSeconds()
{
    struct timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

template <class Fn> double Seconds(Fn&& fn)
{
    const double start = ThreadSeconds();
    fn();
    return ThreadSeconds() - start;
}

void Paired(benchmark::State& state, const char* name, const char16_t* vbsName, const char* luaName, int argument)
{
    CEngine engine;
    CLua lua;
    if (engine.Call(vbsName, argument) != lua.Call(luaName, argument)) {
        state.SkipWithError("the two programs disagree");
        return;
    }
    CTally tally;
    for (auto _ : state) {
        double r = 0;
        tally.ours += Seconds([&] { r = engine.Call(vbsName, argument); });
        benchmark::DoNotOptimize(r);
        tally.lua += Seconds([&] { r = lua.Call(luaName, argument); });
        benchmark::DoNotOptimize(r);
        ++tally.calls;
    }
    state.counters["ratio"] = tally.lua > 0 ? tally.ours / tally.lua : 0;
    CTally& kept = g_tallies[name];
    if (tally.calls >= kept.calls)
        kept = tally;
}

void BM_Loops(benchmark::State& state)
{
    Paired(state, "loop-heavy", u"Loops", "loops", kLoopCount);
}
BENCHMARK(BM_Loops)->Unit(benchmark::kMillisecond);

void BM_Calls(benchmark::State& state)
{
    Paired(state, "call-heavy", u"Fib", "fib", kFibArgument);
}
BENCHMARK(BM_Calls)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printf("\nScript engine time / Lua 5.4 time for the same program (target: 2 or less):\n");
    for (const auto& [name, tally] : g_tallies) {
        if (tally.lua > 0 && tally.calls > 0)
            printf("%-12s %6.2f  (%.3f ms / %.3f ms per call)\n", name.c_str(), tally.ours / tally.lua,
                   1000 * tally.ours / double(tally.calls), 1000 * tally.lua / double(tally.calls));
        else
            printf("%-12s n/a\n", name.c_str());
    }
    return 0;
}
