#include "recordbuilder.h"

#include "archive/file.h"

#include <cstdio>
#include <cstring>

CRecordBuilder& CRecordBuilder::Byte(BYTE value)
{
    m_bytes.push_back(value);
    return *this;
}

CRecordBuilder& CRecordBuilder::Word(WORD value)
{
    return Byte(BYTE(value)).Byte(BYTE(value >> 8));
}

CRecordBuilder& CRecordBuilder::Dword(DWORD value)
{
    return Word(WORD(value)).Word(WORD(value >> 16));
}

CRecordBuilder& CRecordBuilder::Double(double value)
{
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return Dword(DWORD(bits)).Dword(DWORD(bits >> 32));
}

CRecordBuilder& CRecordBuilder::String(std::string_view bytes)
{
    if (bytes.size() < 0xFF) {
        Byte(BYTE(bytes.size()));
    } else if (bytes.size() < 0xFFFE) {
        Byte(0xFF).Word(WORD(bytes.size()));
    } else {
        Byte(0xFF).Word(0xFFFF).Dword(DWORD(bytes.size()));
    }
    m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
    return *this;
}

CRecordBuilder& CRecordBuilder::WideString(std::u16string_view text)
{
    Byte(0xFF).Word(0xFFFE);
    if (text.size() < 0xFF)
        Byte(BYTE(text.size()));
    else
        Byte(0xFF).Word(WORD(text.size()));
    for (char16_t unit : text)
        Word(WORD(unit));
    return *this;
}

CRecordBuilder& CRecordBuilder::Raw(const Bytes& bytes)
{
    m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
    return *this;
}

CRecordBuilder& CRecordBuilder::NewClass(WORD schema, std::string_view name)
{
    Word(0xFFFF).Word(schema).Word(WORD(name.size()));
    m_bytes.insert(m_bytes.end(), name.begin(), name.end());
    return *this;
}

void LoadWith(const Bytes& bytes, const std::function<void(CArchive&)>& load)
{
    Bytes copy = bytes;
    CMemFile file(copy.empty() ? nullptr : copy.data(), UINT(copy.size()));
    CArchive ar(&file, CArchive::load);
    load(ar);
}

void LoadRecord(const Bytes& bytes, CObject& object)
{
    LoadWith(bytes, [&](CArchive& ar) { object.Serialize(ar); });
}

std::function<void(CArchive&)> RecordLoader(CObject& object)
{
    return [&object](CArchive& ar) { object.Serialize(ar); };
}

Bytes StoreRecord(CObject& object)
{
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        object.Serialize(ar);
        ar.Close();
    }
    return file.CopyData();
}

int LoadCause(const Bytes& bytes, const std::function<void(CArchive&)>& load)
{
    try {
        LoadWith(bytes, load);
    } catch (CArchiveException& e) {
        return e.m_cause;
    }
    return 0;
}

void ExpectCutsEndInEndOfFile(const Bytes& bytes, const std::function<void(CArchive&)>& load,
                              const std::set<size_t>& complete)
{
    for (size_t length = 0; length < bytes.size(); ++length) {
        const Bytes prefix(bytes.begin(), bytes.begin() + std::ptrdiff_t(length));
        const int cause = LoadCause(prefix, load);
        const int expected = complete.count(length) ? 0 : CArchiveException::endOfFile;
        EXPECT_EQ(cause, expected) << "cut after " << length << " bytes: " << Hex(prefix);
    }
}

std::string Hex(const Bytes& bytes)
{
    std::string text;
    char buffer[4];
    for (BYTE b : bytes) {
        std::snprintf(buffer, sizeof buffer, "%02X ", b);
        text += buffer;
    }
    return text;
}
