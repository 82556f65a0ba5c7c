/* The framework's exception classes. They are thrown by value and caught by reference:
 * throw CArchiveException(CArchiveException::endOfFile, name); catch (CException& e).
 *
 * Headers of the archive layer: cstring.h, object.h, exceptions.h, collections.h, file.h,
 * archive.h. */
#ifndef QX_ARCHIVE_EXCEPTIONS_H
#define QX_ARCHIVE_EXCEPTIONS_H

#include "archive/cstring.h"
#include "archive/object.h"

class QX_EXPORT CException : public CObject
{
    DECLARE_DYNAMIC(CException)
public:
    CException() = default;
    CException(const CException&) : CObject() {}
    CException& operator=(const CException&) { return *this; }
    ~CException() override;

    /* Copies the message (cut on a character boundary, NUL-terminated) into the buffer;
     * FALSE when there is no message. The help context is 0. */
    virtual BOOL GetErrorMessage(LPTSTR buffer, UINT bufferSize, UINT* helpContext = nullptr) const;
    /* The message as a string (empty when none). */
    virtual CString GetErrorText() const;
    /* Kept so that code written for heap exceptions reads the same; nothing to free. */
    void Delete() {}
};

class QX_EXPORT CMemoryException : public CException
{
    DECLARE_DYNAMIC(CMemoryException)
public:
    CMemoryException() = default;
    CString GetErrorText() const override;
};

/* A bad argument, such as an index out of range of a string or collection. */
class QX_EXPORT CInvalidArgException : public CException
{
    DECLARE_DYNAMIC(CInvalidArgException)
public:
    CInvalidArgException() = default;
    CString GetErrorText() const override;
};

class QX_EXPORT CNotSupportedException : public CException
{
    DECLARE_DYNAMIC(CNotSupportedException)
public:
    CNotSupportedException() = default;
    CString GetErrorText() const override;
};

/* A system resource (a thread, an event, a mutex) could not be made. */
class QX_EXPORT CResourceException : public CException
{
    DECLARE_DYNAMIC(CResourceException)
public:
    CResourceException() = default;
    CString GetErrorText() const override;
};

class QX_EXPORT CArchiveException : public CException
{
    DECLARE_DYNAMIC(CArchiveException)
public:
    enum {
        none = 0,
        genericException = 1,
        readOnly = 2,   // storing into an archive that loads
        endOfFile = 3,  // the data ends inside a value, or a length goes past the data
        writeOnly = 4,  // loading from an archive that stores
        badIndex = 5,   // an object or class reference that names no earlier entry
        badClass = 6,   // a class name no registered class bears, or of the wrong kind
        badSchema = 7,  // a schema number the class does not accept
        bufferFull = 9, // a caller's buffer too small for what the archive holds
    };

    explicit CArchiveException(int cause = none, LPCTSTR archiveName = nullptr);
    CString GetErrorText() const override;

    int m_cause;
    CString m_strFileName;
};

#ifndef ERROR_FILE_TOO_LARGE
#define ERROR_FILE_TOO_LARGE 223L
#endif

/* A file whose data cannot be read as what it claims to be carries m_lOsError
 * ERROR_INVALID_DATA (cause invalidFile), ERROR_FILE_TOO_LARGE (invalidFile: past a size
 * limit) or ERROR_HANDLE_EOF (endOfFile: cut short); its text says so. */
class QX_EXPORT CFileException : public CException
{
    DECLARE_DYNAMIC(CFileException)
public:
    enum {
        none = 0,
        genericException = 1,
        fileNotFound = 2,
        badPath = 3,
        tooManyOpenFiles = 4,
        accessDenied = 5,
        invalidFile = 6,
        removeCurrentDir = 7,
        directoryFull = 8,
        badSeek = 9,
        hardIO = 10,
        sharingViolation = 11,
        lockViolation = 12,
        diskFull = 13,
        endOfFile = 14,
    };

    /* osError is the Win32 code (Win32FromErrno of the errno). */
    explicit CFileException(int cause = none, LONG osError = -1, LPCTSTR fileName = nullptr);
    CString GetErrorText() const override;

    /* The cause that an errno stands for. */
    static int ErrnoToException(int err);
    /* Throws the CFileException of an errno, with its Win32 code as m_lOsError. */
    [[noreturn]] static void ThrowErrno(int err, LPCTSTR fileName = nullptr);

    int m_cause;
    LONG m_lOsError;
    CString m_strFileName;
};

/* The framework's throw helpers. */
[[noreturn]] QX_EXPORT void AfxThrowArchiveException(int cause, LPCTSTR archiveName = nullptr);
[[noreturn]] QX_EXPORT void AfxThrowFileException(int cause, LONG osError = -1, LPCTSTR fileName = nullptr);
[[noreturn]] QX_EXPORT void AfxThrowMemoryException();
[[noreturn]] QX_EXPORT void AfxThrowInvalidArgException();
[[noreturn]] QX_EXPORT void AfxThrowNotSupportedException();
[[noreturn]] QX_EXPORT void AfxThrowResourceException();

#endif
