/* gzip files over zlib: the whole of a gzip stream inflated into a file with a cap on the
 * inflated size, and a file's bytes written as one gzip member.
 *
 * Reading takes the stream from the source's position to its end: one member or several in a
 * row (as gzip writes appended files), each checked against its CRC and length. Anything
 * else after a member, data that is no gzip stream, a damaged one, or one that inflates past
 * the cap throws CFileException invalidFile (ERROR_INVALID_DATA, or ERROR_FILE_TOO_LARGE for
 * the cap); a stream cut short throws endOfFile (ERROR_HANDLE_EOF). What the target received
 * before the throw is the caller's to discard. */
#ifndef QX_ARCHIVE_GZIPFILE_H
#define QX_ARCHIVE_GZIPFILE_H

#include "archive/file.h"

class QX_EXPORT CGzipFile
{
public:
    /* TRUE when the data begins with the gzip signature 1F 8B. */
    static BOOL HasSignature(const BYTE* data, size_t size);
    /* Inflates source into target (each from its position); the inflated size. */
    static ULONGLONG Inflate(CFile& source, CFile& target, ULONGLONG maxInflated);
    /* Writes the rest of source into target as one gzip member. */
    static void Deflate(CFile& source, CFile& target, int level = -1);
};

#endif
