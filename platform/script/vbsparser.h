// The compiler: program text to a module of compiled procedures and global code, in one pass
// over the tokens. Names are settled when their procedure ends, so a local declared below its
// first use is still that local.
#ifndef QX_SCRIPT_VBSPARSER_H
#define QX_SCRIPT_VBSPARSER_H

#include "script/vbsnodes.h"

#include <memory>
#include <string_view>

namespace qxvbs {

// Nesting the compiler accepts: parentheses, argument lists and unary operators within one
// expression, the depth of one expression's tree, and blocks within blocks (one-line Ifs
// included). Deeper text, or text that would take the compiler near the end of the thread's
// stack, is compile error 1098.
constexpr int kMaxExpressionNesting = 100;
constexpr int kMaxExpressionDepth = 400;
constexpr int kMaxBlockNesting = 100;

// What a compiled text takes for each of its tokens, counted against the budget of the run
// while the module lives (its nodes).
constexpr size_t kCompiledBytesPerToken = 128;

// Compiles a whole text into module (its source, procedures, classes, global code and
// declarations). Throws CScriptError (compile) at the first error; the program's table may gain
// Undefined entries but nothing else. The compiler's recursion stays above stackFloor (null: the
// thread's own floor) as well as above the thread's floor. The tokens and the module count
// against the memory budget current on the thread (error 7).
void CompileModule(std::u16string_view text, CProgram& program, CModule& module,
                   const char* stackFloor = nullptr);

// Compiles one expression at the global level (a host's evaluation, Eval in global code).
ExprPtr CompileExpression(std::u16string_view text, CProgram& program, CModule& module,
                          const char* stackFloor = nullptr);

// Compiles text that Execute (statements) or Eval (an expression, whose value the code gives)
// runs within the running procedure caller, as a procedure of its own that CRun::CallInFrame
// runs: the caller's names (locals, parameters, Me and the fields of its class) are the text's.
// Procedures and classes the text defines join module's declarations.
std::unique_ptr<CProc> CompileInFrame(std::u16string_view text, CProgram& program, CModule& module,
                                      const CProc& caller, bool expression, const char* stackFloor);

} // namespace qxvbs

#endif
