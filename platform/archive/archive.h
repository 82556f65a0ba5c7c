/* CArchive: the framework's binary archive over a CFile, buffered.
 *
 * Headers of the archive layer: cstring.h, object.h, exceptions.h, collections.h, file.h,
 * archive.h.
 *
 * Format (little-endian throughout):
 *  - BYTE, WORD, DWORD, LONG (and int), float, double, LONGLONG as their 1, 2, 4, 4, 4, 8, 8
 *    raw bytes; bool as one byte.
 *  - Strings: a length, then the characters. Length BYTE when below 0xFF; else 0xFF and a
 *    WORD when below 0xFFFE; else 0xFF, WORD 0xFFFF and a DWORD. A wide string begins with
 *    0xFF and the WORD 0xFFFE, then a length in the same forms counting UTF-16 units.
 *    CString stores 8-bit text in Windows-1252 (converted from and to UTF-8); wide
 *    strings load into a CString converted to UTF-8; CStringW stores the wide form.
 *  - Objects: WORD 0x0000 for null; WORD 0xFFFF (new class) then schema WORD, name length
 *    WORD and the name, then the object's own data; WORD 0x8000|index (a class stored
 *    before) then the object's data; WORD index (an object stored before). Indices
 *    above 0x7FFE are written as WORD 0x7FFF and a DWORD: the index, or 0x80000000|index
 *    for a class. Classes and objects share one numbering per archive, from 1.
 *  - Counts: WORD when below 0xFFFF, else WORD 0xFFFF and a DWORD.
 *
 * Loading never reads past the data and never trusts a length: malformed input throws
 * CArchiveException (endOfFile for data that ends early or a length past the data,
 * badClass, badSchema, badIndex as their names say). Loading from an archive that stores
 * throws writeOnly, storing into one that loads throws readOnly. */
#ifndef QX_ARCHIVE_ARCHIVE_H
#define QX_ARCHIVE_ARCHIVE_H

#include "archive/cstring.h"
#include "archive/exceptions.h"
#include "archive/file.h"
#include "archive/object.h"

#include <memory>

class CDocument;

class QX_EXPORT CArchive
{
public:
    enum Mode : UINT {
        store = 0,
        load = 1,
        bNoFlushOnDelete = 2,
        bNoByteSwap = 4,
    };

    /* The archive works on the file from its current position; the file stays the
     * caller's. bufferSize below 128 is taken as 128. */
    CArchive(CFile* file, UINT mode, int bufferSize = 4096, void* buffer = nullptr);
    /* Flushes a storing archive that was not closed (failures are dropped: call Close to
     * see them). */
    ~CArchive();
    CArchive(const CArchive&) = delete;
    CArchive& operator=(const CArchive&) = delete;

    BOOL IsLoading() const { return m_loading; }
    BOOL IsStoring() const { return !m_loading; }
    BOOL IsByteSwapping() const { return FALSE; }
    /* TRUE when nothing buffered is left to read. */
    BOOL IsBufferEmpty() const;
    CFile* GetFile() const { return m_file; }

    /* Storing: writes out the buffer. Loading: discards what was read ahead and moves the
     * file back to the archive's position, so the file can be sought and read directly. */
    void Flush();
    /* Flushes and detaches the file (loading: the file is left at the archive's position
     * when it can seek). */
    void Close();
    /* Detaches the file without writing what is buffered. */
    void Abort();

    /* The archive's logical position in the file. */
    ULONGLONG GetPosition() const;
    /* Flushes, then seeks the file; the archive goes on from there (loading or storing). A
     * loading archive also forgets the classes and objects whose records begin at or after
     * the new position: a reader that goes back over a failed record of an optional class
     * reads it again under the same numbers, so later references keep their meaning. */
    ULONGLONG Seek(LONGLONG offset, UINT from);
    /* Bytes left to read from the archive's position to the end of the file; the largest
     * value when the file cannot tell. */
    ULONGLONG GetBytesLeft() const;
    /* Throws endOfFile when the file is known to hold fewer than count bytes past the
     * archive's position. For checking a length read from the data before using it. */
    void CheckAvailable(ULONGLONG count) const;

    /* Reads up to count bytes; fewer only at the end of the data. */
    UINT Read(void* buffer, UINT count);
    /* Reads exactly count bytes or throws endOfFile. */
    void ReadExact(void* buffer, UINT count);
    void Write(const void* buffer, UINT count);

    /* Text lines: WriteString writes the text as it is (UTF-8, no line end added).
     * ReadString reads up to a line feed (a CR before it is dropped); FALSE at the end of
     * the data with nothing read. The buffer form reads at most maxCount-1 chars, keeps
     * the line feed when it fits, always terminates, and returns null at the end. */
    void WriteString(LPCTSTR text);
    BOOL ReadString(CString& text);
    LPTSTR ReadString(LPTSTR buffer, UINT maxCount);

    /* Counts of collections. */
    void WriteCount(DWORD_PTR count);
    DWORD_PTR ReadCount();

    /* The length prefix of strings (wide: the 0xFF 0xFFFE marker first). ReadStringLength
     * gives the length in characters and sets *wide; it checks the length against the
     * data left (each character 1 or 2 bytes). */
    void WriteStringLength(DWORD_PTR length, bool wide);
    DWORD_PTR ReadStringLength(bool* wide);

    /* Objects and classes. ReadObject with a requested class refuses (badClass) a record of
     * any class not derived from it, before creating anything. */
    void WriteObject(const CObject* object);
    CObject* ReadObject(const CRuntimeClass* requested);
    /* As ReadObject, but a reference to an object loaded before throws badIndex (null is
     * accepted). For records that own what they read: a crafted file cannot then hand one
     * object to two owners. */
    CObject* ReadOwnedObject(const CRuntimeClass* requested);
    /* As ReadObject, but only a reference to an object loaded before (or null) is accepted:
     * a new object throws badIndex before anything is created. For pointers to an object that
     * another record owns: a new object there would belong to nobody. */
    CObject* ReadObjectReference(const CRuntimeClass* requested);
    /* The store forms of the two above: WriteOwnedObject throws badIndex for an object
     * stored before (it would go out as a reference), WriteObjectReference for one not
     * stored yet (it would go out whole). The writer then never makes a file that its own
     * reader refuses. */
    void WriteOwnedObject(const CObject* object);
    void WriteObjectReference(const CObject* object);
    void WriteClass(const CRuntimeClass* runtimeClass);
    /* Reads a class reference (a new class or a class stored before); an object reference
     * or null throws badIndex unless objectTag is given, which then receives it (null
     * returned). */
    CRuntimeClass* ReadClass(const CRuntimeClass* requested = nullptr, UINT* schema = nullptr,
                             DWORD* objectTag = nullptr);
    void SerializeClass(const CRuntimeClass* runtimeClass);
    /* Counts an object stored or loaded outside the archive, as if it had been written
     * here, so later references to it resolve. */
    void MapObject(const CObject* object);

    /* The schema of the object being loaded; reading it resets it to (UINT)-1. */
    UINT GetObjectSchema();
    void SetObjectSchema(UINT schema) { m_nObjectSchema = schema; }

    CArchive& operator<<(BYTE value);
    CArchive& operator<<(WORD value);
    CArchive& operator<<(LONG value);
    CArchive& operator<<(DWORD value);
    CArchive& operator<<(float value);
    CArchive& operator<<(double value);
    CArchive& operator<<(short value);
    CArchive& operator<<(char value);
    CArchive& operator<<(signed char value);
    CArchive& operator<<(bool value);
    CArchive& operator<<(LONGLONG value);
    CArchive& operator<<(ULONGLONG value);
    CArchive& operator<<(const CString& value);
    CArchive& operator<<(const CStringW& value);
    CArchive& operator<<(const CObject* object)
    {
        WriteObject(object);
        return *this;
    }

    CArchive& operator>>(BYTE& value);
    CArchive& operator>>(WORD& value);
    CArchive& operator>>(LONG& value);
    CArchive& operator>>(DWORD& value);
    CArchive& operator>>(float& value);
    CArchive& operator>>(double& value);
    CArchive& operator>>(short& value);
    CArchive& operator>>(char& value);
    CArchive& operator>>(signed char& value);
    CArchive& operator>>(bool& value);
    CArchive& operator>>(LONGLONG& value);
    CArchive& operator>>(ULONGLONG& value);
    CArchive& operator>>(CString& value);
    CArchive& operator>>(CStringW& value);
    CArchive& operator>>(CObject*& object)
    {
        object = ReadObject(nullptr);
        return *this;
    }
    CArchive& operator>>(const CObject*& object)
    {
        object = ReadObject(nullptr);
        return *this;
    }

    /* Public as in the framework: the schema of the object being loaded, the document the
     * archive belongs to (set by the caller), and the name reported in exceptions. */
    UINT m_nObjectSchema = static_cast<UINT>(-1);
    CDocument* m_pDocument = nullptr;
    CString m_strFileName;

private:
    struct CMaps;

    [[noreturn]] void Throw(int cause) const;
    void RequireLoading() const;
    void RequireStoring() const;
    void FillAtLeast(UINT count); // throws endOfFile when the data ends first
    bool FillSome();              // false at the end of the data
    void FlushStore();
    template <class T> void Put(T value);
    template <class T> T Get();
    void ReadChars(std::string& out, DWORD_PTR count);
    enum class EObjectForm { any, owned, reference };
    CObject* ReadObjectImpl(const CRuntimeClass* requested, EObjectForm form);
    CRuntimeClass* ReadClassImpl(const CRuntimeClass* requested, UINT* schema, DWORD* objectTag,
                                 bool classAllowed);
    ULONGLONG LoadPosition() const; // kUnknownPosition over a file that cannot tell
    void RefreshFileEnd() const;    // with the buffer drained: asks the file where it is
    bool IsStored(const CObject* object) const;

    CFile* m_file;
    bool m_loading;
    bool m_noFlushOnDelete;
    std::unique_ptr<BYTE[]> m_ownBuffer;
    BYTE* m_buffer;
    UINT m_bufferSize;
    UINT m_cur = 0; // next byte to read or write
    UINT m_max = 0; // loading: end of the valid data in the buffer
    // Loading: the file's position at the end of the buffered data, so that the load map can
    // note where each record began without asking the file; unknown until the first fill.
    mutable ULONGLONG m_fileEnd = ~0ULL;
    mutable bool m_unseekable = false;
    ULONGLONG m_tagPosition = ~0ULL; // where the last tag read began
    std::unique_ptr<CMaps> m_maps;
};

#endif
