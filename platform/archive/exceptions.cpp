// The framework's exception classes and their messages.
#include "archive/exceptions.h"

#include "base/lasterror.h"
#include "base/textconv.h"
#include "base/winerror.h"

#include <cerrno>

// Registers each exception class with the runtime-class machinery and gives each one its message
// text. The base GetErrorMessage copies whatever the virtual GetErrorText returns, so subclasses
// only override GetErrorText. Archive and file exceptions build their sentence from m_cause and
// the file name, and use a placeholder name when none was given. ErrnoToException turns an errno
// into a file cause, and ThrowErrno pairs that cause with the Win32 code of the same errno. The
// Afx helpers throw each class by value, to be caught by reference.
IMPLEMENT_DYNAMIC(CException, CObject)
IMPLEMENT_DYNAMIC(CMemoryException, CException)
IMPLEMENT_DYNAMIC(CInvalidArgException, CException)
IMPLEMENT_DYNAMIC(CNotSupportedException, CException)
IMPLEMENT_DYNAMIC(CResourceException, CException)
IMPLEMENT_DYNAMIC(CArchiveException, CException)
IMPLEMENT_DYNAMIC(CFileException, CException)

namespace {

// A null name becomes the empty string in CString, so exceptions built with the default name
// argument also get the placeholder here.
CString NameOrUnnamed(const CString& name)
{
    return name.IsEmpty() ? CString("an unnamed file") : name;
}

} // namespace

CException::~CException() = default;

// The help context is set to 0 before the buffer check, so callers get 0 even when FALSE is
// returned. The result says only whether a message exists: a message cut short to fit a small
// buffer still returns TRUE.
BOOL CException::GetErrorMessage(LPTSTR buffer, UINT bufferSize, UINT* helpContext) const
{
    if (helpContext != nullptr)
        *helpContext = 0;
    if (buffer == nullptr || bufferSize == 0)
        return FALSE;
    CString text = GetErrorText();
    CopyUtf8(buffer, bufferSize, text.Str());
    return !text.IsEmpty();
}

// A plain CException has no text, so its GetErrorMessage returns FALSE.
CString CException::GetErrorText() const
{
    return CString();
}

CString CMemoryException::GetErrorText() const
{
    return "Out of memory.";
}

CString CInvalidArgException::GetErrorText() const
{
    return "An invalid argument was encountered.";
}

CString CNotSupportedException::GetErrorText() const
{
    return "The request is not supported.";
}

CString CResourceException::GetErrorText() const
{
    return "A required resource was unavailable.";
}

CArchiveException::CArchiveException(int cause, LPCTSTR archiveName)
    : m_cause(cause), m_strFileName(archiveName)
{
}

// genericException (1) and any cause outside the enum fall to the default sentence. For example,
// cause 1 with no name gives "An unknown error occurred while accessing an unnamed file."
CString CArchiveException::GetErrorText() const
{
    CString name = NameOrUnnamed(m_strFileName);
    CString text;
    switch (m_cause) {
    case none:
        text = "No error occurred.";
        break;
    case readOnly:
        // The name is passed as a %s argument and never as the format, so a name containing '%'
        // prints as it stands.
        text.Format("Tried to write to %s while it was being read.", name.GetString());
        break;
    case endOfFile:
        text.Format("Unexpected end of file while reading %s.", name.GetString());
        break;
    case writeOnly:
        text.Format("Tried to read from %s while it was being written.", name.GetString());
        break;
    case badIndex:
        text.Format("%s has a bad format: a reference to an unknown object or class.", name.GetString());
        break;
    case badClass:
        text.Format("%s holds an object of an unexpected class.", name.GetString());
        break;
    case badSchema:
        text.Format("%s holds an object of an unsupported version.", name.GetString());
        break;
    case bufferFull:
        text.Format("%s holds more data than the buffer takes.", name.GetString());
        break;
    default:
        text.Format("An unknown error occurred while accessing %s.", name.GetString());
        break;
    }
    return text;
}

CFileException::CFileException(int cause, LONG osError, LPCTSTR fileName)
    : m_cause(cause), m_lOsError(osError), m_strFileName(fileName)
{
}

// The name is held in nameText so the pointer in name stays valid for every Format call below.
CString CFileException::GetErrorText() const
{
    const CString nameText = NameOrUnnamed(m_strFileName);
    const char* name = nameText.GetString();
    CString text;
    switch (m_cause) {
    case none:
        text = "No error occurred.";
        break;
    case fileNotFound:
        text.Format("%s was not found.", name);
        break;
    case badPath:
        text.Format("%s contains an invalid path.", name);
        break;
    case tooManyOpenFiles:
        text.Format("%s could not be opened because there are too many open files.", name);
        break;
    case accessDenied:
        text.Format("Access to %s was denied.", name);
        break;
    case invalidFile:
        // For invalidFile the OS code tells damaged or oversized data apart from a bad handle. Any
        // other code, including the default -1, gives the handle sentence.
        if (m_lOsError == ERROR_INVALID_DATA)
            text.Format("%s is damaged: its data cannot be read.", name);
        else if (m_lOsError == ERROR_FILE_TOO_LARGE)
            text.Format("%s is too large to be read.", name);
        else
            text.Format("An invalid file handle was associated with %s.", name);
        break;
    case removeCurrentDir:
        text.Format("%s could not be removed because it is the current directory.", name);
        break;
    case directoryFull:
        text.Format("%s could not be created because the directory is full.", name);
        break;
    case badSeek:
        text.Format("Seek failed on %s.", name);
        break;
    case hardIO:
        text.Format("A hardware I/O error was reported while accessing %s.", name);
        break;
    case sharingViolation:
        text.Format("A sharing violation occurred while accessing %s.", name);
        break;
    case lockViolation:
        text.Format("A locking violation occurred while accessing %s.", name);
        break;
    case diskFull:
        text.Format("Disk full while accessing %s.", name);
        break;
    case endOfFile:
        // ERROR_HANDLE_EOF marks data that ends early. Any other code reads as an access past the
        // end.
        if (m_lOsError == ERROR_HANDLE_EOF)
            text.Format("%s is cut short: its data ends early.", name);
        else
            text.Format("An attempt was made to access %s past its end.", name);
        break;
    default:
        text.Format("An unexpected error occurred while accessing %s.", name);
        break;
    }
    return text;
}

// Several errno values collapse into one cause: EEXIST and EISDIR count as accessDenied, and
// ENOSPC, EDQUOT and EFBIG all count as diskFull. 0 gives none, and any errno not listed gives
// genericException.
int CFileException::ErrnoToException(int err)
{
    switch (err) {
    case 0:
        return none;
    case ENOENT:
        return fileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
        return badPath;
    case EMFILE:
    case ENFILE:
        return tooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case EEXIST:
        return accessDenied;
    case EBADF:
        return invalidFile;
    case EBUSY:
    case EWOULDBLOCK:
        return sharingViolation;
    case ENOLCK:
        return lockViolation;
    case ESPIPE:
    case EINVAL:
        return badSeek;
    case EIO:
        return hardIO;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return diskFull;
    default:
        return genericException;
    }
}

// Cause and OS code come from the same errno. For example, ENOENT gives cause fileNotFound and
// m_lOsError Win32FromErrno(ENOENT).
void CFileException::ThrowErrno(int err, LPCTSTR fileName)
{
    throw CFileException(ErrnoToException(err), static_cast<LONG>(Win32FromErrno(err)), fileName);
}

// Each helper below throws a temporary of its class by value.
void AfxThrowArchiveException(int cause, LPCTSTR archiveName)
{
    throw CArchiveException(cause, archiveName);
}

void AfxThrowFileException(int cause, LONG osError, LPCTSTR fileName)
{
    throw CFileException(cause, osError, fileName);
}

void AfxThrowMemoryException()
{
    throw CMemoryException();
}

void AfxThrowInvalidArgException()
{
    throw CInvalidArgException();
}

void AfxThrowNotSupportedException()
{
    throw CNotSupportedException();
}

void AfxThrowResourceException()
{
    throw CResourceException();
}
