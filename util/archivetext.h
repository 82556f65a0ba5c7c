// Archive formats beyond the framework's own: a 64-bit value as two little-endian DWORDs (low
// first), and a text with a length prefix whose count includes the terminating zero.
#ifndef QX_UTIL_ARCHIVETEXT_H
#define QX_UTIL_ARCHIVETEXT_H

#include "archive/archive.h"

// Throw CArchiveException readOnly when the archive loads / writeOnly when it stores.
void ArchiveStoreQWord(CArchive& ar, ULONGLONG value);
void ArchiveLoadQWord(CArchive& ar, ULONGLONG& value);

// The text's bytes and its zero after a count prefix (count = length + 1): one byte up to 254,
// 0xFF and a WORD up to 65534, else 0xFF, WORD 0xFFFF and a DWORD. The bytes are written as
// they are.
void ArchiveWriteText(CArchive& ar, LPCSTR text);
// Reads a text into the buffer and returns the count read. The buffer always ends up
// terminated (empty when the read fails): a text whose last byte is not its zero gets one in its place. A
// count larger than the buffer throws genericException before anything is read into it; data that ends early
// throws endOfFile.
DWORD ArchiveReadText(CArchive& ar, LPSTR buffer, DWORD bufferSize);

#endif
