/*
 * Looks up host texts in the resource bundle first and falls back to the built-in English table,
 * which a module can also take whole to add to its own strings.
 */
#include "scriptstrings.h"

namespace {

const SResourceString kStrings[] = {
    {IDS_HHENGINE_TYPELIB_FAILED, "The type library of %1 cannot be added to the script engine."},
    {IDS_HHENGINE_GENERAL_OBJECT, "(General)"},
    {IDS_HHENGINE_DECLARATIONS, "(Declarations)"},
    {IDS_HHENGINE_SHORT_NAME, "Form script"},
    {IDS_HHENGINE_ERROR_AT, "Script error at line %1!d!, position %2!d! (both counted from 0)"},
    {IDS_HHENGINE_ERROR_SOURCE, "\nSource: "},
    {IDS_HHENGINE_ERROR_TEXT, "\nError: "},
};

const char* OwnText(UINT id)
{
    for (const SResourceString& s : kStrings) {
        if (s.id == id)
            return s.text;
    }
    return nullptr;
}

} // namespace

std::span<const SResourceString> ScriptHostStrings()
{
    // The span views the static table directly, so it stays valid for the whole program.
    return kStrings;
}

CString ScriptHostString(UINT id)
{
    CString text;
    if (LoadResourceString(id, text))
        return text;
    const char* own = OwnText(id);
    return own ? CString(own) : text;
}

CString FormatScriptHostString(UINT id, const CMessageArg* args, int count)
{
    CString text;
    if (!LoadResourceString(id, text)) {
        const char* own = OwnText(id);
        // An id with no text anywhere gives an empty string rather than a formatted template.
        if (!own)
            return CString();
        text = own;
    }
    return FormatMessageStringV(text, args, count);
}
