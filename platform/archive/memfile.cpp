// CMemFile: a file in memory.
#include "archive/file.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

IMPLEMENT_DYNAMIC(CMemFile, CFile)

CMemFile::CMemFile(UINT growBytes) : m_growBytes(growBytes) {}

// Wraps the caller's buffer. With growBytes 0 the buffer is the whole file at a fixed size;
// otherwise the file starts empty and moves to its own copy when it first grows.
CMemFile::CMemFile(BYTE* buffer, UINT bufferSize, UINT growBytes)
{
    Attach(buffer, bufferSize, growBytes);
}

CMemFile::~CMemFile()
{
    Release();
}

// Frees only a buffer the file allocated and never an attached one. Setting autoDelete back to
// true lets a later Grow realloc from null as memory the file owns.
void CMemFile::Release()
{
    if (m_autoDelete)
        std::free(m_buffer);
    m_buffer = nullptr;
    m_bufferSize = 0;
    m_fileSize = 0;
    m_position = 0;
    m_autoDelete = true;
}

void CMemFile::Attach(BYTE* buffer, UINT bufferSize, UINT growBytes)
{
    if (buffer == nullptr && bufferSize != 0)
        AfxThrowInvalidArgException();
    Release();
    m_buffer = buffer;
    m_bufferSize = bufferSize;
    m_fileSize = growBytes == 0 ? bufferSize : 0;
    m_growBytes = growBytes;
    m_autoDelete = false;
}

// Clearing m_buffer first stops Release from freeing it. The caller gets the buffer, and the file
// is left empty.
BYTE* CMemFile::Detach()
{
    BYTE* buffer = m_buffer;
    m_buffer = nullptr;
    m_autoDelete = true;
    Release();
    return buffer;
}

BOOL CMemFile::Open(LPCTSTR, UINT, CFileException*)
{
    AfxThrowNotSupportedException();
}

// Capacity starts at the larger of the current capacity and growBytes and adds at least half again
// per step. For example, growBytes 1024, capacity 0 and newSize 5000 go 1024, 2048, 3072, 4608,
// 6912. A fixed attached buffer (growBytes 0) throws.
void CMemFile::Grow(ULONGLONG newSize)
{
    if (newSize <= m_bufferSize)
        return;
    if (m_growBytes == 0 || newSize > SIZE_MAX / 2)
        AfxThrowMemoryException();
    ULONGLONG size = std::max<ULONGLONG>(m_bufferSize, m_growBytes);
    while (size < newSize)
        size += std::max<ULONGLONG>(m_growBytes, size / 2); // geometric, so appends stay linear
    BYTE* grown;
    if (m_autoDelete) {
        grown = static_cast<BYTE*>(std::realloc(m_buffer, static_cast<size_t>(size)));
    } else {
        grown = static_cast<BYTE*>(std::malloc(static_cast<size_t>(size)));
        if (grown != nullptr && m_fileSize != 0)
            std::memcpy(grown, m_buffer, static_cast<size_t>(m_fileSize));
    }
    if (grown == nullptr)
        AfxThrowMemoryException();
    m_buffer = grown;
    m_bufferSize = size;
    m_autoDelete = true;
}

UINT CMemFile::Read(void* buffer, UINT count)
{
    // At or past the end this returns 0 before the null check, so a null buffer is accepted when
    // nothing would be copied.
    if (count == 0 || m_position >= m_fileSize)
        return 0;
    if (buffer == nullptr)
        AfxThrowInvalidArgException();
    UINT n = static_cast<UINT>(std::min<ULONGLONG>(count, m_fileSize - m_position));
    std::memcpy(buffer, m_buffer + m_position, n);
    m_position += n;
    return n;
}

void CMemFile::Write(const void* buffer, UINT count)
{
    if (count == 0)
        return;
    if (buffer == nullptr)
        AfxThrowInvalidArgException();
    ULONGLONG end = m_position + count;
    Grow(end);
    if (m_position > m_fileSize) // written after a seek past the end: the gap reads as zeros
        std::memset(m_buffer + m_fileSize, 0, static_cast<size_t>(m_position - m_fileSize));
    std::memmove(m_buffer + m_position, buffer, count);
    m_position = end;
    m_fileSize = std::max(m_fileSize, end);
}

ULONGLONG CMemFile::Seek(LONGLONG offset, UINT from)
{
    LONGLONG base;
    switch (from) {
    case begin:
        base = 0;
        break;
    case current:
        base = static_cast<LONGLONG>(m_position);
        break;
    case end:
        base = static_cast<LONGLONG>(m_fileSize);
        break;
    default:
        AfxThrowFileException(CFileException::badSeek);
    }
    LONGLONG pos;
    // A seek that overflows or lands before the start throws badSeek. A seek past the end is
    // allowed; a later Write zero-fills the gap.
    if (__builtin_add_overflow(base, offset, &pos) || pos < 0)
        AfxThrowFileException(CFileException::badSeek);
    m_position = static_cast<ULONGLONG>(pos);
    return m_position;
}

// Extends with zeros or truncates; a position beyond the new end is pulled back to it.
void CMemFile::SetLength(ULONGLONG newLength)
{
    Grow(newLength);
    if (newLength > m_fileSize)
        std::memset(m_buffer + m_fileSize, 0, static_cast<size_t>(newLength - m_fileSize));
    m_fileSize = newLength;
    m_position = std::min(m_position, m_fileSize);
}

void CMemFile::Close()
{
    Release();
}

void CMemFile::Abort()
{
    Release();
}

std::vector<BYTE> CMemFile::CopyData() const
{
    return std::vector<BYTE>(m_buffer, m_buffer + m_fileSize);
}
