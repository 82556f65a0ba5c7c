// The stream form of a control's state: what IPersistStreamInit, IPersistMemory and
// IPersistStorage (its "Contents" stream) load and save. The properties follow one another
// without names, in the order DoPropExchange exchanges them (docs/platform-ui.md has the byte
// table): the version, the extent, the stock properties, then the control's own.
//
// A state that does not read (it ends early, a length goes past its data, a value is out of
// range) leaves the control at its defaults, never half loaded: the load answers S_FALSE and the
// trace (QX_TRACE=ui) tells why.
#ifndef QX_UI_OLESTREAM_H
#define QX_UI_OLESTREAM_H

#include "ui/olectl.h"

#include "archive/archive.h"

// Version of the font form written by PX_Font; another version does not read.
constexpr BYTE kStreamFontVersion = 1;

// The exchange over an archive: each PX_ reads or writes its value in the archive's form. Loading
// throws CArchiveException for data that does not read, with nothing stored of that value.
class QX_EXPORT CArchivePropExchange : public CPropExchange
{
public:
    explicit CArchivePropExchange(CArchive& ar);

    BOOL ExchangeProp(LPCSTR name, VARTYPE vt, void* value, const void* defaultValue) override;
    BOOL ExchangeBlobProp(LPCSTR name, std::vector<BYTE>& value,
                          const std::vector<BYTE>* defaultValue) override;
    BOOL ExchangeFontProp(LPCSTR name, CFontHolder& font, const FONTDESC* defaultDesc,
                          IFontDisp* ambient) override;
    BOOL IsSequential() const override { return TRUE; }

private:
    CArchive& m_ar;
};

// A file over a stream, from and at the stream's position (the stream stays the caller's): for
// archives that read or write a state inside a container's stream.
class QX_EXPORT CStreamFile : public CFile
{
public:
    explicit CStreamFile(IStream* stream) : m_stream(stream) {}

    UINT Read(void* buffer, UINT count) override;
    void Write(const void* buffer, UINT count) override;
    ULONGLONG Seek(LONGLONG offset, UINT from) override;
    ULONGLONG GetPosition() const override;
    ULONGLONG GetLength() const override;
    void SetLength(ULONGLONG newLength) override;
    void Flush() override {}
    void Close() override {}
    void Abort() override {}
    BOOL IsOpen() const override { return m_stream != nullptr; }

private:
    IStream* m_stream;
};

#endif
