// The exception of a failed driver call: the thread's last error when it was made, and the
// driver's text for it.
#ifndef QX_PELLINX_PELLINEXCEPTION_H
#define QX_PELLINX_PELLINEXCEPTION_H

#include "archive/exceptions.h"

class CPellinException : public CException
{
    DECLARE_DYNAMIC(CPellinException)
public:
    // Takes the thread's last error and its text at this point.
    CPellinException();
    ~CPellinException() override;

    // "Pellin: TEXT  0xCODE - CODE", cut to the buffer (terminator included); TRUE. The help
    // context is left as it is.
    BOOL GetErrorMessage(LPTSTR buffer, UINT bufferSize, UINT* helpContext = nullptr) const override;
    CString GetErrorText() const override;

    DWORD m_errorCode;
    CString m_text;
};

// Throws CPellinException when a driver call returned 0.
void ThrowPellinErrorIfFailed(int result);
// Throws CWin32Exception with the context and the code.
[[noreturn]] void ThrowWin32Exception(LPCSTR context, DWORD code);
// A framework exception's message, at most 511 characters; empty when it has none.
CString GetExceptionMessage(const CException& e);

#endif
