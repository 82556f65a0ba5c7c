// The library's exception classes. They carry a ready-made text, are thrown by value and
// caught by reference (catch (CException& e)), and tell their kind through IsKindOf.
#ifndef QX_UTIL_EXCEPTIONS_H
#define QX_UTIL_EXCEPTIONS_H

#include "archive/exceptions.h"
#include "com/hresult.h"
#include "com/variant.h"

// An error described by its text alone.
class CStringException : public CException
{
    DECLARE_DYNAMIC(CStringException)
public:
    explicit CStringException(LPCTSTR text);
    ~CStringException() override;

    // Copies the text, cut to the buffer (terminator included, never inside a character);
    // TRUE. The help context is left as it is.
    BOOL GetErrorMessage(LPTSTR buffer, UINT bufferSize, UINT* helpContext = nullptr) const override;
    CString GetErrorText() const override { return m_message; }

protected:
    CString m_message;
};

// A failed system call: the context, a separator and the text of the thread's last error.
// The separator is "\n" with the line-break flag, nothing after an empty context, else two
// spaces. The code is read on entry, before anything that formats the text could change it,
// and the thread's last error still holds it afterwards.
//
// The forms with a code take it as given instead of the last error (and leave the last error
// alone). Pass the code as a DWORD or an ERROR_ constant: a BOOL, int or LONG second argument
// is the line-break flag.
class CWin32Exception : public CStringException
{
    DECLARE_DYNAMIC(CWin32Exception)
public:
    CWin32Exception(LPCTSTR context, BOOL lineBreak);
    CWin32Exception(LPCTSTR context, DWORD code, BOOL lineBreak = FALSE);
    // The ERROR_ constants are long: without this they would fit both forms above.
    CWin32Exception(LPCTSTR context, long code, BOOL lineBreak = FALSE)
        : CWin32Exception(context, DWORD(code), lineBreak)
    {
    }
    ~CWin32Exception() override;

    DWORD GetErrorCode() const { return m_error; }

private:
    struct SFromLastError
    {
    };
    CWin32Exception(SFromLastError, DWORD error, LPCTSTR context, BOOL lineBreak);

    DWORD m_error;
};

// A resource that could not be had, with the source place that asked for it.
class CQMResourceException : public CException
{
    DECLARE_DYNAMIC(CQMResourceException)
public:
    // sourceFile is kept as given: pass a literal such as __FILE__.
    CQMResourceException(LPCSTR sourceFile, int line);
    ~CQMResourceException() override;

    // String 31016 formatted with the framework's resource-failure text, the file name of the
    // source path and the line; copied as CStringException does. TRUE.
    BOOL GetErrorMessage(LPTSTR buffer, UINT bufferSize, UINT* helpContext = nullptr) const override;
    CString GetErrorText() const override;

    LPCSTR GetSourceFile() const { return m_sourceFile; }
    int GetSourceLine() const { return m_line; }

    // The framework's message identifier of a resource failure.
    static constexpr UINT kMessageId = 31016;

private:
    LPCSTR m_sourceFile;
    int m_line;
};

[[noreturn]] void ThrowStringException(LPCTSTR text);
[[noreturn]] void ThrowWin32Exception(LPCTSTR context, BOOL lineBreak);
[[noreturn]] void ThrowQMResourceException(LPCSTR sourceFile, int line);

// Throws a CStringException for a failed component call: "Error: <system text> (0x<hr>)", or
// with a context string "<context> <system text> (0x<hr>)". contextId -1: no context.
// (The component layer keeps no per-thread error information yet; when it does, a call that
// left some is reported with it.)
[[noreturn]] void ThrowComError(HRESULT hr, int contextId = -1);

// Converts a VARIANT in place to the type. FALSE when the value does not fit the type (type
// mismatch, overflow); any other failure throws: CMemoryException when out of memory, else a
// CStringException as ThrowComError makes it.
BOOL ChangeVariantType(VARIANT& value, VARTYPE type);

#endif
