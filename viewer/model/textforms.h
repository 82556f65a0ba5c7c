// Text helpers of the form objects and the form runtime: trimming of numbers and lines, and the
// four-character escape of line breaks that variable files use.
#ifndef QX_MODEL_TEXTFORMS_H
#define QX_MODEL_TEXTFORMS_H

#include "archive/cstring.h"

// Removes trailing spaces and tabs; the first character always stays.
void TrimTrailingBlanks(CString& text);
// For a number with a ".": its trailing "0" and " " become the fill character (a fill of '\0'
// cuts the text there), except the digit right after the point ("12.500" → "12.5", "12.000"
// → "12.0"); with dropPoint a remaining ".0" goes too ("12"). A text without "." is unchanged.
void TrimTrailingZeros(CString& text, char fill, BOOL dropPoint);
// Replaces every line break (CR, LF, CR LF or LF CR) by the four characters \r\n; returns the
// new length.
int EscapeNewlines(CString& text);
// Turns every four-character \r\n back into CR LF.
void UnescapeNewlines(CString& text);
// Removes trailing CRs and LFs; TRUE when any were removed.
BOOL TrimTrailingNewlines(CString& text);
// The number of line feeds.
int CountLines(LPCSTR text);

#endif
