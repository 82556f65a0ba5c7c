// The script generator's keyword table and its rules for identifiers, blank scripts and the
// argument lists of event procedures.
#ifndef QX_MODEL_SCRIPTTEXT_H
#define QX_MODEL_SCRIPTTEXT_H

#include "archive/cstring.h"

// Indexes of the keyword table that callers use by number.
enum : int {
    VBKEY_BYVAL = 11,
    VBKEY_AS = 12,
    VBKEY_COMMENT = 18,
    VBKEY_SEPARATOR = 19,
};

// 0 "Boolean" ... 18 "'" (the comment mark), 19 "_"; any other index gives the empty text.
CString GetVbTypeName(int index);

// TRUE when the text holds only blanks, tabs, line ends and comments (from the comment mark
// to the end of its line).
BOOL IsScriptTextEmpty(LPCSTR text);

// Removes every character that may not stand in a script identifier (letters, "_", and digits
// except in the first position); returns the new length.
int MakeScriptIdentifier(CString& text);
// The same rule under the name the script generator calls it by.
inline int IsScriptIdentifier(CString& text)
{
    return MakeScriptIdentifier(text);
}

// TRUE for a text that may stand as a name in a generated procedure heading: a letter, then
// letters, digits and "_", at most 255 characters.
BOOL IsValidScriptName(LPCSTR text);
// TRUE for an argument list that may follow a procedure name in a generated heading:
// "(" [ [ByVal|ByRef] name [()] { , [ByVal|ByRef] name [()] } ] ")", with blanks and tabs
// around the parts and nothing else, or the empty text.
BOOL IsScriptArgumentList(LPCSTR text);

#endif
