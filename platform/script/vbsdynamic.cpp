// Eval, Execute and ExecuteGlobal, which compile text while the script runs and run it in the
// engine's own bounds, and GetRef, a reference to a procedure of the program.
#include "script/vbsbuiltins.h"
#include "script/vbsconvert.h"
#include "script/vbsobject.h"
#include "script/vbsparser.h"

namespace qxvbs {

namespace {

enum class CodeKind : uint8_t { Global, Local, Value };

// The stack a text of ordinary depth takes to compile.
constexpr ptrdiff_t kCompileStackReserve = 32 << 10;

// The text of a call's argument: Null is error 94.
std::u16string CodeText(CBuiltinCall& c)
{
    const CValue text = DefaultValue(c[0]);
    if (text.type == vkNull)
        Raise(errInvalidNull);
    return ToText(text);
}

// Compiles and runs text: at the global level (ExecuteGlobal, and Execute and Eval in global
// code) or in the caller's frame. The text compiles under the limits of the form's own program
// (nesting, and the stack the running entry may still use), its tokens and nodes count against
// the budget, and it runs within the entry's time, stack and call depth. Its procedures and
// classes join the program for good; anything else of it goes when it has run.
CValue RunCode(CBuiltinCall& c, CodeKind kind)
{
    const std::u16string text = CodeText(c);
    CRun& run = c.run;
    CFrame& f = c.frame;
    run.Tick();
    // A recursion through text ends as any recursion does, before the compiler meets the floor.
    if (run.StackFloor() && FrameAddress() < run.StackFloor() + kCompileStackReserve)
        Raise(errOutOfStack);
    const bool local = f.proc != nullptr;
    auto module = std::make_shared<CModule>();
    module->dynamic = true;
    std::unique_ptr<CProc> code;
    ExprPtr value;
    try {
        if (kind == CodeKind::Global || (kind == CodeKind::Local && !local))
            CompileModule(text, run.Program(), *module, run.StackFloor());
        else if (kind == CodeKind::Value && !local)
            value = CompileExpression(text, run.Program(), *module, run.StackFloor());
        else
            code = CompileInFrame(text, run.Program(), *module, *f.proc, kind == CodeKind::Value,
                                  run.StackFloor());
        run.Host().CommitModule(*module);
    } catch (CScriptError& e) {
        // The text is not the form's: the error stands at the statement that ran it.
        e.line = -1;
        e.column = -1;
        e.module = nullptr;
        throw;
    }
    if (!module->procs.empty() || !module->classes.empty())
        run.Program().modules.push_back(module);
    const CRun::CCodeScope caller(run);
    if (code)
        return run.CallInFrame(code.get(), f);
    if (value) {
        CFrame frame{nullptr, &run, nullptr, module.get(), false};
        CValue v = value->Eval(frame);
        v.DropFixedArray();
        return v;
    }
    run.RunModule(*module);
    return CValue();
}

CValue FnEval(CBuiltinCall& c)
{
    return RunCode(c, CodeKind::Value);
}

CValue FnExecute(CBuiltinCall& c)
{
    RunCode(c, CodeKind::Local);
    return CValue();
}

CValue FnExecuteGlobal(CBuiltinCall& c)
{
    RunCode(c, CodeKind::Global);
    return CValue();
}

// GetRef("Name"): an object that calls the program's procedure of that name; error 5 for a name
// that is no procedure.
CValue FnGetRef(CBuiltinCall& c)
{
    const CValue name = DefaultValue(c[0]);
    if (name.type == vkNull)
        Raise(errInvalidNull);
    const CGlobal* g = c.run.Program().Find(ToText(name));
    if (!g || g->kind != CGlobal::Kind::Procedure)
        Raise(errInvalidCall);
    return CValue::Object(new CProcRef(c.run, g->proc));
}

const SBuiltin kCodeBuiltins[] = {
    {u"EVAL", 1, 1, FnEval},
    {u"EXECUTE", 1, 1, FnExecute},
    {u"EXECUTEGLOBAL", 1, 1, FnExecuteGlobal},
    {u"GETREF", 1, 1, FnGetRef},
};

} // namespace

std::span<const SBuiltin> CodeBuiltins()
{
    return kCodeBuiltins;
}

} // namespace qxvbs
