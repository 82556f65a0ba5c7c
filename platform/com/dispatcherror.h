/* An automation error with its own code: thrown by a dispatch member, it reaches the caller as
 * DISP_E_EXCEPTION with this code and description in its EXCEPINFO (other exceptions give
 * E_UNEXPECTED). */
#ifndef QX_COM_DISPATCHERROR_H
#define QX_COM_DISPATCHERROR_H

#include "archive/exceptions.h"
#include "com/hresult.h"

class QX_EXPORT CDispatchErrorException : public CException
{
public:
    CDispatchErrorException(HRESULT scode, const CString& description)
        : m_scode(scode), m_description(description)
    {
    }
    CString GetErrorText() const override { return m_description; }

    HRESULT m_scode;
    CString m_description;
};

#endif
