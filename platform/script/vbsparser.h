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

// Compiles a whole text into module (its source, procedures, global code and declarations).
// Throws CScriptError (compile) at the first error; the program's table may gain Undefined
// entries but nothing else.
void CompileModule(std::u16string_view text, CProgram& program, CModule& module);

// Compiles one expression (a host's evaluation, never reachable from scripts).
ExprPtr CompileExpression(std::u16string_view text, CProgram& program, CModule& module);

} // namespace qxvbs

#endif
