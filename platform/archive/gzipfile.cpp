/*
 * Moves files through zlib in 64 KiB chunks. Inflate reads the source to its end through one
 * inflate stream and resets it after each member, so gzip members written one after another come
 * out as one run of bytes. Deflate reads the source to its end and writes one gzip member.
 * SInflater and SDeflater end their zlib streams on every exit, including the exceptions thrown
 * midway, but only after init has succeeded, which the ready flag records. Data errors name the
 * source's path.
 */
#include "archive/gzipfile.h"

#include "base/winerror.h"

#include <zlib.h>

#include <memory>

namespace {

constexpr UINT kChunk = 65536;

[[noreturn]] void ThrowData(CFile& source, int cause, LONG osError)
{
    AfxThrowFileException(cause, osError, source.GetFilePath());
}

struct SInflater
{
    z_stream stream{};
    bool ready = false;
    ~SInflater()
    {
        if (ready)
            inflateEnd(&stream);
    }
};

struct SDeflater
{
    z_stream stream{};
    bool ready = false;
    ~SDeflater()
    {
        if (ready)
            deflateEnd(&stream);
    }
};

} // namespace

BOOL CGzipFile::HasSignature(const BYTE* data, size_t size)
{
    return size >= 2 && data[0] == 0x1F && data[1] == 0x8B;
}

ULONGLONG CGzipFile::Inflate(CFile& source, CFile& target, ULONGLONG maxInflated)
{
    SInflater z;
    // Only the gzip wrapper: its header, CRC and length are checked by zlib.
    if (inflateInit2(&z.stream, 16 + MAX_WBITS) != Z_OK)
        AfxThrowMemoryException();
    z.ready = true;
    auto in = std::make_unique<BYTE[]>(kChunk);
    auto out = std::make_unique<BYTE[]>(kChunk);
    ULONGLONG total = 0;
    bool inMember = false; // between a member's first byte and its end
    bool sawMember = false;
    for (;;) {
        if (z.stream.avail_in == 0) {
            UINT got = source.Read(in.get(), kChunk);
            if (got == 0)
                break;
            z.stream.next_in = in.get();
            z.stream.avail_in = got;
        }
        // After a member ends, the bytes left in the buffer start the next member, so trailing
        // bytes that are not a signature throw invalidFile rather than being ignored.
        if (!inMember) {
            // A new member must start with the signature (its second byte may be in the next read).
            if (z.stream.next_in[0] != 0x1F || (z.stream.avail_in > 1 && z.stream.next_in[1] != 0x8B))
                ThrowData(source, CFileException::invalidFile, ERROR_INVALID_DATA);
            inMember = true;
        }
        z.stream.next_out = out.get();
        z.stream.avail_out = kChunk;
        int result = inflate(&z.stream, Z_NO_FLUSH);
        if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR) {
            if (result == Z_MEM_ERROR)
                AfxThrowMemoryException();
            ThrowData(source, CFileException::invalidFile, ERROR_INVALID_DATA);
        }
        UINT produced = kChunk - z.stream.avail_out;
        // No output with input still unused means zlib will not take this data; without this throw
        // the loop would repeat forever, since it only reads when avail_in is zero.
        if (result == Z_BUF_ERROR && produced == 0 && z.stream.avail_in > 0)
            ThrowData(source, CFileException::invalidFile, ERROR_INVALID_DATA);
        total += produced;
        // The cap is checked before writing, so the target never gets more than maxInflated bytes.
        // For example, with a cap of 100000, 65536 already written and 65536 more produced, total
        // 131072 exceeds the cap and the second chunk is never written.
        if (total > maxInflated)
            ThrowData(source, CFileException::invalidFile, ERROR_FILE_TOO_LARGE);
        if (produced > 0)
            target.Write(out.get(), produced);
        // zlib has checked this member's CRC and length; the reset keeps the gzip window bits, so
        // a following member is read the same way.
        if (result == Z_STREAM_END) {
            inMember = false;
            sawMember = true;
            if (inflateReset(&z.stream) != Z_OK)
                ThrowData(source, CFileException::invalidFile, ERROR_INVALID_DATA);
        }
    }
    // The source ended partway through a member, even after a lone first signature byte: a stream
    // cut short.
    if (inMember)
        ThrowData(source, CFileException::endOfFile, ERROR_HANDLE_EOF);
    if (!sawMember)
        ThrowData(source, CFileException::invalidFile, ERROR_INVALID_DATA);
    return total;
}

void CGzipFile::Deflate(CFile& source, CFile& target, int level)
{
    SDeflater z;
    if (deflateInit2(&z.stream, level, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        AfxThrowMemoryException();
    z.ready = true;
    auto in = std::make_unique<BYTE[]>(kChunk);
    auto out = std::make_unique<BYTE[]>(kChunk);
    int flush = Z_NO_FLUSH;
    do {
        if (z.stream.avail_in == 0 && flush == Z_NO_FLUSH) {
            UINT got = source.Read(in.get(), kChunk);
            z.stream.next_in = in.get();
            z.stream.avail_in = got;
            if (got == 0)
                flush = Z_FINISH;
        }
        int result;
        // Drains deflate until it leaves room in the output buffer; a full buffer may still hold
        // pending output.
        do {
            z.stream.next_out = out.get();
            z.stream.avail_out = kChunk;
            result = deflate(&z.stream, flush);
            if (result == Z_STREAM_ERROR)
                AfxThrowMemoryException();
            UINT produced = kChunk - z.stream.avail_out;
            if (produced > 0)
                target.Write(out.get(), produced);
        } while (z.stream.avail_out == 0);
        // Z_STREAM_END comes only under Z_FINISH, after the trailer is written, so an empty source
        // still yields a complete empty member.
        if (result == Z_STREAM_END)
            break;
    } while (true);
}
