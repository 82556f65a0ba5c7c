// CArchive: buffering, primitive values, strings, counts and text lines.
#include "archive/archive.h"

#include "archivemaps.h"
#include "base/textconv.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <sys/stat.h>

// Values are copied into the buffer as their native bytes, so the archive's little-endian layout
// holds only on a little-endian host; any other target fails to build here.
static_assert(std::endian::native == std::endian::little, "the archive format is little-endian");

namespace {

// Every buffer is at least this big, well above the largest single value Get or Put moves (8
// bytes). FillAtLeast needs a count no larger than the buffer.
constexpr UINT kMinBufferSize = 128;
// Long strings are read in steps of this size, so a length is never allocated before its
// data has arrived.
constexpr DWORD_PTR kReadStep = 65536;

} // namespace

CArchive::CArchive(CFile* file, UINT mode, int bufferSize, void* buffer)
    : m_file(file), m_loading((mode & load) != 0), m_noFlushOnDelete((mode & bNoFlushOnDelete) != 0),
      m_maps(std::make_unique<CMaps>())
{
    if (file == nullptr)
        AfxThrowInvalidArgException();
    m_strFileName = file->GetFilePath();
    if (!m_loading)
        m_maps->ForgetDestroyedObjects();
    // A caller's buffer is used only when it holds at least kMinBufferSize bytes. It stays the
    // caller's, and m_ownBuffer stays empty.
    if (buffer != nullptr && bufferSize >= static_cast<int>(kMinBufferSize)) {
        m_buffer = static_cast<BYTE*>(buffer);
        m_bufferSize = static_cast<UINT>(bufferSize);
    } else {
        // Otherwise an own buffer is allocated, and a caller's small buffer is ignored. For
        // example, a size of 0 or -5 gives 128 bytes, 4096 gives 4096, and a 64-byte buffer is
        // replaced by an own 128.
        m_bufferSize = std::max<UINT>(kMinBufferSize, bufferSize > 0 ? static_cast<UINT>(bufferSize) : 0);
        m_ownBuffer.reset(new BYTE[m_bufferSize]);
        m_buffer = m_ownBuffer.get();
    }
}

CArchive::~CArchive()
{
    // Only a storing archive writes out on destruction. A loading one leaves its read-ahead
    // unreturned to the file, because Flush is not called.
    if (m_file == nullptr || m_loading || m_noFlushOnDelete)
        return;
    try {
        FlushStore();
    } catch (CException&) {
        // A destructor cannot report it; Close does.
    }
}

// The name is the one taken at construction, so errors still name the file after Close or Abort
// have cleared m_file.
void CArchive::Throw(int cause) const
{
    AfxThrowArchiveException(cause, m_strFileName);
}

// m_file is null after Close or Abort, so any use after that throws genericException.
void CArchive::RequireLoading() const
{
    if (m_file == nullptr)
        Throw(CArchiveException::genericException);
    if (!m_loading)
        Throw(CArchiveException::writeOnly);
}

void CArchive::RequireStoring() const
{
    if (m_file == nullptr)
        Throw(CArchiveException::genericException);
    if (m_loading)
        Throw(CArchiveException::readOnly);
}

// When loading, the buffer is empty once every byte read into it has been consumed. When storing,
// it is empty when nothing is pending.
BOOL CArchive::IsBufferEmpty() const
{
    return m_loading ? m_cur == m_max : m_cur == 0;
}

void CArchive::FlushStore()
{
    if (m_cur == 0)
        return;
    UINT count = m_cur;
    m_cur = 0; // a failed write is not repeated by the destructor
    m_file->Write(m_buffer, count);
}

// FillSome moves the unread tail to the front, then reads into the free space. It returns true
// without reading when the buffer is already full, and false only when the file gave 0 bytes. For
// example, with a 128-byte buffer, m_cur 100 and m_max 128, the 28 unread bytes are moved and up
// to 100 more are read.
bool CArchive::FillSome()
{
    if (m_cur > 0) {
        std::memmove(m_buffer, m_buffer + m_cur, m_max - m_cur);
        m_max -= m_cur;
        m_cur = 0;
    }
    if (m_max == m_bufferSize)
        return true;
    // With nothing buffered, m_fileEnd is taken afresh from the file, because the file may have
    // moved since the last fill.
    if (m_max == 0)
        RefreshFileEnd();
    UINT got = m_file->Read(m_buffer + m_max, m_bufferSize - m_max);
    m_max += got;
    if (m_fileEnd != kUnknownPosition)
        m_fileEnd += got;
    return got > 0;
}

// Throws endOfFile when the file ends before count unread bytes are buffered. With count above the
// buffer size, a full buffer makes FillSome report success without adding bytes.
void CArchive::FillAtLeast(UINT count)
{
    while (m_max - m_cur < count) {
        if (!FillSome())
            Throw(CArchiveException::endOfFile);
    }
}

void CArchive::Flush()
{
    if (m_file == nullptr)
        return;
    if (!m_loading) {
        FlushStore();
        return;
    }
    // While loading, the file is seeked back over the bytes read ahead but not consumed, so the
    // file position matches what callers have taken. For example, m_max 128 and m_cur 40 give
    // Seek(-88).
    if (m_max > m_cur)
        m_file->Seek(-static_cast<LONGLONG>(m_max - m_cur), CFile::current);
    m_cur = m_max = 0;
}

void CArchive::Close()
{
    // For a loading archive, a failed seek-back is ignored, and the archive is detached in every
    // case.
    if (m_file != nullptr && m_loading) {
        try {
            Flush();
        } catch (CFileException&) {
            // A pipe cannot take back what was read ahead; there is nothing to report.
        }
        Abort();
        return;
    }
    // m_file is cleared only after a successful flush, so a throwing write leaves the archive
    // attached. The pending bytes are not retried, because FlushStore has already zeroed m_cur.
    Flush();
    m_file = nullptr;
}

void CArchive::Abort()
{
    m_cur = m_max = 0;
    m_file = nullptr;
}

ULONGLONG CArchive::GetPosition() const
{
    if (m_file == nullptr)
        Throw(CArchiveException::genericException);
    ULONGLONG filePos = m_file->GetPosition();
    // The buffered bytes adjust the file's position. Loading subtracts the unread ones, storing
    // adds the pending ones. For example, a file at 256 with 28 unread bytes gives 228.
    return m_loading ? filePos - (m_max - m_cur) : filePos + m_cur;
}

// Once GetPosition has thrown, the file is treated as unseekable for good, and m_fileEnd stays
// unknown.
void CArchive::RefreshFileEnd() const
{
    // The file may have moved since the buffer last held data (Flush, a caller's own reads).
    if (m_unseekable)
        return;
    try {
        m_fileEnd = m_file->GetPosition();
    } catch (CException&) {
        m_unseekable = true;
        m_fileEnd = kUnknownPosition;
    }
}

ULONGLONG CArchive::LoadPosition() const
{
    // With an empty buffer the file may have moved, so the end position is refreshed first.
    if (m_cur == m_max)
        RefreshFileEnd();
    return m_fileEnd == kUnknownPosition ? kUnknownPosition : m_fileEnd - (m_max - m_cur);
}

ULONGLONG CArchive::Seek(LONGLONG offset, UINT from)
{
    if (m_file == nullptr)
        Throw(CArchiveException::genericException);
    // Flush runs first, so bytes read ahead or pending never outlive the move.
    Flush();
    ULONGLONG position = m_file->Seek(offset, from);
    if (m_loading) {
        // The framework kept what a failed probe had entered, and every later index of the
        // file then named the entry before the one meant.
        CMaps& maps = *m_maps;
        // Loaded map entries recorded at or after the new position are dropped, with mapCount kept
        // in step. The first entry is always kept.
        while (maps.loaded.size() > 1 && maps.loaded.back().position >= position) {
            maps.loaded.pop_back();
            --maps.mapCount;
        }
    }
    return position;
}

// Returns the maximum ULONGLONG when the count is unknown: when storing, for non-regular files, or
// when the length or position cannot be had. For example, with length 1000, position 600 and 28
// buffered bytes, it gives 428.
ULONGLONG CArchive::GetBytesLeft() const
{
    constexpr ULONGLONG unknown = std::numeric_limits<ULONGLONG>::max();
    if (m_file == nullptr || !m_loading)
        return unknown;
    // The size of a pipe or device says nothing about what is left to read.
    int fd = m_file->GetDescriptor();
    struct stat st;
    // A negative descriptor skips this check and goes on to ask the file for its length.
    if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)))
        return unknown;
    ULONGLONG length;
    ULONGLONG position;
    try {
        length = m_file->GetLength();
        position = m_file->GetPosition();
    } catch (CException&) {
        return unknown;
    }
    ULONGLONG buffered = m_max - m_cur;
    return buffered + (length > position ? length - position : 0);
}

void CArchive::CheckAvailable(ULONGLONG count) const
{
    if (m_max - m_cur >= count)
        return;
    // An unknown count (the maximum) never throws, so lengths read from pipes are left for the
    // reads themselves to check.
    if (count > GetBytesLeft())
        Throw(CArchiveException::endOfFile);
}

// Returns fewer than count bytes only when the file ends. A null buffer is accepted for a zero
// count, because that check comes after the early return.
UINT CArchive::Read(void* buffer, UINT count)
{
    RequireLoading();
    if (count == 0)
        return 0;
    if (buffer == nullptr)
        AfxThrowInvalidArgException();
    BYTE* out = static_cast<BYTE*>(buffer);
    UINT done = 0;
    while (done < count) {
        if (m_cur == m_max) {
            UINT left = count - done;
            // When the buffer is empty and at least a buffer's worth is wanted, the bytes go
            // straight into the caller's memory. m_fileEnd still advances, so LoadPosition stays
            // right.
            if (left >= m_bufferSize) {
                // Large reads go straight to the file.
                RefreshFileEnd();
                UINT got = m_file->Read(out + done, left);
                if (got == 0)
                    break;
                if (m_fileEnd != kUnknownPosition)
                    m_fileEnd += got;
                done += got;
                continue;
            }
            if (!FillSome())
                break;
        }
        UINT n = std::min(count - done, m_max - m_cur);
        std::memcpy(out + done, m_buffer + m_cur, n);
        m_cur += n;
        done += n;
    }
    return done;
}

void CArchive::ReadExact(void* buffer, UINT count)
{
    if (Read(buffer, count) != count)
        Throw(CArchiveException::endOfFile);
}

void CArchive::Write(const void* buffer, UINT count)
{
    RequireStoring();
    if (count == 0)
        return;
    if (buffer == nullptr)
        AfxThrowInvalidArgException();
    // A write that fits is only buffered. Otherwise the pending bytes go out first, to keep the
    // order. For example, with a 128-byte buffer, m_cur 100 and 50 bytes to write, the 100 are
    // written and the 50 are buffered. 200 bytes would go straight to the file.
    if (count <= m_bufferSize - m_cur) {
        std::memcpy(m_buffer + m_cur, buffer, count);
        m_cur += count;
        return;
    }
    FlushStore();
    if (count >= m_bufferSize) {
        m_file->Write(buffer, count);
        return;
    }
    std::memcpy(m_buffer, buffer, count);
    m_cur = count;
}

template <class T> void CArchive::Put(T value)
{
    RequireStoring();
    // A value is never split across two buffers. The pending bytes are written first when the
    // value does not fit.
    if (m_bufferSize - m_cur < sizeof(T))
        FlushStore();
    std::memcpy(m_buffer + m_cur, &value, sizeof(T));
    m_cur += sizeof(T);
}

template <class T> T CArchive::Get()
{
    RequireLoading();
    // Throws endOfFile when fewer than sizeof(T) bytes are left.
    FillAtLeast(sizeof(T));
    T value;
    std::memcpy(&value, m_buffer + m_cur, sizeof(T));
    m_cur += sizeof(T);
    return value;
}

// A plain number goes through the buffer as its bytes in the machine's order, both ways.
#define QX_ARCHIVE_NUMBER(T)                                                                                 \
    CArchive& CArchive::operator<<(T value)                                                                  \
    {                                                                                                        \
        Put(value);                                                                                          \
        return *this;                                                                                        \
    }                                                                                                        \
    CArchive& CArchive::operator>>(T& value)                                                                 \
    {                                                                                                        \
        value = Get<T>();                                                                                    \
        return *this;                                                                                        \
    }

// char and signed char are distinct types, so each gets its own pair of operators.
QX_ARCHIVE_NUMBER(BYTE)
QX_ARCHIVE_NUMBER(WORD)
QX_ARCHIVE_NUMBER(LONG)
QX_ARCHIVE_NUMBER(DWORD)
QX_ARCHIVE_NUMBER(float)
QX_ARCHIVE_NUMBER(double)
QX_ARCHIVE_NUMBER(short)
QX_ARCHIVE_NUMBER(char)
QX_ARCHIVE_NUMBER(signed char)
QX_ARCHIVE_NUMBER(LONGLONG)
QX_ARCHIVE_NUMBER(ULONGLONG)

#undef QX_ARCHIVE_NUMBER

CArchive& CArchive::operator<<(bool value)
{
    // A bool takes one byte, 0 or 1. Reading treats any nonzero byte as true.
    Put(static_cast<BYTE>(value ? 1 : 0));
    return *this;
}

CArchive& CArchive::operator>>(bool& value)
{
    value = Get<BYTE>() != 0;
    return *this;
}

void CArchive::WriteCount(DWORD_PTR count)
{
    // Counts below 0xFFFF take one WORD. Larger counts take the WORD 0xFFFF and then a DWORD, so
    // 0xFFFF itself uses six bytes. For example, 70000 is written as FF FF 70 11 01 00. Counts
    // above 32 bits throw.
    if (count < 0xFFFF) {
        *this << static_cast<WORD>(count);
        return;
    }
    if (count > 0xFFFFFFFFu)
        Throw(CArchiveException::genericException);
    *this << static_cast<WORD>(0xFFFF) << static_cast<DWORD>(count);
}

DWORD_PTR CArchive::ReadCount()
{
    // A WORD of 0xFFFF is only a marker, so the count is in the DWORD that follows.
    WORD small = Get<WORD>();
    if (small != 0xFFFF)
        return small;
    return Get<DWORD>();
}

void CArchive::WriteStringLength(DWORD_PTR length, bool wide)
{
    // A wide string is prefixed FF FE FF before its length. For example, a wide length of 3 is
    // written FF FE FF 03, and a narrow 300 is written FF 2C 01.
    if (wide)
        *this << static_cast<BYTE>(0xFF) << static_cast<WORD>(0xFFFE);
    if (length < 0xFF) {
        *this << static_cast<BYTE>(length);
    } else if (length < 0xFFFE) {
        *this << static_cast<BYTE>(0xFF) << static_cast<WORD>(length);
    } else if (length < 0xFFFFFFFFu) {
        *this << static_cast<BYTE>(0xFF) << static_cast<WORD>(0xFFFF) << static_cast<DWORD>(length);
    } else {
        Throw(CArchiveException::genericException);
    }
}

DWORD_PTR CArchive::ReadStringLength(bool* wide)
{
    bool isWide = false;
    // BYTE below 0xFF; else WORD below 0xFFFF; else DWORD. The WORD 0xFFFE marks a wide
    // string, whose length follows in the same forms.
    auto readLength = [&]() -> DWORD_PTR {
        BYTE b = Get<BYTE>();
        if (b < 0xFF)
            return b;
        WORD w = Get<WORD>();
        // The wide marker is accepted only once. A second 0xFFFE is read as a plain length.
        if (w == 0xFFFE && !isWide) {
            isWide = true;
            b = Get<BYTE>();
            if (b < 0xFF)
                return b;
            w = Get<WORD>();
        }
        if (w < 0xFFFF)
            return w;
        return Get<DWORD>();
    };
    DWORD_PTR length = readLength();
    // The size is checked before any allocation. It is doubled for wide strings in 64-bit
    // arithmetic, so a 32-bit length cannot wrap.
    CheckAvailable(static_cast<ULONGLONG>(length) * (isWide ? 2 : 1));
    if (wide != nullptr)
        *wide = isWide;
    return length;
}

// The string grows 64 KiB at a time. A false huge length from a source of unknown size then fails
// when the data ends, without first allocating the whole length.
void CArchive::ReadChars(std::string& out, DWORD_PTR count)
{
    out.clear();
    while (out.size() < count) {
        size_t first = out.size();
        size_t n = static_cast<size_t>(std::min<DWORD_PTR>(kReadStep, count - first));
        out.resize(first + n);
        ReadExact(out.data() + first, static_cast<UINT>(n));
    }
}

CArchive& CArchive::operator<<(const CString& value)
{
    RequireStoring();
    // The length counts the bytes after conversion to code page 1252, not the UTF-8 bytes.
    std::string bytes = Utf8ToCodePage(value.Str(), CP_1252);
    WriteStringLength(bytes.size(), false);
    Write(bytes.data(), static_cast<UINT>(bytes.size()));
    return *this;
}

CArchive& CArchive::operator<<(const CStringW& value)
{
    RequireStoring();
    const std::u16string& text = value.Str();
    WriteStringLength(text.size(), true);
    // Wide text is written as UTF-16 code units in the host's little-endian order. Its length
    // counts units, not bytes.
    Write(text.data(), static_cast<UINT>(text.size() * sizeof(char16_t)));
    return *this;
}

CArchive& CArchive::operator>>(CString& value)
{
    bool wide = false;
    DWORD_PTR length = ReadStringLength(&wide);
    std::string bytes;
    ReadChars(bytes, wide ? length * 2 : length);
    if (wide) {
        // The bytes read are exactly 2 × length, which fills the u16string.
        std::u16string text(length, u'\0');
        std::memcpy(text.data(), bytes.data(), bytes.size());
        value = CString(Utf16ToUtf8(text));
    } else {
        value = CString(CodePageToUtf8(bytes, CP_1252));
    }
    return *this;
}

CArchive& CArchive::operator>>(CStringW& value)
{
    bool wide = false;
    DWORD_PTR length = ReadStringLength(&wide);
    std::string bytes;
    ReadChars(bytes, wide ? length * 2 : length);
    if (wide) {
        std::u16string text(length, u'\0');
        std::memcpy(text.data(), bytes.data(), bytes.size());
        value = CStringW(text);
    } else {
        value = CStringW(Utf8ToUtf16(CodePageToUtf8(bytes, CP_1252)));
    }
    return *this;
}

// No terminator or line end is written, and a null text writes nothing.
void CArchive::WriteString(LPCTSTR text)
{
    RequireStoring();
    if (text != nullptr)
        Write(text, static_cast<UINT>(std::strlen(text)));
}

// Reads up to a line feed, dropping it and a carriage return just before it. For example, "ab\r\n"
// gives "ab". Returns FALSE only when no byte at all was left. An empty line or a last line
// without a line feed still returns TRUE.
BOOL CArchive::ReadString(CString& text)
{
    RequireLoading();
    std::string line;
    bool any = false;
    for (;;) {
        if (m_cur == m_max && !FillSome())
            break;
        any = true;
        const BYTE* start = m_buffer + m_cur;
        const void* nl = std::memchr(start, '\n', m_max - m_cur);
        UINT n = nl != nullptr ? static_cast<UINT>(static_cast<const BYTE*>(nl) - start) : m_max - m_cur;
        line.append(reinterpret_cast<const char*>(start), n);
        m_cur += n;
        if (nl != nullptr) {
            ++m_cur; // the line feed
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            break;
        }
    }
    text = CString(std::move(line));
    return any;
}

// This form keeps the line feed in the buffer and stores at most maxCount − 1 characters, always
// followed by a terminator. It returns null only when nothing was read. For example, "ab\r\ncd"
// with maxCount 10 gives "ab\n".
LPTSTR CArchive::ReadString(LPTSTR buffer, UINT maxCount)
{
    RequireLoading();
    if (buffer == nullptr || maxCount == 0)
        AfxThrowInvalidArgException();
    UINT n = 0;
    bool any = false;
    while (n + 1 < maxCount) {
        if (m_cur == m_max && !FillSome())
            break;
        any = true;
        char c = static_cast<char>(m_buffer[m_cur++]);
        if (c == '\r') {
            // Dropped when a line feed follows; kept otherwise.
            if (m_cur == m_max)
                FillSome();
            if (m_cur < m_max && m_buffer[m_cur] == '\n')
                continue;
        }
        buffer[n++] = c;
        if (c == '\n')
            break;
    }
    buffer[n] = '\0';
    return any ? buffer : nullptr;
}
