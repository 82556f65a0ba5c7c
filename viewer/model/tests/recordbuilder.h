// Fixtures of form-file records, composed field by field from the record tables (never from
// the model's own writer), and the loops that load, store and cut them.
#pragma once

#include "archive/archive.h"
#include "base/windefs.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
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

// ---- Form bodies

// The view record of a form body, field by field; version -1 is a record without the marker
// (then without margins and user words), version 0 has user words but no margins.
struct SViewRecord
{
    int version = 1;
    std::string text; // read and discarded
    DWORD mode = 6;
    WORD reserved = 0;
    DWORD grid = 0x000A000A; // low half horizontal
    LONG margins[4] = {10, 10, 10, 10};
    DWORD userWords[16] = {};
};

// A form body as a form file holds it after the viewer's file header: the frame's name, the
// frame object, the view record, then the object count and one entry per object and one for
// the page, each a DWORD 0 and the object in the archive's object form. A class is declared the
// first time it occurs (0xFFFF, schema 0, its name) and named by index afterwards (0x8000 |
// index); classes and objects take the archive's indices in order, from 1.
class CFormBodyBuilder
{
public:
    CFormBodyBuilder& FrameName(std::string_view name);
    // The CHyperFrameOb record.
    CFormBodyBuilder& Frame(const Bytes& record);
    CFormBodyBuilder& View(const SViewRecord& view);
    // An object of the class, with its record; `embedded` counts the objects its record holds
    // in the object form (they take indices too).
    CFormBodyBuilder& Object(std::string_view className, const Bytes& record, int embedded = 0);
    // The CHyperViewOb record.
    CFormBodyBuilder& Page(const Bytes& record);
    // The object count written in place of the number of objects added.
    CFormBodyBuilder& Count(WORD count);

    Bytes Build() const;
    operator Bytes() const { return Build(); }

private:
    struct SEntry
    {
        std::string className;
        Bytes record;
        int embedded;
    };

    std::string m_frameName = "Frame";
    Bytes m_frame;
    SViewRecord m_view;
    std::vector<SEntry> m_objects;
    Bytes m_page;
    int m_count = -1;
};

// Records of the form's own parts, in their current versions, with the fields a form most
// often varies:
// the frame (version 2): title, client size, no local lists.
Bytes FrameRecordOf(std::string_view title, WORD width, WORD height);
// the page (version 4): colour (0xFFFFFFFF: the system's), scroll size, AutoRecord and print
// scale; no scripts, Arial, one visible layer.
Bytes PageRecordOf(DWORD colour, WORD width, WORD height, LONG autoRecord = 2, double printScale = 1.0);
// the object base (version 8): name and rectangle, visible and enabled, the PumpData and
// Initialize scripts given, no others.
Bytes HyperObRecordOf(std::string_view name, const RECT& rect, std::string_view pumpData = {},
                      std::string_view initialize = {});
// a window-backed object: the object base, then the group and tab-stop styles.
Bytes HyperCtrlRecordOf(std::string_view name, const RECT& rect);
// A form of a frame and page of that size and colour and the objects given by class and record.
Bytes FormBodyOf(DWORD colour, WORD width, WORD height,
                 const std::vector<std::pair<std::string, Bytes>>& objects = {});
