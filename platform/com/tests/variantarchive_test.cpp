// The archive forms of VARIANT and COleDateTime, against byte tables written out by hand from
// the record layouts: the VARTYPE word, then the value at its width.
#include "com/variantarchive.h"

#include "archive/file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<BYTE>;

// Runs store against an archive over an in-memory file, then returns the bytes the file holds once
// the archive is closed.
Bytes Store(const std::function<void(CArchive&)>& store)
{
    CMemFile file;
    CArchive ar(&file, CArchive::store);
    store(ar);
    ar.Close();
    return file.CopyData();
}

// The cause of the archive exception a load throws, -1 when it throws none.
int Load(Bytes bytes, const std::function<void(CArchive&)>& load)
{
    // bytes is taken by value, so a caller can pass a braced list or a shortened copy.
    CMemFile file(bytes.data(), UINT(bytes.size()));
    CArchive ar(&file, CArchive::load);
    try {
        load(ar);
        ar.Close();
    } catch (CArchiveException& e) {
        // Only archive exceptions are caught, and their cause is returned so that it can be
        // compared with CArchiveException codes; any other exception propagates.
        return e.m_cause;
    }
    return -1;
}

// The raw bits go through ullVal, the widest integer member; the little-endian tables rely on a
// narrower type reading the low bytes of that storage.
VARIANT Value(VARTYPE vt, ULONGLONG bits)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = vt;
    v.ullVal = bits;
    return v;
}

// The value is zeroed first and then the double is set, so R8 and DATE rows start from clean bits.
VARIANT Double(VARTYPE vt, double d)
{
    VARIANT v = Value(vt, 0);
    v.dblVal = d;
    return v;
}

// The variant owns a fresh copy of text, which the test must clear afterwards.
VARIANT Text(const char16_t* text)
{
    VARIANT v = Value(VT_BSTR, 0);
    v.bstrVal = SysAllocString(text);
    return v;
}

// One table row: a value and the exact bytes that its record must store, and that must load back
// to an equal value.
struct SArchiveCase
{
    const char* name;
    VARIANT value;
    Bytes bytes;
};

// Hex dump for failure messages; cell has room for two digits, a space and the terminator.
std::string Show(const Bytes& bytes)
{
    std::string out;
    char cell[4];
    for (BYTE b : bytes) {
        std::snprintf(cell, sizeof cell, "%02X ", b);
        out += cell;
    }
    return out;
}

// The value part of two VARIANTs of one type, compared at that type's width.
bool SameValue(const VARIANT& a, const VARIANT& b)
{
    if (a.vt != b.vt)
        return false;
    // A BSTR is compared by byte length and contents rather than by pointer, since a load
    // allocates a new string.
    if (a.vt == VT_BSTR)
        return SysStringByteLen(a.bstrVal) == SysStringByteLen(b.bstrVal) &&
               std::memcmp(a.bstrVal, b.bstrVal, SysStringByteLen(a.bstrVal)) == 0;
    // Other types are compared by storing both and comparing the bytes, so only the bytes the
    // record writes count and any unused union bytes are ignored.
    Bytes stored[2] = {Store([&](CArchive& ar) { ar << a; }), Store([&](CArchive& ar) { ar << b; })};
    return stored[0] == stored[1];
}

TEST(VariantArchive, EachTypeAtItsWidth)
{
    // CY is set through int64 because its value is an integer scaled by 10000.
    VARIANT cy = Value(VT_CY, 0);
    cy.cyVal.int64 = 12345678; // 1234.5678
    VARIANT r4 = Value(VT_R4, 0);
    r4.fltVal = 1.5f;
    SArchiveCase cases[] = {
        {"empty", Value(VT_EMPTY, 0), {0x00, 0x00}},
        {"null", Value(VT_NULL, 0), {0x01, 0x00}},
        {"I2", Value(VT_I2, 0xFFFE), {0x02, 0x00, 0xFE, 0xFF}},
        {"I4", Value(VT_I4, 0x12345678), {0x03, 0x00, 0x78, 0x56, 0x34, 0x12}},
        {"R4", r4, {0x04, 0x00, 0x00, 0x00, 0xC0, 0x3F}},
        {"R8", Double(VT_R8, 1.0), {0x05, 0x00, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F}},
        {"CY", cy, {0x06, 0x00, 0x4E, 0x61, 0xBC, 0x00, 0x00, 0x00, 0x00, 0x00}},
        {"DATE", Double(VT_DATE, 2.5), {0x07, 0x00, 0, 0, 0, 0, 0, 0, 0x04, 0x40}},
        {"BSTR", Text(u"A\u20AC"), {0x08, 0x00, 0x04, 0x00, 0x00, 0x00, 0x41, 0x00, 0xAC, 0x20}},
        {"empty BSTR", Text(u""), {0x08, 0x00, 0x00, 0x00, 0x00, 0x00}},
        {"ERROR", Value(VT_ERROR, 0x80004005), {0x0A, 0x00, 0x05, 0x40, 0x00, 0x80}},
        {"BOOL true", Value(VT_BOOL, 0xFFFF), {0x0B, 0x00, 0xFF, 0xFF}},
        {"BOOL false", Value(VT_BOOL, 0), {0x0B, 0x00, 0x00, 0x00}},
        {"I1", Value(VT_I1, 0xFF), {0x10, 0x00, 0xFF}},
        {"UI1", Value(VT_UI1, 0x7F), {0x11, 0x00, 0x7F}},
        {"UI2", Value(VT_UI2, 0xBEEF), {0x12, 0x00, 0xEF, 0xBE}},
        {"UI4", Value(VT_UI4, 0xDEADBEEF), {0x13, 0x00, 0xEF, 0xBE, 0xAD, 0xDE}},
        {"I8", Value(VT_I8, 0x0102030405060708), {0x14, 0x00, 8, 7, 6, 5, 4, 3, 2, 1}},
        {"UI8", Value(VT_UI8, 0xF0), {0x15, 0x00, 0xF0, 0, 0, 0, 0, 0, 0, 0}},
        {"INT", Value(VT_INT, 0xFFFFFFFF), {0x16, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"UINT", Value(VT_UINT, 7), {0x17, 0x00, 0x07, 0x00, 0x00, 0x00}},
    };
    // For each row: storing must give exactly the table, loading the table must succeed with an
    // equal value, and every shorter prefix must fail.
    for (SArchiveCase& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes stored = Store([&](CArchive& ar) { ar << c.value; });
        EXPECT_EQ(stored, c.bytes) << Show(stored);
        VARIANT loaded;
        VariantInit(&loaded);
        // A result of -1 means that no archive exception was thrown.
        EXPECT_EQ(Load(c.bytes, [&](CArchive& ar) { ar >> loaded; }), -1);
        EXPECT_TRUE(SameValue(loaded, c.value));
        // Every cut inside the record ends early, leaving nothing behind.
        for (size_t cut = 0; cut < c.bytes.size(); ++cut) {
            VARIANT partial = Text(u"old"); // replaced: the old text is freed first
            // The cut runs from 0 to one byte short of the full record, so the missing bytes may
            // fall in the type word or in the value.
            EXPECT_EQ(Load(Bytes(c.bytes.begin(), c.bytes.begin() + long(cut)),
                           [&](CArchive& ar) { ar >> partial; }),
                      CArchiveException::endOfFile)
                << cut;
            EXPECT_EQ(partial.vt, VT_EMPTY) << cut;
        }
        VariantClear(&loaded);
        // For BSTR rows c.value owns its string, so it is cleared here as well.
        VariantClear(&c.value);
    }
}

TEST(VariantArchive, TypesWithoutAFormAreRefused)
{
    // Interfaces, decimals, references and arrays: the writer writes nothing, the reader stops.
    for (VARTYPE vt : {VARTYPE(VT_DISPATCH), VARTYPE(VT_UNKNOWN), VARTYPE(VT_DECIMAL), VARTYPE(VT_VARIANT),
                       VARTYPE(VT_I4 | VT_BYREF), VARTYPE(VT_I4 | VT_ARRAY), VARTYPE(0x0FFF)}) {
        SCOPED_TRACE(vt);
        VARIANT v = Value(vt, 0);
        CMemFile file;
        CArchive ar(&file, CArchive::store);
        try {
            // Storing must throw genericException before any byte is written, which the zero file
            // length checks afterwards.
            ar << v;
            ADD_FAILURE() << "stored";
        } catch (CArchiveException& e) {
            EXPECT_EQ(e.m_cause, CArchiveException::genericException);
        }
        ar.Close();
        EXPECT_EQ(file.GetLength(), 0u);
        VARIANT loaded = Value(VT_I4, 5);
        // The record is the type word, low byte first, then four zero bytes; the failed load must
        // also drop the earlier I4 value and leave VT_EMPTY.
        EXPECT_EQ(Load({BYTE(vt), BYTE(vt >> 8), 0, 0, 0, 0}, [&](CArchive& ar2) { ar2 >> loaded; }),
                  CArchiveException::genericException);
        EXPECT_EQ(loaded.vt, VT_EMPTY);
    }
}

TEST(VariantArchive, AStringLengthPastTheDataEndsEarly)
{
    // Two gigabytes announced, four bytes sent: no allocation of the announced size.
    VARIANT v;
    VariantInit(&v);
    // The load must stop with endOfFile and leave v VT_EMPTY.
    EXPECT_EQ(
        Load({0x08, 0x00, 0xFF, 0xFF, 0xFF, 0x7F, 0x41, 0x00, 0x42, 0x00}, [&](CArchive& ar) { ar >> v; }),
        CArchiveException::endOfFile);
    EXPECT_EQ(v.vt, VT_EMPTY);
    // An odd length is a byte string, kept whole.
    ASSERT_EQ(Load({0x08, 0x00, 0x03, 0x00, 0x00, 0x00, 0x61, 0x62, 0x63}, [&](CArchive& ar) { ar >> v; }),
              -1);
    ASSERT_EQ(v.vt, VT_BSTR);
    // The byte length stays 3 rather than being rounded to whole UTF-16 units.
    EXPECT_EQ(SysStringByteLen(v.bstrVal), 3u);
    EXPECT_EQ(std::memcmp(v.bstrVal, "abc", 3), 0);
    VariantClear(&v);
}

TEST(OleDateTimeArchive, StatusThenDate)
{
    COleDateTime time(36526.25); // 1 January 2000, 06:00
    // A date record is a four-byte status, 0 for valid, followed by the eight-byte DATE; a null
    // time stores status 2 with zero date bytes.
    EXPECT_EQ(Store([&](CArchive& ar) { ar << time; }),
              Bytes({0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC8, 0xD5, 0xE1, 0x40}));
    COleDateTime nothing;
    nothing.SetStatus(COleDateTime::null);
    EXPECT_EQ(Store([&](CArchive& ar) { ar << nothing; }), Bytes({2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));

    struct Case
    {
        Bytes bytes;
        COleDateTime::DateTimeStatus status;
    };
    const Case cases[] = {
        {{0, 0, 0, 0, 0x00, 0x00, 0x00, 0x00, 0xC8, 0xD5, 0xE1, 0x40}, COleDateTime::valid},
        {{1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, COleDateTime::invalid},
        {{2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, COleDateTime::null},
        {{7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, COleDateTime::invalid}, // a status of no meaning
    };
    for (const Case& c : cases) {
        COleDateTime loaded;
        // Every status word must load without an exception; only the status it maps to differs.
        ASSERT_EQ(Load(c.bytes, [&](CArchive& ar) { ar >> loaded; }), -1);
        EXPECT_EQ(loaded.GetStatus(), c.status);
    }
    COleDateTime loaded;
    ASSERT_EQ(Load(cases[0].bytes, [&](CArchive& ar) { ar >> loaded; }), -1);
    EXPECT_EQ(loaded, time);
    // The DATE conversion gives back the exact double, so the date survives the round trip
    // unchanged.
    EXPECT_EQ(DATE(loaded), 36526.25);

    // Equal when both are valid with one date, or both null; an invalid time equals nothing.
    COleDateTime invalid(36526.25);
    invalid.SetStatus(COleDateTime::invalid);
    COleDateTime otherNull(1.0);
    otherNull.SetStatus(COleDateTime::null);
    // An invalid time differs even from itself, so equality here is not reflexive.
    EXPECT_NE(invalid, invalid);
    EXPECT_NE(time, invalid);
    // The two null times are equal, although otherNull was built from 1.0.
    EXPECT_EQ(nothing, otherNull);
    EXPECT_NE(time, COleDateTime(36526.5));
}

} // namespace
