// Errors of the interpreter: compile and run-time errors with the language's numbers and texts,
// and errors raised by called objects. They travel as a C++ exception from where they happen
// to the statement that handles them (On Error Resume Next) or to the entry point that
// reports them to the site.
#ifndef QX_SCRIPT_VBSERRORS_H
#define QX_SCRIPT_VBSERRORS_H

#include "com/dispatch.h"

#include <string>
#include <string_view>

namespace qxvbs {

struct CModule;

enum ErrorNumber : int {
    errInvalidCall = 5,
    errOverflow = 6,
    errOutOfMemory = 7,
    errSubscript = 9,
    errArrayLocked = 10,
    errDivByZero = 11,
    errTypeMismatch = 13,
    errOutOfStack = 28,
    errInternal = 51,
    errPermission = 70,
    errObjectNotSet = 91,
    errForLoop = 92,
    errInvalidNull = 94,
    errObjectRequired = 424,
    errCantCreate = 429,
    errNoAutomation = 430,
    errNoMember = 438,
    errNoAction = 445,
    errArgNotOptional = 449,
    errArgCount = 450,
    errNotCollection = 451,
    errUnsupportedType = 458,
    errUndefined = 500,
    errIllegalAssign = 501,
    errNotReference = 505,
    errClassNotDefined = 506,
    // Compile errors.
    errOutOfMemoryCompile = 1001,
    errSyntax = 1002,
    errExpectColon = 1003,
    errExpectLParen = 1005,
    errExpectRParen = 1006,
    errExpectIdentifier = 1010,
    errExpectEquals = 1011,
    errExpectIf = 1012,
    errExpectTo = 1013,
    errExpectEnd = 1014,
    errExpectFunction = 1015,
    errExpectSub = 1016,
    errExpectThen = 1017,
    errExpectWend = 1018,
    errExpectLoop = 1019,
    errExpectNext = 1020,
    errExpectCase = 1021,
    errExpectSelect = 1022,
    errExpectExpression = 1023,
    errExpectStatement = 1024,
    errExpectEndOfStatement = 1025,
    errExpectInteger = 1026,
    errExpectWhileUntil = 1027,
    errExpectWhileUntilEos = 1028,
    errExpectWith = 1029,
    errIdentifierTooLong = 1030,
    errInvalidNumber = 1031,
    errInvalidCharacter = 1032,
    errUnterminatedString = 1033,
    errLoopWithoutDo = 1038,
    errInvalidExit = 1039,
    errInvalidForVariable = 1040,
    errNameRedefined = 1041,
    errMustBeFirst = 1042,
    errSubParentheses = 1044,
    errExpectLiteral = 1045,
    errExpectIn = 1046,
    errInvalidMe = 1037,
    errExpectClass = 1047,
    errExpectPropertyKind = 1049,
    errExpectProperty = 1050,
    errMultipleDefault = 1052,
    errInitTermArguments = 1053,
    errPropertyArgument = 1054,
    errUnexpectedNext = 1055,
    errDefaultPlacement = 1056,
    errDefaultNotPublic = 1057,
    // Our own: nesting beyond the limit.
    errTooComplex = 1098,
    // Regular expressions.
    errRegExpSyntax = 5017,
    errRegExpQuantifier = 5018,
    errRegExpBracket = 5019,
    errRegExpParenthesis = 5020,
    errRegExpRange = 5021,
};

// The text of an error number; empty when the number has none.
std::u16string_view ErrorText(int number);

struct CScriptError
{
    HRESULT hr = E_FAIL;
    int32_t number = 0; // what Err.Number shows
    std::u16string description;
    std::u16string source;
    bool compile = false;
    // The site has been told already (an error of a nested entry passing through).
    bool reported = false;
    // Stopped by the host or the engine's close: no On Error catches it.
    bool stop = false;
    // Not to be reported at all (the engine is closing).
    bool silent = false;
    // Where: the module and position of the statement (run time) or token (compile time).
    const CModule* module = nullptr;
    int line = -1;
    int column = -1;
};

// A run-time error of the language, with the standard text, optionally followed by ": 'name'".
[[noreturn]] void Raise(int number);
[[noreturn]] void Raise(int number, std::u16string_view name);
// An error of the language with a text of our own.
[[noreturn]] void RaiseText(int number, std::u16string_view text);
// The error an object's Invoke answered, with what EXCEPINFO says.
[[noreturn]] void RaiseFromInvoke(HRESULT hr, EXCEPINFO& info, std::u16string_view member);
// A script error built from a number given by Err.Raise or an HRESULT.
CScriptError MakeError(int32_t number, std::u16string description, std::u16string source);

// The source text shown for errors of the language.
extern const char16_t kRuntimeErrorSource[];
extern const char16_t kCompileErrorSource[];

} // namespace qxvbs

#endif
