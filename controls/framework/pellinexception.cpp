/*
 * Builds the exception of a failed driver call from the thread's last error and the driver's text
 * for it, and formats it for the framework's messages; helpers throw it or a Win32 exception and
 * read any framework exception's message.
 */
#include "framework/pellinexception.h"

#include "framework/driverbinding.h"

#include "base/lasterror.h"
#include "base/textconv.h"
#include "exceptions.h"
#include "format.h"

IMPLEMENT_DYNAMIC(CPellinException, CException)

CPellinException::CPellinException() : m_errorCode(GetLastError())
{
    m_text = GetPellinErrorText(m_errorCode);
    // The last error is set back after the text is looked up, so the throw leaves it as it was.
    SetLastError(m_errorCode);
}

CPellinException::~CPellinException() = default;

CString CPellinException::GetErrorText() const
{
    // A code of 5 gives "0x00000005 - 5": %2 is printed as eight hex digits and %3 as unsigned
    // decimal.
    return FormatMessageString("Pellin: %1  0x%2!08X! - %3!u!", m_text, m_errorCode, m_errorCode);
}

BOOL CPellinException::GetErrorMessage(LPTSTR buffer, UINT bufferSize, UINT*) const
{
    if (buffer && bufferSize > 0)
        CopyUtf8(buffer, bufferSize, static_cast<const char*>(GetErrorText()));
    return TRUE;
}

void ThrowPellinErrorIfFailed(int result)
{
    if (!result)
        throw CPellinException();
}

void ThrowWin32Exception(LPCSTR context, DWORD code)
{
    throw CWin32Exception(context, code);
}

CString GetExceptionMessage(const CException& e)
{
    char buffer[512] = {};
    try {
        if (!e.GetErrorMessage(buffer, sizeof(buffer)))
            buffer[0] = 0;
    } catch (CException&) {
        buffer[sizeof(buffer) - 1] = 0;
    }
    return buffer;
}
