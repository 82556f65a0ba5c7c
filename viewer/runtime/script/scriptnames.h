// Checks for text of a form that becomes part of the generated script program: object names
// and event captions stand in procedure headings and in "Set This = <name>", declarations become
// argument lists. Form files come from units and disks; a text that is not what its place needs
// could end the heading and add statements of its own, so the generator keeps only text that
// passes these checks.
#ifndef QX_VIEWER_SCRIPT_SCRIPTNAMES_H
#define QX_VIEWER_SCRIPT_SCRIPTNAMES_H

#include "archive/cstring.h"

// A name of the script language: a letter, then letters, digits and "_" (letters beyond ASCII
// count as letters), at most 255 characters.
BOOL IsScriptName(LPCTSTR text);
// An argument list of a procedure heading: empty, "()", or "(" names separated by commas ")",
// each name optionally after ByVal or ByRef, blanks and tabs between. Nothing else (no line
// break, colon, quote or comment) passes.
BOOL IsScriptParameterList(LPCTSTR text);

#endif
