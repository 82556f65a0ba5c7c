/* Streams and persistence: IStream over a block of memory, and IPersistStreamInit, through which
 * a container hands a hosted control its saved state and takes it back.
 *
 * Only what callers use is declared: a stream reads, writes, seeks, changes its size and tells
 * its size; no locks, clones or transactions. A storage holds named streams (a control's
 * "Contents"). */
#ifndef QX_COM_OBJIDL_H
#define QX_COM_OBJIDL_H

#include "com/unknwn.h"

#include <vector>

DEFINE_GUID(IID_ISequentialStream, 0x0C733A30, 0x2A1C, 0x11CE, 0xAD, 0xE5, 0x00, 0xAA, 0x00, 0x44, 0x77,
            0x3D);
DEFINE_GUID(IID_IStream, 0x0000000C, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
DEFINE_GUID(IID_IPersist, 0x0000010C, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
DEFINE_GUID(IID_IPersistStreamInit, 0x7FD52380, 0x4E07, 0x101B, 0xAE, 0x2D, 0x08, 0x00, 0x2B, 0x2E, 0xC7,
            0x13);

struct LARGE_INTEGER
{
    LONGLONG QuadPart;
};
struct ULARGE_INTEGER
{
    ULONGLONG QuadPart;
};

/* Seek origins. */
#define STREAM_SEEK_SET 0
#define STREAM_SEEK_CUR 1
#define STREAM_SEEK_END 2

/* Stat flags: a stream here has no name, so both give the same. */
#define STATFLAG_DEFAULT 0
#define STATFLAG_NONAME 1
#define STGTY_STREAM 2

/* What Stat tells of a stream. */
struct STATSTG
{
    DWORD type;
    ULARGE_INTEGER cbSize;
};

struct ISequentialStream : public IUnknown
{
    QX_INTERFACE(ISequentialStream, IUnknown, IID_ISequentialStream)

    /* Up to count bytes from the position; fewer (also 0) only at the end. read may be null. */
    virtual HRESULT Read(void* buffer, ULONG count, ULONG* read) = 0;
    /* count bytes at the position, growing the stream; STG_E_MEDIUMFULL when it cannot grow. */
    virtual HRESULT Write(const void* buffer, ULONG count, ULONG* written) = 0;
};

struct IStream : public ISequentialStream
{
    QX_INTERFACE(IStream, ISequentialStream, IID_IStream)

    /* Moves the position; STG_E_INVALIDFUNCTION for a position before the start or an unknown
     * origin. newPosition may be null. */
    virtual HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) = 0;
    /* Cuts or grows (with zeros) the stream; the position stays. */
    virtual HRESULT SetSize(ULARGE_INTEGER size) = 0;
    /* Nothing to commit in memory: S_OK. */
    virtual HRESULT Commit(DWORD flags) = 0;
    virtual HRESULT Stat(STATSTG* stat, DWORD flags) = 0;
};
typedef IStream* LPSTREAM;

struct IPersist : public IUnknown
{
    QX_INTERFACE(IPersist, IUnknown, IID_IPersist)

    virtual HRESULT GetClassID(CLSID* clsid) = 0;
};

struct IPersistStreamInit : public IPersist
{
    QX_INTERFACE(IPersistStreamInit, IPersist, IID_IPersistStreamInit)

    /* S_OK when the object changed since it was last saved, S_FALSE otherwise. */
    virtual HRESULT IsDirty() = 0;
    /* Reads the object's state from the stream's position. A state that is not the object's
     * own is refused with a failure, and the object keeps what it had. */
    virtual HRESULT Load(IStream* stream) = 0;
    /* Writes the state at the stream's position; clearDirty marks the object saved. */
    virtual HRESULT Save(IStream* stream, BOOL clearDirty) = 0;
    virtual HRESULT GetSizeMax(ULARGE_INTEGER* size) = 0;
    /* A fresh object's state, when it is not loaded. */
    virtual HRESULT InitNew() = 0;
};

DEFINE_GUID(IID_IStorage, 0x0000000B, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);

/* Storage modes (what callers pass; a memory storage reads and writes whatever is asked). */
#define STGM_READ 0x00000000L
#define STGM_WRITE 0x00000001L
#define STGM_READWRITE 0x00000002L
#define STGM_SHARE_EXCLUSIVE 0x00000010L
#define STGM_CREATE 0x00001000L

/* A storage: named streams, as an object keeps its state in a container's compound document.
 * Only the streams of one level: no sub-storages, transactions or enumeration. */
struct IStorage : public IUnknown
{
    QX_INTERFACE(IStorage, IUnknown, IID_IStorage)

    /* A new empty stream of that name (at most 31 characters, else STG_E_INVALIDNAME), with one
     * reference for the caller; a stream of that name is replaced with STGM_CREATE, else
     * STG_E_FILEALREADYEXISTS. */
    virtual HRESULT CreateStream(LPCOLESTR name, DWORD mode, DWORD reserved1, DWORD reserved2,
                                 IStream** stream) = 0;
    /* The stream of that name from its start, with one reference; STG_E_FILENOTFOUND. */
    virtual HRESULT OpenStream(LPCOLESTR name, void* reserved1, DWORD mode, DWORD reserved2,
                               IStream** stream) = 0;
};

/* A storage in memory, with one reference for the caller; nullptr when memory runs out. */
QX_EXPORT IStorage* CreateMemoryStorage();

/* A stream over a copy of size bytes at init (none: empty), positioned at 0, with one reference
 * for the caller; nullptr when memory runs out. A memory stream holds at most 0x7FFFFFFF bytes. */
QX_EXPORT IStream* SHCreateMemStream(const BYTE* init, UINT size);

/* The whole content of a stream, whatever its position, which is left at the end; FALSE (and
 * bytes empty) when the stream cannot tell its size, seek or read, or holds more than maxBytes. */
QX_EXPORT BOOL ReadWholeStream(IStream* stream, std::vector<BYTE>& bytes, ULONGLONG maxBytes = 0x7FFFFFFF);

#endif
