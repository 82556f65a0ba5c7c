// Base64 (RFC 4648 alphabet, "=" padding, no line breaks): the text form in which request
// objects travel in the form field of a POST to the unit's web server.
#ifndef QX_UTIL_BASE64_H
#define QX_UTIL_BASE64_H

#include "archive/collections.h"
#include "archive/cstring.h"

// The Base64 text of count bytes; the empty text for none. A negative count encodes nothing.
CString Base64Encode(const BYTE* data, int count);
// Decodes a zero-terminated text. FALSE, with an empty array, for a character outside the
// alphabet (blanks and line breaks included) and for an "=" that does not stand as padding at
// the end of the last complete group. A last group of fewer than four characters is dropped.
BOOL Base64Decode(LPCSTR text, CByteArray& bytes);
// TRUE for the 64 alphabet characters and "=".
BOOL IsBase64Char(char c);

#endif
