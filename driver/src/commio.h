// The lowest level of the transports: moving bytes over a file handle (serial and modem
// lines, through the alternate I/O table when a host installed one) or over the socket of
// a socket handle, with failures turned into the driver's failure kinds.
#pragma once

#include "base/wintypes.h"

class CFileContext;

// Reads at most count bytes; returns the count read, 0 when the line's time-out ran out
// with nothing. With a context that has an event the read is overlapped and bounded by
// its time-out (a time-out gives the bytes got so far; nothing is lost). Throws
// CNonRecoverableError for overlapped misuse or failure, CRecoverableError when the
// alternate table's function fails.
DWORD ReadFromFile(HANDLE file, CFileContext* context, void* buffer, DWORD count);

// Writes the whole buffer, raising RTS around it when the driver toggles RTS for the line.
// Throws CNonRecoverableError when fewer bytes went out (the failing call's code, else
// ERROR_WRITE_FAULT), CRecoverableError when the alternate table's function fails.
void WriteToFile(HANDLE file, CFileContext* context, const void* buffer, DWORD count);

// Receives at most count bytes from the socket of a socket handle (a stream socket).
// Returns the count (above 0; 0 only when count is 0). Throws:
// - CRecoverableError(WSAETIMEDOUT) when the receive time-out ran out;
// - CNonRecoverableError(PELLIN_ERR_DISCONNECTED) when the peer closed or reset the
//   connection, or the entry is broken;
// - CRecoverableError with the WinSock error otherwise.
int ReceiveFromSocketEntry(HANDLE handle, void* buffer, int count);

// Receives from a datagram socket: bytes kept from the last datagram first; otherwise one
// datagram of up to 256 bytes, of which what count does not take is kept for the next
// reads. Failures as ReceiveFromSocketEntry; an empty datagram is a recoverable
// PELLIN_ERR_COMMUNICATION.
int ReceiveDatagramFromSocketEntry(HANDLE handle, void* buffer, int count);

// Sends the whole buffer: to the connected peer, or for a UDP entry to its peer address.
// Throws CNonRecoverableError with WSAETIMEDOUT (send time-out), PELLIN_ERR_DISCONNECTED
// (peer gone, entry broken) or ERROR_WRITE_FAULT (fewer bytes sent); CRecoverableError
// with the WinSock error otherwise.
void SendToSocketEntry(HANDLE handle, const void* data, int count);
