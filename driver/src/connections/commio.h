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

// ---- Sockets ----

class CSocketLease;

// No deadline: a receive waits as long as the socket's own receive time-out.
constexpr ULONGLONG kNoDeadline = ~ULONGLONG(0);

// Receives at most count bytes from a stream socket, by the deadline (monotonic ms,
// GetTickCount64). Returns the count, 0 when the peer closed the connection, or
// SOCKET_ERROR with the WinSock error as the last error (WSAETIMEDOUT when the deadline or
// the socket's receive time-out passed).
int ReceiveFromSocket(const CSocketLease& lease, void* buffer, int count, ULONGLONG deadline);

// Receives one datagram from the entry's peer into buffer (what count does not take is
// dropped: callers give room for a whole reply); datagrams from anyone else are dropped.
// Results as ReceiveFromSocket; 0 is an empty datagram.
int ReceiveDatagram(const CSocketLease& lease, void* buffer, int count, ULONGLONG deadline);

// Drops what waits in the socket's input queue (the late reply of an earlier exchange),
// so that nothing of an earlier exchange is taken for the next reply. Returns the bytes
// dropped. Throws CRecoverableError when the queue cannot be read.
int DiscardSocketInput(const CSocketLease& lease);

// Sends the whole buffer: to the connected peer, or for a UDP entry to its peer address.
// Throws CNonRecoverableError with WSAETIMEDOUT (send time-out) or ERROR_WRITE_FAULT (fewer
// bytes sent); CRecoverableError otherwise, with PELLIN_ERR_DISCONNECTED when the peer is
// gone, else the WinSock error.
void SendToSocket(const CSocketLease& lease, const void* data, int count);

// The same for a socket handle, one call each, with its own lease: they throw
// CNonRecoverableError for an entry that is free (ERROR_INVALID_HANDLE) or broken
// (PELLIN_ERR_DISCONNECTED). A datagram's bytes beyond count wait in the entry's spare
// buffer for the next ReceiveDatagramFromSocketEntry; DiscardSocketInput drops them too.
int ReceiveFromSocketEntry(HANDLE handle, void* buffer, int count);
int ReceiveDatagramFromSocketEntry(HANDLE handle, void* buffer, int count);
int DiscardSocketInput(HANDLE handle);
void SendToSocketEntry(HANDLE handle, const void* data, int count);
