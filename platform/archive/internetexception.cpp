// The internet exception and its messages.
#include "archive/internetexception.h"

#include "base/winerror.h"

// With no factory and schema 0xFFFF, this exception has a class record for IsKindOf but cannot be
// created by name or archived.
IMPLEMENT_DYNAMIC(CInternetException, CException)

CInternetException::CInternetException(DWORD error, DWORD_PTR context)
    : m_dwContext(context), m_dwError(error)
{
}

// Maps each known internet code to fixed text; any other value gets a message with its number.
CString CInternetException::GetErrorText() const
{
    CString text;
    switch (m_dwError) {
    case ERROR_INTERNET_OUT_OF_HANDLES:
        text = "No more internet handles could be generated.";
        break;
    case ERROR_INTERNET_TIMEOUT:
        text = "The operation timed out.";
        break;
    case ERROR_INTERNET_INVALID_URL:
        text = "The URL is invalid.";
        break;
    case ERROR_INTERNET_UNRECOGNIZED_SCHEME:
        text = "The URL does not use a recognized protocol.";
        break;
    case ERROR_INTERNET_NAME_NOT_RESOLVED:
        text = "The server name or address could not be resolved.";
        break;
    case ERROR_INTERNET_OPERATION_CANCELLED:
        text = "The operation was canceled.";
        break;
    case ERROR_INTERNET_CANNOT_CONNECT:
        text = "A connection with the server could not be established.";
        break;
    case ERROR_INTERNET_CONNECTION_ABORTED:
        text = "The connection with the server was terminated abnormally.";
        break;
    case ERROR_INTERNET_CONNECTION_RESET:
        text = "The connection with the server was reset.";
        break;
    case ERROR_HTTP_INVALID_SERVER_RESPONSE:
        text = "The server returned an invalid or unrecognized response.";
        break;
    case ERROR_HTTP_REDIRECT_FAILED:
        text = "The redirection failed: too many redirections, or to a protocol other than HTTP.";
        break;
    // This is the code a reply over the caller's size limit carries.
    case ERROR_MORE_DATA:
        text = "The server's reply is longer than allowed.";
        break;
    default:
        // 100 to 999 is read as an HTTP status, so 404 gives "The server answered with HTTP status
        // 404.". ERROR_INTERNET_INTERNAL_ERROR (12004) has no case and gets "An internet error
        // occurred (12004).".
        if (m_dwError >= 100 && m_dwError <= 999)
            text.Format("The server answered with HTTP status %u.", static_cast<unsigned>(m_dwError));
        else
            text.Format("An internet error occurred (%u).", static_cast<unsigned>(m_dwError));
        break;
    }
    return text;
}

void AfxThrowInternetException(DWORD_PTR context, DWORD error)
{
    // The arguments are swapped to match the constructor's order, error first; thrown by value and
    // caught by reference.
    throw CInternetException(error, context);
}
