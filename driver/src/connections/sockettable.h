// The entries of the socket table, shared by the files that manage sockets. Everything
// here is touched only while a CSocketTableLock is held.
#pragma once

#include "base/wintypes.h"
#include "connections.h"
#include "io/winsock.h"
#include "kernel/sync.h"

#include <sys/socket.h>

struct CSocketEntry
{
    SOCKET socket;    // INVALID_SOCKET marks a free entry
    uint32_t address; // peer, network byte order; 0 until connected
    uint16_t port;    // peer port; 0 until connected
    bool connecting;  // a connect or reconnect is under way
    bool attached;    // the caller's socket: never closed or re-created by the driver
    bool broken;      // a reconnect gave up the old connection and failed
    bool closing;     // closed while in use: freed, and its socket closed, by the last user
    int users;        // exchanges running on the entry (CSocketLease)
    DWORD timeout;    // send and receive time-out in ms as last set; 0 until set
    sockaddr_in peer; // last connect's address; destination of UDP datagrams
    uint8_t kind;     // PELLIN_SOCKET_*
    DWORD pending;    // bytes kept in spare
    BYTE spare[kSpareBufferSize];
    char password[kEntryPasswordMax + 1]; // of the last logon; empty: none
    WORD accessCode;
};

CRITICAL_SECTION& SocketLock();

class CSocketTableLock
{
public:
    CSocketTableLock();
    ~CSocketTableLock();
    CSocketTableLock(const CSocketTableLock&) = delete;
    CSocketTableLock& operator=(const CSocketTableLock&) = delete;
};

// Marks every entry free and sets the count and the cursor to 0.
void ResetSocketTable();
void ResetSocketEntry(CSocketEntry& entry);
CSocketEntry* SocketEntryAt(int index);
// The entry of a socket handle when it is in use and not being closed, else nullptr.
CSocketEntry* UsedSocketEntry(HANDLE handle);
int UsedSocketEntries();
// Takes the first free entry from the cursor on (wrapping), stores the socket there and
// moves the cursor past it. -1 when all entries are in use.
int TakeFreeSocketEntry(SOCKET socket);
// Frees an entry and lowers the count.
void ReleaseSocketEntry(CSocketEntry& entry);
// A close of an entry that exchanges still use: marks it closing and shuts its socket down
// (an attached socket is the caller's and is left alone); the last lease frees it. False
// when the entry is idle and may be freed at once.
bool ShutDownBusySocket(CSocketEntry& entry);
