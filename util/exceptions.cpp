/*
 * Builds the texts of the library's exception classes and throws them. Each constructor or
 * GetErrorText composes the message, and GetErrorMessage copies it into the caller's buffer
 * through CopyMessage. CWin32Exception reads its code before formatting and leaves the thread's
 * last error as it found it. ChangeVariantType and ThrowComError turn component failures into
 * these exceptions.
 */
#include "exceptions.h"

#include "base/lasterror.h"
#include "base/textconv.h"
#include "resstring.h"

#include <cstring>

IMPLEMENT_DYNAMIC(CStringException, CException)
IMPLEMENT_DYNAMIC(CWin32Exception, CStringException)
IMPLEMENT_DYNAMIC(CQMResourceException, CException)

namespace {

void CopyMessage(const CString& text, LPTSTR buffer, UINT bufferSize)
{
    // A null buffer or a zero size copies nothing, and GetErrorMessage still returns TRUE.
    if (buffer && bufferSize > 0)
        CopyUtf8(buffer, bufferSize, text.Str());
}

const char* SelectSeparator(LPCTSTR context, BOOL lineBreak)
{
    // The line-break flag wins even over an empty context, so such a message starts with a line
    // break.
    if (lineBreak)
        return "\n";
    if (!context || !*context)
        return "";
    return "  ";
}

} // namespace

CStringException::CStringException(LPCTSTR text) : m_message(text) {}

CStringException::~CStringException() = default;

BOOL CStringException::GetErrorMessage(LPTSTR buffer, UINT bufferSize, UINT*) const
{
    CopyMessage(m_message, buffer, bufferSize);
    return TRUE;
}

// The code is taken in the argument list, before any base or member is built.
CWin32Exception::CWin32Exception(LPCTSTR context, BOOL lineBreak)
    : CWin32Exception(SFromLastError{}, GetLastError(), context, lineBreak)
{
    // Puts back the code read in the argument list, so a caller that calls GetLastError after
    // building the exception still sees that failure.
    SetLastError(m_error);
}

CWin32Exception::CWin32Exception(LPCTSTR context, DWORD code, BOOL lineBreak)
    : CWin32Exception(SFromLastError{}, code, context, lineBreak)
{
}

CWin32Exception::CWin32Exception(SFromLastError, DWORD error, LPCTSTR context, BOOL lineBreak)
    : CStringException(nullptr), m_error(error)
{
    LastErrorKeeper keep; // the text is built without touching the caller's last error
    m_message = CString(context) + SelectSeparator(context, lineBreak) + FormatErrorCodeText(m_error);
}

CWin32Exception::~CWin32Exception() = default;

CQMResourceException::CQMResourceException(LPCSTR sourceFile, int line)
    : m_sourceFile(sourceFile), m_line(line)
{
}

CQMResourceException::~CQMResourceException() = default;

CString CQMResourceException::GetErrorText() const
{
    const char* file = m_sourceFile ? m_sourceFile : "";
    const char* name = file;
    for (const char* p = file; *p; ++p) {
        if (*p == '/' || *p == '\\')
            name = p + 1;
    }
    return FormatResourceString(kMessageId, MakeResourceString(AFX_IDS_RESOURCE_EXCEPTION), name, m_line);
}

BOOL CQMResourceException::GetErrorMessage(LPTSTR buffer, UINT bufferSize, UINT*) const
{
    CopyMessage(GetErrorText(), buffer, bufferSize);
    return TRUE;
}

void ThrowStringException(LPCTSTR text)
{
    throw CStringException(text);
}

void ThrowWin32Exception(LPCTSTR context, BOOL lineBreak)
{
    throw CWin32Exception(context, lineBreak);
}

void ThrowQMResourceException(LPCSTR sourceFile, int line)
{
    throw CQMResourceException(sourceFile, line);
}

void ThrowComError(HRESULT hr, int contextId)
{
    CString systemText = GetSystemMessageText(DWORD(hr));
    // ThrowStringException does not return, so the form with a context below runs only for a
    // contextId other than -1.
    if (contextId == -1)
        ThrowStringException(FormatMessageString("Error: %1 (0x%2!08X!)", systemText, hr));
    ThrowStringException(
        FormatMessageString("%1 %2 (0x%3!08X!)", MakeResourceString(UINT(contextId)), systemText, hr));
}

BOOL ChangeVariantType(VARIANT& value, VARTYPE type)
{
    HRESULT hr = VariantChangeType(&value, &value, 0, type);
    if (SUCCEEDED(hr))
        return TRUE;
    if (hr == DISP_E_TYPEMISMATCH || hr == DISP_E_OVERFLOW)
        return FALSE;
    if (hr == E_OUTOFMEMORY)
        AfxThrowMemoryException();
    // Every other failure ends here; ThrowComError does not return, so no value is needed.
    ThrowComError(hr);
}
