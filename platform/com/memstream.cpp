// The memory stream and the reading of a whole stream.
#include "com/objidl.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>

namespace {

// Positions and sizes stay within what a ULONG count and a signed 32-bit length can express, so
// no arithmetic on them overflows.
constexpr ULONGLONG kMaxStreamBytes = 0x7FFFFFFF;

// Holds a byte vector and a position. The position may lie past the end, since Seek allows up to
// kMaxStreamBytes: Read there returns no bytes, and Write zero-fills the gap. m_lock serialises
// every member except Init.
class CMemStream : public CComObjectRoot<IStream>
{
public:
    // Takes no lock because only SHCreateMemStream calls it, before the stream is handed out.
    HRESULT Init(const BYTE* init, UINT size)
    {
        if (size > kMaxStreamBytes)
            return E_OUTOFMEMORY;
        try {
            m_bytes.assign(init, init + size);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        return S_OK;
    }

    HRESULT Read(void* buffer, ULONG count, ULONG* read) override
    {
        if (read)
            *read = 0;
        if (!buffer && count)
            return STG_E_INVALIDPOINTER;
        std::lock_guard<std::mutex> guard(m_lock);
        // A position past the end leaves 0 bytes available. Example: with 10 bytes at position 7
        // and count 5, available is 3, done is 3, and the result is S_FALSE.
        const ULONGLONG available = m_position < m_bytes.size() ? m_bytes.size() - m_position : 0;
        const ULONG done = ULONG(std::min<ULONGLONG>(count, available));
        if (done)
            std::memcpy(buffer, m_bytes.data() + m_position, done);
        m_position += done;
        if (read)
            *read = done;
        // A count of 0 gives done == count, so the result is S_OK.
        return done == count ? S_OK : S_FALSE;
    }

    HRESULT Write(const void* buffer, ULONG count, ULONG* written) override
    {
        if (written)
            *written = 0;
        if (!buffer && count)
            return STG_E_INVALIDPOINTER;
        std::lock_guard<std::mutex> guard(m_lock);
        // This stays in 64 bits: position ≤ 0x7FFFFFFF plus count ≤ 0xFFFFFFFF cannot overflow.
        // Example: position 0x7FFFFFF0 with count 0x20 exceeds the limit, and nothing is written.
        const ULONGLONG end = m_position + count;
        if (end > kMaxStreamBytes)
            return STG_E_MEDIUMFULL;
        try {
            // The vector only grows here, and new bytes are zero, so a gap between the old end and
            // the position reads as zeros. A write inside the data keeps the size.
            if (end > m_bytes.size())
                m_bytes.resize(size_t(end));
        } catch (const std::bad_alloc&) {
            return STG_E_MEDIUMFULL;
        }
        if (count)
            std::memcpy(m_bytes.data() + m_position, buffer, count);
        // With count 0, end equals the position, so the position does not move.
        m_position = end;
        if (written)
            *written = count;
        return S_OK;
    }

    HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        LONGLONG base = 0;
        switch (origin) {
        case STREAM_SEEK_SET:
            break;
        case STREAM_SEEK_CUR:
            base = LONGLONG(m_position);
            break;
        case STREAM_SEEK_END:
            base = LONGLONG(m_bytes.size());
            break;
        default:
            return STG_E_INVALIDFUNCTION;
        }
        // Both within ±2^63 after the checks, so the sum cannot overflow.
        if (move.QuadPart < -LONGLONG(kMaxStreamBytes) * 2 || move.QuadPart > LONGLONG(kMaxStreamBytes) * 2)
            return STG_E_INVALIDFUNCTION;
        const LONGLONG target = base + move.QuadPart;
        // The target may exceed the current size, up to kMaxStreamBytes. Example: a size of 100
        // with STREAM_SEEK_END and a move of -150 gives -50, which is refused and leaves the
        // position unchanged.
        if (target < 0 || ULONGLONG(target) > kMaxStreamBytes)
            return STG_E_INVALIDFUNCTION;
        m_position = ULONGLONG(target);
        if (newPosition)
            newPosition->QuadPart = m_position;
        return S_OK;
    }

    // The position is not touched, so shrinking below it leaves it past the end.
    HRESULT SetSize(ULARGE_INTEGER size) override
    {
        if (size.QuadPart > kMaxStreamBytes)
            return STG_E_MEDIUMFULL;
        std::lock_guard<std::mutex> guard(m_lock);
        try {
            m_bytes.resize(size_t(size.QuadPart));
        } catch (const std::bad_alloc&) {
            return STG_E_MEDIUMFULL;
        }
        return S_OK;
    }

    HRESULT Commit(DWORD) override { return S_OK; }

    // Only type and cbSize are filled in, and the flags are ignored.
    HRESULT Stat(STATSTG* stat, DWORD) override
    {
        if (!stat)
            return STG_E_INVALIDPOINTER;
        std::lock_guard<std::mutex> guard(m_lock);
        stat->type = STGTY_STREAM;
        stat->cbSize.QuadPart = m_bytes.size();
        return S_OK;
    }

private:
    std::mutex m_lock;
    std::vector<BYTE> m_bytes;
    ULONGLONG m_position = 0;
};

} // namespace

// A null init forces size 0, so a nonzero size with no buffer gives an empty stream. If Init fails
// (too large, or out of memory), the only reference is released and nullptr is returned.
IStream* SHCreateMemStream(const BYTE* init, UINT size)
{
    IStream* stream = nullptr;
    if (FAILED(CreateComObject<CMemStream>(IID_IStream, reinterpret_cast<void**>(&stream))))
        return nullptr;
    if (FAILED(static_cast<CMemStream*>(stream)->Init(init, init ? size : 0))) {
        stream->Release();
        return nullptr;
    }
    return stream;
}

BOOL ReadWholeStream(IStream* stream, std::vector<BYTE>& bytes, ULONGLONG maxBytes)
{
    // Clearing first means the early FALSE returns leave bytes empty.
    bytes.clear();
    STATSTG stat{};
    // Checking the size against kMaxStreamBytes as well as maxBytes lets the size fit the ULONG
    // count of the single Read below.
    if (!stream || FAILED(stream->Stat(&stat, STATFLAG_NONAME)) || stat.cbSize.QuadPart > maxBytes ||
        stat.cbSize.QuadPart > kMaxStreamBytes)
        return FALSE;
    if (FAILED(stream->Seek(LARGE_INTEGER{0}, STREAM_SEEK_SET, nullptr)))
        return FALSE;
    try {
        bytes.resize(size_t(stat.cbSize.QuadPart));
    } catch (const std::bad_alloc&) {
        return FALSE;
    }
    ULONG read = 0;
    // An empty stream skips Read and returns TRUE. Otherwise one Read must deliver every byte, and
    // a short read counts as failure. On success the position ends at the end of the stream.
    if (!bytes.empty() &&
        (FAILED(stream->Read(bytes.data(), ULONG(bytes.size()), &read)) || read != bytes.size())) {
        bytes.clear();
        return FALSE;
    }
    return TRUE;
}
