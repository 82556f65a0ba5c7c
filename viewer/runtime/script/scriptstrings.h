// Texts of the script host: resource strings of the viewer's language bundle, with the English
// texts the host uses while the bundle has none.
#ifndef QX_VIEWER_SCRIPT_SCRIPTSTRINGS_H
#define QX_VIEWER_SCRIPT_SCRIPTSTRINGS_H

#include "archive/cstring.h"
#include "resstring.h"

#include <span>

enum : UINT {
    IDS_HHENGINE_TYPELIB_FAILED = 28315, // %1 the reference that could not be added
    IDS_HHENGINE_GENERAL_OBJECT = 28316, // the object of code outside procedures
    IDS_HHENGINE_DECLARATIONS = 28317,   // its procedure
    IDS_HHENGINE_SHORT_NAME = 28326,     // the default name of a script document
    IDS_HHENGINE_ERROR_AT = 28327,       // %1 line, %2 character position (both from 0)
    IDS_HHENGINE_ERROR_SOURCE = 28328,   // before the source line
    IDS_HHENGINE_ERROR_TEXT = 28329,     // before the description
};

// The host's own texts, for a module to add to its built-in strings.
std::span<const SResourceString> ScriptHostStrings();
// The text of one of the ids above: the bundle's, else the host's own.
CString ScriptHostString(UINT id);
// The same, formatted as a message template.
CString FormatScriptHostString(UINT id, const CMessageArg* args, int count);

#endif
