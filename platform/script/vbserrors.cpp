/*
 * Turns error numbers and component-layer failures into CScriptError values and throws them for
 * the runtime. The number-to-text table supplies default descriptions, LanguageError and MakeError
 * build the error records, and the Raise helpers throw them. RaiseFromInvoke is the path for a
 * failed call into another object: it unpacks EXCEPINFO or the HRESULT, maps it to a language
 * number where it can, and keeps marks such as already reported or stopped.
 */
#include "script/vbserrors.h"

#include "base/sysmessage.h"
#include "base/textconv.h"

#include "script/scriptengine.h"
#include "script/scripthost.h"

#include <algorithm>

namespace qxvbs {

// The source of any error not built as a compile error and given no source of its own.
const char16_t kRuntimeErrorSource[] = u"Script runtime error";
const char16_t kCompileErrorSource[] = u"Script compilation error";

namespace {

// One entry of the number-to-text table; the texts are static literals, so an entry needs no
// ownership handling.
struct SErrorText
{
    int number;
    const char16_t* text;
};

// Sorted by number.
constexpr SErrorText kErrorTexts[] = {
    {errInvalidCall, u"Invalid procedure call or argument"},
    {errOverflow, u"Overflow"},
    {errOutOfMemory, u"Out of memory"},
    {errSubscript, u"Subscript out of range"},
    {errArrayLocked, u"This array is fixed or temporarily locked"},
    {errDivByZero, u"Division by zero"},
    {errTypeMismatch, u"Type mismatch"},
    {errOutOfStack, u"Out of stack space"},
    {errInternal, u"Internal error"},
    {errPermission, u"Permission denied"},
    {errObjectNotSet, u"Object variable not set"},
    {errForLoop, u"For loop not initialized"},
    {errInvalidNull, u"Invalid use of Null"},
    {errObjectRequired, u"Object required"},
    {errCantCreate, u"ActiveX component can't create object"},
    {errNoAutomation, u"Class doesn't support Automation"},
    {errNoMember, u"Object doesn't support this property or method"},
    {errNoAction, u"Object doesn't support this action"},
    {errArgNotOptional, u"Argument not optional"},
    {errArgCount, u"Wrong number of arguments or invalid property assignment"},
    {errNotCollection, u"Object not a collection"},
    {errUnsupportedType, u"Variable uses an Automation type not supported in VBScript"},
    {errUndefined, u"Variable is undefined"},
    {errIllegalAssign, u"Illegal assignment"},
    {errNotReference, u"Invalid or unqualified reference"},
    {errClassNotDefined, u"Class not defined"},
    {errOutOfMemoryCompile, u"Out of memory"},
    {errSyntax, u"Syntax error"},
    {errExpectColon, u"Expected ':'"},
    {errExpectLParen, u"Expected '('"},
    {errExpectRParen, u"Expected ')'"},
    {errExpectIdentifier, u"Expected identifier"},
    {errExpectEquals, u"Expected '='"},
    {errExpectIf, u"Expected 'If'"},
    {errExpectTo, u"Expected 'To'"},
    {errExpectEnd, u"Expected 'End'"},
    {errExpectFunction, u"Expected 'Function'"},
    {errExpectSub, u"Expected 'Sub'"},
    {errExpectThen, u"Expected 'Then'"},
    {errExpectWend, u"Expected 'Wend'"},
    {errExpectLoop, u"Expected 'Loop'"},
    {errExpectNext, u"Expected 'Next'"},
    {errExpectCase, u"Expected 'Case'"},
    {errExpectSelect, u"Expected 'Select'"},
    {errExpectExpression, u"Expected expression"},
    {errExpectStatement, u"Expected statement"},
    {errExpectEndOfStatement, u"Expected end of statement"},
    {errExpectInteger, u"Expected integer constant"},
    {errExpectWhileUntil, u"Expected 'While' or 'Until'"},
    {errExpectWhileUntilEos, u"Expected 'While', 'Until' or end of statement"},
    {errExpectWith, u"Expected 'With'"},
    {errIdentifierTooLong, u"Identifier too long"},
    {errInvalidNumber, u"Invalid number"},
    {errInvalidCharacter, u"Invalid character"},
    {errUnterminatedString, u"Unterminated string constant"},
    {errInvalidMe, u"Invalid use of 'Me' keyword"},
    {errLoopWithoutDo, u"'loop' without 'do'"},
    {errInvalidExit, u"Invalid 'exit' statement"},
    {errInvalidForVariable, u"Invalid 'for' loop control variable"},
    {errNameRedefined, u"Name redefined"},
    {errMustBeFirst, u"Must be first statement on the line"},
    {errSubParentheses, u"Cannot use parentheses when calling a Sub"},
    {errExpectLiteral, u"Expected literal constant"},
    {errExpectIn, u"Expected 'In'"},
    {errExpectClass, u"Expected 'Class'"},

    {errExpectPropertyKind, u"Expected Let or Set or Get in property declaration"},
    {errExpectProperty, u"Expected 'Property'"},
    {errMultipleDefault, u"Cannot have multiple default property/method in a Class"},
    {errInitTermArguments, u"Class initialize or terminate do not have arguments"},
    {errPropertyArgument, u"Property set or let must have at least one argument"},
    {errUnexpectedNext, u"Unexpected 'Next'"},
    {errDefaultPlacement, u"'Default' can only mark a Property Get, a Function or a Sub"},
    {errDefaultNotPublic, u"'Default' must come with 'Public'"},
    {errTooComplex, u"Program too complex"},
    {errRegExpSyntax, u"Syntax error in regular expression"},
    {errRegExpQuantifier, u"Unexpected quantifier"},
    {errRegExpBracket, u"Expected ']' in regular expression"},
    {errRegExpParenthesis, u"Expected ')' in regular expression"},
    {errRegExpRange, u"Invalid range in character set"},
};

// Builds the error for a language number. The HRESULT is derived from the number, and only numbers
// from 1000 through 4999 are marked as compile errors and given the compilation source. The
// description is taken as given, so an empty one stays empty.
CScriptError LanguageError(int number, std::u16string description)
{
    CScriptError e;
    e.hr = MAKE_SCRIPT_ERROR(number);
    e.number = number;
    e.description = std::move(description);
    e.compile = number >= 1000 && number < 5000;
    e.source = e.compile ? kCompileErrorSource : kRuntimeErrorSource;
    return e;
}

// How a failure of the component layer reads in a script.
int LanguageNumberOf(HRESULT hr)
{
    // Returns 0 for any failure it does not know, and callers read 0 as no mapping. Several codes
    // fold onto one number, such as both named-argument failures onto errArgCount.
    switch (hr) {
    case DISP_E_MEMBERNOTFOUND:
    case DISP_E_UNKNOWNNAME:
        return errNoMember;
    case DISP_E_TYPEMISMATCH:
        return errTypeMismatch;
    case DISP_E_BADPARAMCOUNT:
        return errArgCount;
    case DISP_E_OVERFLOW:
        return errOverflow;
    case DISP_E_PARAMNOTOPTIONAL:
        return errArgNotOptional;
    case DISP_E_BADINDEX:
        return errSubscript;
    case DISP_E_NONAMEDARGS:
    case DISP_E_PARAMNOTFOUND:
        return errArgCount;
    case E_NOTIMPL:
        return errNoAction;
    case E_OUTOFMEMORY:
        return errOutOfMemory;
    case E_INVALIDARG:
        return errInvalidCall;
    case E_ACCESSDENIED:
        return errPermission;
    case E_NOINTERFACE:
        return errNoAutomation;
    default:
        return 0;
    }
}

} // namespace

// The binary search only works while kErrorTexts stays sorted: an entry out of order can be
// missed. An unknown number gives an empty view, not a placeholder text.
std::u16string_view ErrorText(int number)
{
    auto it = std::lower_bound(std::begin(kErrorTexts), std::end(kErrorTexts), number,
                               [](const SErrorText& e, int n) { return e.number < n; });
    if (it != std::end(kErrorTexts) && it->number == number)
        return it->text;
    return {};
}

void Raise(int number)
{
    // Throws and never returns. For an unknown number the thrown description is empty.
    throw LanguageError(number, std::u16string(ErrorText(number)));
}

// Appends the quoted name, so raising errUndefined with name x reads "Variable is undefined: 'x'".
void Raise(int number, std::u16string_view name)
{
    std::u16string text(ErrorText(number));
    text += u": '";
    text += name;
    text += u"'";
    throw LanguageError(number, std::move(text));
}

void RaiseText(int number, std::u16string_view text)
{
    throw LanguageError(number, std::u16string(text));
}

// Builds an error from a number an object or the script supplied, as opposed to LanguageError,
// which takes only language numbers.
CScriptError MakeError(int32_t number, std::u16string description, std::u16string source)
{
    CScriptError e;
    // Only 1 through 0xFFFF is treated as a language number and given a text from the table when
    // none was supplied. Zero, negative values and larger values are stored as the HRESULT
    // unchanged, with the description left as passed.
    if (number > 0 && number <= 0xFFFF) {
        e.hr = MAKE_SCRIPT_ERROR(number);
        if (description.empty()) {
            description = ErrorText(number);
            if (description.empty())
                description = u"Unknown runtime error";
        }
    } else {
        e.hr = number;
    }
    e.number = number;
    e.description = std::move(description);
    // An empty source falls back to the runtime source, so a supplied source is never replaced.
    e.source = source.empty() ? std::u16string(kRuntimeErrorSource) : std::move(source);
    return e;
}

void RaiseFromInvoke(HRESULT hr, EXCEPINFO& info, std::u16string_view member)
{
    // Number 0 and the reported flag keep the error from being reported to the site a second time.
    if (hr == SCRIPT_E_REPORTED) {
        // A nested entry of a script engine failed and has told its site already.
        CScriptError e = LanguageError(0, {});
        e.hr = hr;
        e.number = hr;
        e.reported = true;
        throw e;
    }
    if (hr == DISP_E_EXCEPTION) {
        // The deferred fill-in runs at most once and is cleared, so later handling of this info
        // never calls it again.
        if (info.pfnDeferredFillIn) {
            info.pfnDeferredFillIn(&info);
            info.pfnDeferredFillIn = nullptr;
        }
        // Description and source are copied out here, because the info is cleared before anything
        // is thrown.
        std::u16string description =
            info.bstrDescription ? std::u16string(info.bstrDescription, SysStringLen(info.bstrDescription)) : u"";
        std::u16string source =
            info.bstrSource ? std::u16string(info.bstrSource, SysStringLen(info.bstrSource)) : u"";
        HRESULT code = info.scode;
        int32_t number = info.wCode;
        ClearExcepInfo(&info);
        if (code == SCRIPT_E_REPORTED) {
            // A nested entry failed and told its site; the host passed its failure on.
            CScriptError e = LanguageError(0, {});
            e.hr = code;
            e.number = code;
            e.reported = true;
            throw e;
        }
        // Used only when the object gave no wCode. A control-facility scode yields its code part,
        // a known scode its mapped number, and otherwise the whole scode becomes the number.
        // MakeError then keeps a negative scode as the HRESULT.
        if (number == 0) {
            if (HRESULT_FACILITY(code) == FACILITY_CONTROL)
                number = HRESULT_CODE(code);
            else if (int mapped = LanguageNumberOf(code))
                number = mapped;
            else
                number = code;
        }
        // The stop mark travels with the error so that a stop raised inside a called object still
        // stops the caller's run.
        if (code == SCRIPT_E_STOPPED) {
            CScriptError e = MakeError(number, std::move(description), std::move(source));
            e.stop = true;
            throw e;
        }
        throw MakeError(number, std::move(description), std::move(source));
    }
    ClearExcepInfo(&info);
    // Only these three mapped errors carry the member name, so DISP_E_UNKNOWNNAME on member Foo
    // reads "Object doesn't support this property or method: 'Foo'". Raise throws, so the call
    // without the name is reached only for the other mapped codes.
    if (int mapped = LanguageNumberOf(hr)) {
        if (mapped == errNoMember || mapped == errArgCount || mapped == errTypeMismatch)
            Raise(mapped, member);
        Raise(mapped);
    }
    // A control-facility HRESULT carries a language number in its code part, so it is raised as
    // that number.
    if (HRESULT_FACILITY(hr) == FACILITY_CONTROL)
        Raise(HRESULT_CODE(hr));
    std::u16string description = u"Unspecified error";
    // Only Win32-facility failures get a system message. When none is found, the generic
    // description stays, and the raw HRESULT becomes the number.
    const char* system = HRESULT_FACILITY(hr) == FACILITY_WIN32 ? SystemMessageText(HRESULT_CODE(hr)) : nullptr;
    if (system)
        description = Utf8ToUtf16(system);
    throw MakeError(hr, std::move(description), {});
}

} // namespace qxvbs
