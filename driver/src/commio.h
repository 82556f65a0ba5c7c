// The lowest level of the transports: moving bytes over a file handle (serial and modem
// lines, through the alternate I/O table when a host installed one) or over the socket of
// a socket handle. File movers turn failures into the driver's failure kinds; socket
// receivers give the raw result, because each transport counts a socket failure its own way.
#pragma once

#include "base/wintypes.h"
#include "io/fileio.h"
#include "pellin.h"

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

// The same through a host's table, as one request took it: a failing function is a
// CRecoverableError with its code; a short write a CNonRecoverableError(ERROR_WRITE_FAULT).
DWORD ReadThroughTable(const PellinAlternateCommAPI& table, HANDLE file, LPOVERLAPPED overlapped,
                       void* buffer, DWORD count);
void WriteThroughTable(const PellinAlternateCommAPI& table, HANDLE file, LPOVERLAPPED overlapped,
                       const void* buffer, DWORD count);

// Receives at most count bytes from the stream socket of a socket handle. Returns the
// count, 0 when the peer closed the connection, or SOCKET_ERROR with the WinSock error as
// the last error (WSAETIMEDOUT when the receive time-out ran out). Throws
// CNonRecoverableError only for an entry that is free (ERROR_INVALID_HANDLE) or broken
// (PELLIN_ERR_DISCONNECTED).
int ReceiveFromSocketEntry(HANDLE handle, void* buffer, int count);

// Receives from a datagram socket: bytes kept from the last datagram first; otherwise one
// datagram of up to kSpareBufferSize bytes from the entry's peer, of which what count does
// not take is kept for the next reads. Datagrams from anyone else are dropped, within the
// entry's time-out. Results and throws as ReceiveFromSocketEntry; 0 is an empty datagram.
int ReceiveDatagramFromSocketEntry(HANDLE handle, void* buffer, int count);

// Drops what waits in the socket's input queue (the late reply of an earlier exchange)
// and, for UDP, the kept bytes, so that nothing of an earlier exchange is taken for the
// next reply. Returns the bytes dropped. Throws CRecoverableError when the queue cannot be
// read, CNonRecoverableError for a free or broken entry.
int DiscardSocketInput(HANDLE handle);

// Sends the whole buffer: to the connected peer, or for a UDP entry to its peer address.
// Throws CNonRecoverableError with WSAETIMEDOUT (send time-out) or ERROR_WRITE_FAULT (fewer
// bytes sent), and for a free or broken entry; CRecoverableError otherwise, with
// PELLIN_ERR_DISCONNECTED when the peer is gone, else the WinSock error.
void SendToSocketEntry(HANDLE handle, const void* data, int count);
