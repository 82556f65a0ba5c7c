/* CFile over a POSIX descriptor and CMemFile in memory.
 *
 * Headers of the archive layer: cstring.h, object.h, exceptions.h, collections.h, file.h,
 * archive.h.
 *
 * Failures throw CFileException (the Open forms return FALSE and fill the caller's
 * exception instead). Paths are local paths used as they are. The share modes are
 * advisory locks between openers of this layer: shareExclusive takes an exclusive lock,
 * shareDenyWrite and shareDenyRead a shared one, shareDenyNone and shareCompat none.
 * Descriptors are never inherited by child processes. */
#ifndef QX_ARCHIVE_FILE_H
#define QX_ARCHIVE_FILE_H

#include "archive/cstring.h"
#include "archive/exceptions.h"
#include "archive/object.h"

#include <vector>

class QX_EXPORT CFile : public CObject
{
    DECLARE_DYNAMIC(CFile)
public:
    enum OpenFlags : UINT {
        modeRead = 0x0000,
        modeWrite = 0x0001,
        modeReadWrite = 0x0002,
        shareCompat = 0x0000,
        shareExclusive = 0x0010,
        shareDenyWrite = 0x0020,
        shareDenyRead = 0x0030,
        shareDenyNone = 0x0040,
        modeNoInherit = 0x0080,
        modeCreate = 0x1000,
        modeNoTruncate = 0x2000,
        typeText = 0x4000,
        typeBinary = 0x8000,
        osNoBuffer = 0x10000,
        osWriteThrough = 0x20000,
        osRandomAccess = 0x40000,
        osSequentialScan = 0x80000,
    };
    enum SeekPosition : UINT {
        begin = 0,
        current = 1,
        end = 2,
    };

    CFile();
    /* Opens or throws CFileException. */
    CFile(LPCTSTR fileName, UINT openFlags);
    ~CFile() override; // closes without throwing

    /* FALSE on failure, with the cause in *error when given. */
    virtual BOOL Open(LPCTSTR fileName, UINT openFlags, CFileException* error = nullptr);
    /* Reads up to count bytes; fewer only at the end of the file (a pipe or device gives
     * what one read returns). */
    virtual UINT Read(void* buffer, UINT count);
    /* Writes all count bytes or throws (diskFull when the disk is full). */
    virtual void Write(const void* buffer, UINT count);
    /* Returns the new position; a position before the start throws badSeek. */
    virtual ULONGLONG Seek(LONGLONG offset, UINT from);
    virtual ULONGLONG GetPosition() const;
    virtual ULONGLONG GetLength() const;
    virtual void SetLength(ULONGLONG newLength);
    virtual void Flush();
    /* Closes; throws when the close reports a failure (data may be lost). */
    virtual void Close();
    /* Closes, ignoring every failure. */
    virtual void Abort();

    void SeekToBegin() { Seek(0, begin); }
    ULONGLONG SeekToEnd() { return Seek(0, end); }

    virtual CString GetFileName() const;  // the name part
    virtual CString GetFileTitle() const; // the name part without its extension
    virtual CString GetFilePath() const;  // as given to Open
    virtual void SetFilePath(LPCTSTR path);

    virtual BOOL IsOpen() const { return m_fd >= 0; }
    int GetDescriptor() const { return m_fd; }

    static void Rename(LPCTSTR oldName, LPCTSTR newName);
    static void Remove(LPCTSTR fileName);

protected:
    [[noreturn]] void ThrowErrno(int err) const;

private:
    int m_fd = -1;
    bool m_regular = false;
    CString m_strFilePath;
};

/* A file in memory: growable (its own buffer, grown by growBytes at a time), or over a
 * caller's buffer. Over a caller's buffer with growBytes 0 the file is the buffer's
 * contents and fixed in size: writing past its end throws CMemoryException. With
 * growBytes the file starts empty in the buffer, and growing past it moves the data to
 * a buffer of our own (the caller's buffer is never reallocated or freed). */
class QX_EXPORT CMemFile : public CFile
{
    DECLARE_DYNAMIC(CMemFile)
public:
    explicit CMemFile(UINT growBytes = 1024);
    CMemFile(BYTE* buffer, UINT bufferSize, UINT growBytes = 0);
    ~CMemFile() override;

    /* Works over the caller's buffer from now on; the old contents are dropped. */
    void Attach(BYTE* buffer, UINT bufferSize, UINT growBytes = 0);
    /* Hands the buffer back (the caller frees an own buffer with free()); the file is
     * empty afterwards. */
    BYTE* Detach();

    BOOL Open(LPCTSTR fileName, UINT openFlags, CFileException* error = nullptr) override;
    UINT Read(void* buffer, UINT count) override;
    void Write(const void* buffer, UINT count) override;
    ULONGLONG Seek(LONGLONG offset, UINT from) override;
    ULONGLONG GetPosition() const override { return m_position; }
    ULONGLONG GetLength() const override { return m_fileSize; }
    void SetLength(ULONGLONG newLength) override;
    void Flush() override {}
    void Close() override;
    void Abort() override;
    BOOL IsOpen() const override { return TRUE; }

    /* A copy of the contents (ours, for tests and callers that keep the bytes). */
    std::vector<BYTE> CopyData() const;

private:
    void Grow(ULONGLONG newSize);
    void Release();

    BYTE* m_buffer = nullptr;
    ULONGLONG m_bufferSize = 0;
    ULONGLONG m_fileSize = 0;
    ULONGLONG m_position = 0;
    UINT m_growBytes = 1024;
    bool m_autoDelete = true; // our own buffer (freed with free())
};

#endif
