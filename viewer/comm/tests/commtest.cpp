/*
 * Runs archive store and load callbacks over in-memory files that carry a form path. It also
 * builds station and tag records field by field for the record tables, and takes the text out of a
 * BSTR.
 */
#include "commtest.h"

#include "archive/file.h"

Bytes StoreWith(const std::function<void(CArchive&)>& store, const char* path)
{
    CMemFile file;
    file.SetFilePath(path);
    {
        // The archive is closed and destroyed before CopyData, so every byte it buffered is in the
        // file.
        CArchive ar(&file, CArchive::store);
        store(ar);
        ar.Close();
    }
    return file.CopyData();
}

void LoadAt(const Bytes& bytes, const std::function<void(CArchive&)>& load, const char* path)
{
    Bytes copy = bytes;
    // The load reads from a copy of the bytes. An empty vector passes a null buffer instead of
    // data() of nothing.
    CMemFile file(copy.empty() ? nullptr : copy.data(), UINT(copy.size()));
    file.SetFilePath(path);
    CArchive ar(&file, CArchive::load);
    load(ar);
}

int LoadCauseAt(const Bytes& bytes, const std::function<void(CArchive&)>& load, const char* path)
{
    try {
        LoadAt(bytes, load, path);
    } catch (CArchiveException& e) {
        // Only archive exceptions are turned into a cause; any other exception leaves the call.
        return e.m_cause;
    }
    return 0;
}

CRecordBuilder& StationFields(CRecordBuilder& b, const SStationFields& s)
{
    b.Dword(s.id).String(s.name).String(s.file).Byte(s.slave).Byte(s.second);
    // Schema 3 writes the word as 16 bits, truncating a larger value, while wordBytes 4 writes all
    // 32 bits.
    if (s.wordBytes == 4)
        b.Dword(s.word);
    else
        b.Word(WORD(s.word));
    return b.Byte(s.flags);
}

CRecordBuilder& TagFields(CRecordBuilder& b, DWORD id, std::string_view name, DWORD station, DWORD address,
                          DWORD kind, DWORD type)
{
    b.Dword(id).String(name).Dword(station).Dword(address).Dword(kind);
    if (kind == 0)
        b.Dword(type);
    return b;
}

std::string TakeText(BSTR text)
{
    std::string utf8 = Utf8FromBstr(text);
    SysFreeString(text);
    return utf8;
}
