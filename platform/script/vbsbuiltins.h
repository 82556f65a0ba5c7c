// The built-in functions and constants of the language. The functions that would reach beyond
// what the host hands the script (creating or opening objects by name) are present only to fail
// with a clear error.
#ifndef QX_SCRIPT_VBSBUILTINS_H
#define QX_SCRIPT_VBSBUILTINS_H

#include "script/vbsnodes.h"

#include <span>
#include <string_view>

namespace qxvbs {

struct CBuiltinCall
{
    std::span<CValue> args;
    CRun& run;
    std::u16string_view name;
    CFrame& frame; // the caller's (Execute and Eval see its names)

    size_t Count() const { return args.size(); }
    bool Has(size_t i) const { return i < args.size() && args[i].type != vkError; }
    CValue& operator[](size_t i) { return args[i]; }
};

struct SBuiltin
{
    const char16_t* name; // upper case
    uint8_t minArgs;
    uint8_t maxArgs; // 255: any number
    CValue (*fn)(CBuiltinCall& call);
};

// The built-in function of an upper-case name, or null.
const SBuiltin* FindBuiltin(std::u16string_view upperName);
// The value of a built-in constant (vbCrLf, vbRed ...), by upper-case name.
bool FindBuiltinConstant(std::u16string_view upperName, CValue& out);

// Evaluates the arguments and calls the built-in (error 450 for a wrong count).
CValue CallBuiltin(CFrame& f, const SBuiltin& builtin, std::span<CExpr* const> args, std::u16string_view name);

// The date and time functions, the formats of numbers, and the functions that run text as code
// or refer to procedures (files of their own).
std::span<const SBuiltin> DateBuiltins();
std::span<const SBuiltin> FormatBuiltins();
std::span<const SBuiltin> CodeBuiltins();
// Argument helpers the built-in files share.
bool IsNullArg(const CBuiltinCall& c, size_t i);
int32_t LongArg(CBuiltinCall& c, size_t i, int32_t fallback);

} // namespace qxvbs

#endif
