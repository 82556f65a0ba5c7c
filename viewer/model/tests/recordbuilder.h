// Fixtures of form-file records, composed field by field from the record tables (never from
// the model's own writer), and the loops that load, store and cut them.
#pragma once

#include "archive/archive.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

using Bytes = std::vector<BYTE>;

class CRecordBuilder
{
public:
    CRecordBuilder& Byte(BYTE value);
    CRecordBuilder& Word(WORD value);
    CRecordBuilder& Dword(DWORD value);
    CRecordBuilder& Int(int32_t value) { return Dword(DWORD(value)); }
    CRecordBuilder& Short(int16_t value) { return Word(WORD(value)); }
    // An IEEE 754 double, 8 bytes little-endian.
    CRecordBuilder& Double(double value);
    // The version tag 0xBACDCD00 | version.
    CRecordBuilder& Tag(int version) { return Dword(0xBACDCD00u | DWORD(version)); }
    // An archive string of 8-bit characters (Windows-1252 bytes as given): its length as one
    // byte below 255, else 0xFF and a WORD below 0xFFFE, else 0xFF, 0xFFFF and a DWORD.
    CRecordBuilder& String(std::string_view bytes);
    // A wide archive string: 0xFF, 0xFFFE, the length in UTF-16 units, the units.
    CRecordBuilder& WideString(std::u16string_view text);
    CRecordBuilder& Raw(const Bytes& bytes);
    // The archive's object form of a class met for the first time: 0xFFFF, schema, name.
    CRecordBuilder& NewClass(WORD schema, std::string_view name);

    const Bytes& Data() const { return m_bytes; }
    operator const Bytes&() const { return m_bytes; }

private:
    Bytes m_bytes;
};

std::string Hex(const Bytes& bytes);

// Loads the object's record from the bytes; the archive is left to the caller's check.
void LoadRecord(const Bytes& bytes, CObject& object);
// Loads through a function that gets the loading archive.
void LoadWith(const Bytes& bytes, const std::function<void(CArchive&)>& load);
// The bytes the object's record stores.
Bytes StoreRecord(CObject& object);
// The cause of the archive exception a load throws; 0 when it throws none.
int LoadCause(const Bytes& bytes, const std::function<void(CArchive&)>& load);

// A load function that reads the object's record.
std::function<void(CArchive&)> RecordLoader(CObject& object);

// Stores the object, loads the bytes into a new object of its class and stores that: both must
// be equal and give the same bytes. For records read in an older layout, whose first store
// writes the current one.
template <class T> void ExpectStoredFormIsStable(T& object)
{
    const Bytes stored = StoreRecord(object);
    T again;
    LoadRecord(stored, again);
    EXPECT_TRUE(again.IsEqual(object));
    EXPECT_EQ(Hex(StoreRecord(again)), Hex(stored));
}

// Loads every proper prefix of the bytes; each must throw end-of-file, except those whose
// length is in `complete` (a shorter layout that is whole by itself), which must load.
void ExpectCutsEndInEndOfFile(const Bytes& bytes, const std::function<void(CArchive&)>& load,
                              const std::set<size_t>& complete = {});
