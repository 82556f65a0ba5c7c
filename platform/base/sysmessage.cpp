/*
 * Maps Win32 and WinSock error codes to fixed one-line English texts by scanning a constant table.
 * The lookup returns nullptr for any code the table lacks, so that a caller can fall back to its
 * own table next. Each entry pairs a code with a string literal, and the lookup hands out pointers
 * into those literals, so a result lasts for the whole run and is never freed. A lookup only reads
 * the table and keeps no state of its own, so calls need no particular order.
 */
#include "base/sysmessage.h"

#include "base/winerror.h"

#include <iterator>

namespace {

// One table entry: a system code and the text returned for it.
struct SMessage
{
    // Win32 and WinSock codes are compared as the same DWORD, so both kinds sit in one table and
    // need one lookup.
    DWORD code;
    // A string literal with no trailing newline; the pointer returned to callers points straight
    // at it.
    const char* text;
};

// Our own short texts, in the order of winerror.h. Codes from 0x10000000 up belong to the
// callers' own tables, so none of them is here.
constexpr SMessage kMessages[] = {
    {ERROR_SUCCESS, "The operation completed successfully."},
    {ERROR_INVALID_FUNCTION, "The function is not valid for this object."},
    {ERROR_FILE_NOT_FOUND, "The file or device was not found."},
    {ERROR_PATH_NOT_FOUND, "The path was not found."},
    {ERROR_TOO_MANY_OPEN_FILES, "Too many files are open."},
    {ERROR_ACCESS_DENIED, "Access is denied."},
    {ERROR_INVALID_HANDLE, "The handle is not valid."},
    {ERROR_NOT_ENOUGH_MEMORY, "Not enough memory is available for this operation."},
    {ERROR_INVALID_DATA, "The data is not valid."},
    {ERROR_OUTOFMEMORY, "Not enough memory is available to complete the operation."},
    {ERROR_NOT_READY, "The device is not ready."},
    {ERROR_BAD_COMMAND, "The device does not recognise the command."},
    {ERROR_WRITE_FAULT, "The device could not be written to."},
    {ERROR_READ_FAULT, "The device could not be read from."},
    {ERROR_GEN_FAILURE, "A device attached to the system is not working."},
    {ERROR_SHARING_VIOLATION, "The file is in use by another process."},
    {ERROR_LOCK_VIOLATION, "A part of the file is locked by another process."},
    {ERROR_HANDLE_EOF, "The end of the file has been reached."},
    {ERROR_NOT_SUPPORTED, "The request is not supported."},
    {ERROR_FILE_EXISTS, "The file already exists."},
    {ERROR_INVALID_PARAMETER, "A parameter is not valid."},
    {ERROR_BROKEN_PIPE, "The pipe has been closed at the other end."},
    {ERROR_DISK_FULL, "There is not enough space on the disk."},
    {ERROR_SEM_TIMEOUT, "The time-out of the semaphore expired."},
    {ERROR_INSUFFICIENT_BUFFER, "The data area given to the call is too small."},
    {ERROR_INVALID_NAME, "The file name, directory name or volume label is not valid."},
    {ERROR_NEGATIVE_SEEK, "The file pointer cannot be moved before the start of the file."},
    {ERROR_BAD_PATHNAME, "The path is not valid."},
    {ERROR_BUSY, "The resource is in use."},
    {ERROR_ALREADY_EXISTS, "The object already exists."},
    {ERROR_FILENAME_EXCED_RANGE, "The file name is too long."},
    {ERROR_MORE_DATA, "More data is available."},
    {WAIT_TIMEOUT, "The wait timed out."},
    {ERROR_NO_MORE_ITEMS, "There are no more items."},
    {ERROR_DIRECTORY, "The directory name is not valid."},
    {ERROR_NOT_OWNER, "The caller does not own the mutex it tried to release."},
    {ERROR_PARTIAL_COPY, "Only a part of the request was completed."},
    {ERROR_OPERATION_ABORTED, "The I/O operation was aborted."},
    {ERROR_IO_INCOMPLETE, "The overlapped I/O operation has not completed."},
    {ERROR_IO_PENDING, "The overlapped I/O operation is in progress."},
    {ERROR_NOACCESS, "The memory location is not accessible."},
    {ERROR_CANTOPEN, "The configuration key could not be opened."},
    {ERROR_DEVICE_NOT_CONNECTED, "The device is not connected."},
    {ERROR_NOT_FOUND, "The element was not found."},
    {ERROR_CONNECTION_REFUSED, "The remote system refused the connection."},
    {ERROR_TIMEOUT, "The operation did not complete within its time-out."},

    {WSAEINTR, "A blocking socket call was interrupted."},
    {WSAEBADF, "The file handle is not valid."},
    {WSAEACCES, "Access to the socket is not permitted."},
    {WSAEFAULT, "A pointer argument of the socket call is not valid."},
    {WSAEINVAL, "An argument of the socket call is not valid."},
    {WSAEMFILE, "Too many sockets are open."},
    {WSAEWOULDBLOCK, "The socket operation cannot complete at once."},
    {WSAEINPROGRESS, "A blocking socket operation is in progress."},
    {WSAEALREADY, "An operation is already in progress on the socket."},
    {WSAENOTSOCK, "The handle is not a socket."},
    {WSAEDESTADDRREQ, "A destination address is required."},
    {WSAEMSGSIZE, "The message is too long for the socket."},
    {WSAEPROTOTYPE, "The protocol does not suit the socket type."},
    {WSAENOPROTOOPT, "The socket option is not known or not supported."},
    {WSAEPROTONOSUPPORT, "The protocol is not supported."},
    {WSAEOPNOTSUPP, "The operation is not supported on this socket."},
    {WSAEAFNOSUPPORT, "The address family is not supported."},
    {WSAEADDRINUSE, "The address is already in use."},
    {WSAEADDRNOTAVAIL, "The address is not available on this machine."},
    {WSAENETDOWN, "The network is down."},
    {WSAENETUNREACH, "The network cannot be reached."},
    {WSAENETRESET, "The connection was broken by a network reset."},
    {WSAECONNABORTED, "The connection was aborted on this machine."},
    {WSAECONNRESET, "The connection was reset by the remote host."},
    {WSAENOBUFS, "No buffer space is available for the socket."},
    {WSAEISCONN, "The socket is already connected."},
    {WSAENOTCONN, "The socket is not connected."},
    {WSAESHUTDOWN, "The socket has been shut down."},
    {WSAETIMEDOUT, "The connection timed out."},
    {WSAECONNREFUSED, "The connection was refused."},
    {WSAEHOSTDOWN, "The remote host is down."},
    {WSAEHOSTUNREACH, "The remote host cannot be reached."},
    {WSANOTINITIALISED, "The socket layer has not been initialised."},
    {WSAHOST_NOT_FOUND, "The host was not found."},
    {WSATRY_AGAIN, "The host name could not be resolved for now; try again."},
    {WSANO_RECOVERY, "The name lookup failed and cannot be repeated."},
    {WSANO_DATA, "The name has no address of the requested kind."},
};

} // namespace

// Walks the table from the start and returns the text of the first entry whose code equals `code`.
// For example, ERROR_ACCESS_DENIED gives "Access is denied.", while 0x10000000 or any other
// unlisted code gives nullptr.
const char* SystemMessageText(DWORD code)
{
    // A plain linear scan, so the table needs no sorting and an entry can go anywhere in it; if a
    // code were listed twice, only its first text could ever be returned.
    for (const SMessage& m : kMessages) {
        if (m.code == code)
            return m.text;
    }
    // nullptr rather than an empty text marks an unknown code, so a caller can tell "no text here"
    // apart from a real text and move on to its own table.
    return nullptr;
}
