// The stored forms, pinned by bytes worked out by hand from the format.
#include "testclasses.h"

#include "archive/rectarchive.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// One string case: the UTF-8 text, the length prefix it must be stored with, and the bytes of its
// characters.
struct StringCase
{
    const char* name;
    std::string text; // UTF-8
    Bytes prefix;     // the length bytes
    Bytes data;       // the characters as stored
};

// n copies of byte c, used to build the long cases.
Bytes Chars(char c, size_t n)
{
    return Bytes(n, static_cast<BYTE>(c));
}

// The length takes one byte up to 254, then 0xFF and a WORD up to 0xFFFD, then 0xFF, 0xFFFF and a
// DWORD. The WORD values 0xFFFE and 0xFFFF are never lengths, because 0xFF 0xFE 0xFF starts a wide
// string and 0xFFFF announces the DWORD. Text goes out as Windows-1252. For example, 70000 is
// 0x00011170, stored as 70 11 01 00 after FF FF FF.
TEST(ArchiveStringForm, StoresLengthFormsAndWindows1252Text)
{
    const StringCase cases[] = {
        {"empty", "", B({0x00}), {}},
        {"short", "abc", B({0x03}), B({"abc"})},
        {"latin1 converted", "\xC3\xA9t\xC3\xA9", B({0x03}), B({0xE9, 't', 0xE9})},
        {"euro sign is 0x80", "\xE2\x82\xAC", B({0x01}), B({0x80})},
        {"missing character becomes ?", "\xE6\x97\xA5", B({0x01}), B({'?'})},
        {"254 is the last byte length", std::string(254, 'x'), B({0xFE}), Chars('x', 254)},
        {"255 takes a WORD", std::string(255, 'x'), B({0xFF, 0xFF, 0x00}), Chars('x', 255)},
        {"0xFFFD is the last WORD length", std::string(0xFFFD, 'y'), B({0xFF, 0xFD, 0xFF}),
         Chars('y', 0xFFFD)},
        {"0xFFFE takes a DWORD", std::string(0xFFFE, 'z'), B({0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0x00, 0x00}),
         Chars('z', 0xFFFE)},
        {"70000 in a DWORD", std::string(70000, 'q'), B({0xFF, 0xFF, 0xFF, 0x70, 0x11, 0x01, 0x00}),
         Chars('q', 70000)},
    };
    for (const StringCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The same bytes serve both ways: the store must produce exactly them, and loading them
        // must give the text back.
        Bytes expected = Concat({c.prefix, c.data});
        Bytes stored = StoreBytes([&](CArchive& ar) { ar << CString(c.text); });
        EXPECT_EQ(stored, expected) << Hex(stored);

        CString loaded;
        LoadBytes(expected, [&](CArchive& ar) { ar >> loaded; });
        // The character with no Windows-1252 form was stored as '?', so the original text cannot
        // come back from it.
        if (c.text != "\xE6\x97\xA5") {
            EXPECT_EQ(loaded.Str(), c.text);
        }
    }
}

struct WideCase
{
    const char* name;
    std::u16string text;
    Bytes expected;
};

// Each UTF-16 unit becomes two bytes, low byte first; this builds the long expected forms.
Bytes Utf16Le(const std::u16string& text)
{
    Bytes out;
    for (char16_t c : text) {
        out.push_back(static_cast<BYTE>(c & 0xFF));
        out.push_back(static_cast<BYTE>(c >> 8));
    }
    return out;
}

// A wide string is 0xFF 0xFE 0xFF, then a length in UTF-16 units using the same byte, WORD and
// DWORD steps. For example, 255 units give the byte 0xFF followed by the WORD 0x00FF. A surrogate
// pair counts as 2 units.
TEST(ArchiveStringForm, WideStringsAfterTheMarker)
{
    const std::u16string w255(255, u'w');
    const std::u16string w65534(0xFFFE, u'v');
    const WideCase cases[] = {
        {"empty", u"", B({0xFF, 0xFE, 0xFF, 0x00})},
        {"two characters", u"A\u00E9", B({0xFF, 0xFE, 0xFF, 0x02, 0x41, 0x00, 0xE9, 0x00})},
        {"surrogate pair", u"\U0001F600", B({0xFF, 0xFE, 0xFF, 0x02, 0x3D, 0xD8, 0x00, 0xDE})},
        {"255 units take a WORD", w255, Concat({B({0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0x00}), Utf16Le(w255)})},
        {"0xFFFE units take a DWORD", w65534,
         Concat({B({0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0x00, 0x00}), Utf16Le(w65534)})},
    };
    for (const WideCase& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes stored = StoreBytes([&](CArchive& ar) { ar << CStringW(c.text); });
        EXPECT_EQ(stored, c.expected) << Hex(stored);

        CStringW wide;
        LoadBytes(c.expected, [&](CArchive& ar) { ar >> wide; });
        EXPECT_TRUE(wide.Str() == c.text);
        // A CString takes a wide string converted to UTF-8.
        CString narrow;
        LoadBytes(c.expected, [&](CArchive& ar) { ar >> narrow; });
        EXPECT_EQ(narrow, FromWide(CStringW(c.text)));
    }
}

TEST(ArchiveStringForm, EightBitTextLoadsIntoWideString)
{
    CStringW wide;
    LoadBytes(B({0x02, 0x80, 0xE9}), [&](CArchive& ar) { ar >> wide; });
    // In Windows-1252, 0x80 stands for U+20AC and 0xE9 for U+00E9, so an 8-bit string loads into a
    // CStringW converted.
    EXPECT_TRUE(wide.Str() == u"\u20AC\u00E9");
}

TEST(ArchiveStringForm, EveryWindows1252ByteSurvivesLoadAndStore)
{
    // 0xFF and then the WORD 0x0100 declare 256 characters, which are all the byte values in
    // order. Storing them back must give the same bytes, so the conversion in both directions
    // covers each byte.
    Bytes all = {0xFF, 0x00, 0x01}; // 256 characters
    for (int b = 0; b < 256; ++b)
        all.push_back(static_cast<BYTE>(b));
    CString text;
    LoadBytes(all, [&](CArchive& ar) { ar >> text; });
    EXPECT_EQ(StoreBytes([&](CArchive& ar) { ar << text; }), all);
}

TEST(ArchiveValueForm, PrimitivesAreLittleEndian)
{
    Bytes stored = StoreBytes([](CArchive& ar) {
        ar << static_cast<BYTE>(0x12) << static_cast<WORD>(0x3456) << static_cast<DWORD>(0x789ABCDEu)
           << static_cast<LONG>(-2) << static_cast<short>(-3) << 'c' << true << false << 1.5f << -2.0
           << static_cast<LONGLONG>(-4) << static_cast<ULONGLONG>(0x0102030405060708ull);
    });
    // Each value is stored in its own size, low byte first. The bool takes one byte, 1.5f is
    // 0x3FC00000 stored as 00 00 C0 3F, and -2 as a LONG is FE FF FF FF.
    Bytes expected = B({0x12, 0x56, 0x34, 0xDE, 0xBC, 0x9A, 0x78, 0xFE, 0xFF, 0xFF,
                        0xFF, 0xFD, 0xFF, 'c',  0x01, 0x00, 0x00, 0x00, 0xC0, 0x3F, // 1.5f
                        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0,             // -2.0
                        0xFC, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,             // -4
                        0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01});
    EXPECT_EQ(stored, expected) << Hex(stored);

    BYTE b;
    WORD w;
    DWORD d;
    LONG l;
    short s;
    char c;
    bool t;
    bool f;
    float fl;
    double db;
    LONGLONG ll;
    ULONGLONG ull;
    LoadBytes(expected,
              [&](CArchive& ar) { ar >> b >> w >> d >> l >> s >> c >> t >> f >> fl >> db >> ll >> ull; });
    EXPECT_EQ(b, 0x12);
    EXPECT_EQ(w, 0x3456);
    EXPECT_EQ(d, 0x789ABCDEu);
    EXPECT_EQ(l, -2);
    EXPECT_EQ(s, -3);
    EXPECT_EQ(c, 'c');
    EXPECT_TRUE(t);
    EXPECT_FALSE(f);
    EXPECT_EQ(fl, 1.5f);
    EXPECT_EQ(db, -2.0);
    EXPECT_EQ(ll, -4);
    EXPECT_EQ(ull, 0x0102030405060708ull);
}

// Rectangles, points and sizes: 32-bit fields in declaration order (a rectangle left, top,
// right, bottom); a record cut short changes nothing.
TEST(ArchiveValueForm, RectanglesPointsAndSizes)
{
    const Bytes expected = B({0x01, 0x00, 0x00, 0x00, 0xFE, 0xFF, 0xFF, 0xFF,
                              0x03, 0x00, 0x00, 0x00, 0x04, 0x03, 0x02, 0x01,   // the rectangle
                              0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80,   // the point
                              0xFF, 0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x00, 0x00}); // the size
    // bottom, 0x01020304, is stored as 04 03 02 01, which pins the byte order inside each field.
    const RECT rect = {1, -2, 3, 0x01020304};
    // y is the most negative LONG, and size's cx below is the largest, covering both ends of the
    // 32-bit range.
    const POINT point = {16, LONG(0x80000000u)};
    const SIZE size = {0x7FFFFFFF, 0};
    Bytes stored = StoreBytes([&](CArchive& ar) { ar << rect << point << size; });
    EXPECT_EQ(stored, expected) << Hex(stored);
    RECT r = {};
    POINT p = {};
    SIZE z = {};
    LoadBytes(expected, [&](CArchive& ar) { ar >> r >> p >> z; });
    EXPECT_EQ(std::memcmp(&r, &rect, sizeof r), 0);
    EXPECT_EQ(p.x, 16);
    EXPECT_EQ(p.y, LONG(0x80000000u));
    EXPECT_EQ(z.cx, 0x7FFFFFFF);
    EXPECT_EQ(z.cy, 0);

    // Every cut inside the 16-byte rectangle, from no bytes to 15.
    for (size_t cut = 0; cut < 16; ++cut) {
        RECT kept = {9, 9, 9, 9};
        EXPECT_EQ(LoadCause(Bytes(expected.begin(), expected.begin() + long(cut)),
                            [&](CArchive& ar) { ar >> kept; }),
                  CArchiveException::endOfFile);
        // LoadLongs assigns only after all four reads succeed, so a cut leaves every field at 9
        // and their sum at 36.
        EXPECT_EQ(kept.left + kept.top + kept.right + kept.bottom, 36) << cut;
    }
}

// Counts have no byte form: a WORD up to 0xFFFE, and from 0xFFFF on, 0xFFFF followed by a DWORD.
// For example, 70000 is FF FF, then 70 11 01 00.
TEST(ArchiveValueForm, Counts)
{
    const struct
    {
        DWORD_PTR count;
        Bytes expected;
    } cases[] = {
        {0, B({0x00, 0x00})},
        {0xFFFE, B({0xFE, 0xFF})},
        {0xFFFF, B({0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00})},
        {70000, B({0xFF, 0xFF, 0x70, 0x11, 0x01, 0x00})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        EXPECT_EQ(StoreBytes([&](CArchive& ar) { ar.WriteCount(c.count); }), c.expected);
        DWORD_PTR loaded = 0;
        LoadBytes(c.expected, [&](CArchive& ar) { loaded = ar.ReadCount(); });
        EXPECT_EQ(loaded, c.count);
    }
}

// CTestPoint: schema 1, name "CTestPoint" (10 bytes), then two LONGs.
const Bytes kPointClassRecord = B({0xFF, 0xFF, 0x01, 0x00, 0x0A, 0x00, "CTestPoint"});

TEST(ArchiveObjectForm, NewClassKnownClassBackReferenceAndNull)
{
    CTestPoint p1(1, 2);
    CTestPoint p2(3, 4);
    // Objects and classes share one numbering from 1. p1 brings class 1 and becomes object 2. The
    // second p1 is the WORD 0x0002. p2 refers to its known class as 0x8001 and becomes object 3.
    // Null is 0x0000.
    Bytes expected = Concat({kPointClassRecord,                                               // class 1
                             B({0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00}),             // object 2
                             B({0x02, 0x00}),                                                 // p1 again
                             B({0x01, 0x80, 0x03, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00}), // object 3
                             B({0x00, 0x00})});                                               // null
    Bytes stored =
        StoreBytes([&](CArchive& ar) { ar << &p1 << &p1 << &p2 << static_cast<CObject*>(nullptr); });
    EXPECT_EQ(stored, expected) << Hex(stored);

    CObject* a = nullptr;
    CObject* b = nullptr;
    CObject* c = nullptr;
    // d starts non-null, so the test shows that a null tag sets it to nullptr.
    CObject* d = &p1;
    LoadBytes(expected, [&](CArchive& ar) { ar >> a >> b >> c >> d; });
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    ASSERT_NE(c, nullptr);
    EXPECT_NE(a, c);
    EXPECT_EQ(d, nullptr);
    auto* la = DYNAMIC_DOWNCAST(CTestPoint, a);
    auto* lc = DYNAMIC_DOWNCAST(CTestPoint, c);
    ASSERT_NE(la, nullptr);
    ASSERT_NE(lc, nullptr);
    EXPECT_EQ(la->m_x, 1);
    EXPECT_EQ(la->m_y, 2);
    EXPECT_EQ(lc->m_x, 3);
    EXPECT_EQ(lc->m_y, 4);
    // The loaded objects belong to the caller.
    delete la;
    delete lc;
}

// The store map is keyed by address: an object destroyed while the archive stores must not make
// a new object at the same address go out as a reference to it (nor an owned write refuse it).
// Placement in one slot gives the same address in every build. An archive nested inside another
// forgets too, and once gone is no longer told.
TEST(ArchiveObjectForm, AnObjectDestroyedWhileStoringLeavesItsNumber)
{
    // Raw storage for one CTestPoint, so every object built in it has the same address.
    alignas(CTestPoint) unsigned char slot[sizeof(CTestPoint)];
    const Bytes secondPoint = B({0x01, 0x80, 0x03, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00});
    Bytes inner;
    const Bytes stored = StoreBytes([&](CArchive& ar) {
        auto* point = new (slot) CTestPoint(1, 2);
        ar << point;
        // The nested archive numbers on its own, so the first point is object 2 there too.
        inner = StoreBytes([&](CArchive& nested) {
            nested << point;
            point->~CTestPoint();
            point = new (slot) CTestPoint(3, 4);
            // The point now at that address is new to the nested archive. It goes out in full as
            // object 3 after the class reference 0x8001, not as a reference to object 2.
            nested.WriteOwnedObject(point);
        });
        // The outer archive must also write it as a new object 3, even though the old point ended
        // while the nested archive was running.
        ar.WriteOwnedObject(point);
        ar << point; // the living one keeps its number
        // The slot has no destructor of its own, so the last object is ended here.
        point->~CTestPoint();
    });
    EXPECT_EQ(stored, Concat({kPointClassRecord, B({0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00}),
                              secondPoint, B({0x03, 0x00})}))
        << Hex(stored);
    EXPECT_EQ(inner,
              Concat({kPointClassRecord, B({0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00}), secondPoint}))
        << Hex(inner);
}

TEST(ArchiveObjectForm, ObArrayCountThenObjects)
{
    CTestPoint p1(7, 8);
    CObArray array;
    array.Add(&p1);
    array.Add(nullptr);
    array.Add(&p1);
    // The array is an object too: class 1 CObArray (schema 0), object 2; CTestPoint is
    // class 3, p1 object 4.
    Bytes expected =
        Concat({B({0xFF, 0xFF, 0x00, 0x00, 0x08, 0x00, "CObArray"}), B({0x03, 0x00}), kPointClassRecord,
                B({0x07, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00}), B({0x00, 0x00}), B({0x04, 0x00})});
    Bytes stored = StoreBytes([&](CArchive& ar) { ar << &array; });
    EXPECT_EQ(stored, expected) << Hex(stored);

    CObject* loaded = nullptr;
    LoadBytes(expected, [&](CArchive& ar) { ar >> loaded; });
    auto* loadedArray = DYNAMIC_DOWNCAST(CObArray, loaded);
    ASSERT_NE(loadedArray, nullptr);
    ASSERT_EQ(loadedArray->GetSize(), 3);
    EXPECT_EQ(loadedArray->GetAt(1), nullptr);
    // The second p1 came back as a reference, so both slots hold one object.
    EXPECT_EQ(loadedArray->GetAt(0), loadedArray->GetAt(2));
    EXPECT_EQ(static_cast<CTestPoint*>(loadedArray->GetAt(0))->m_y, 8);
    // That shared object is deleted once, then the array.
    delete loadedArray->GetAt(0);
    delete loadedArray;
}

TEST(ArchiveObjectForm, ObArrayCountInItsLongForm)
{
    CObArray array;
    array.SetSize(0xFFFF); // all null
    // 0xFFFF entries take the long count form, 0xFFFF then the DWORD 0x0000FFFF. Each null element
    // is the two-byte null tag.
    Bytes expected = Concat({B({0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00}), Repeat(0x00, 2 * 0xFFFF)});
    Bytes stored = StoreBytes([&](CArchive& ar) { array.Serialize(ar); });
    EXPECT_EQ(stored, expected);
    CObArray loaded;
    LoadBytes(expected, [&](CArchive& ar) { loaded.Serialize(ar); });
    EXPECT_EQ(loaded.GetSize(), 0xFFFF);
}

// Numbering past 0x7FFE takes the 0x7FFF escape and a DWORD. Mapping objects moves the
// numbering there without writing them.
TEST(ArchiveObjectForm, BigIndicesUseTheEscapeTag)
{
    const int kMapped = 0x7FFE; // numbers 1..0x7FFE
    std::vector<CTestPoint> fillers(kMapped);
    CTestPoint p1(1, 1);
    CTestPoint p2(2, 2);
    // CTestPoint becomes class 0x7FFF, p1 object 0x8000, p2 object 0x8001.
    Bytes expected = Concat({kPointClassRecord, B({0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00}),
                             B({0xFF, 0x7F, 0xFF, 0x7F, 0x00, 0x80}), // known class 0x80000000|0x7FFF
                             B({0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00}),
                             B({0xFF, 0x7F, 0x00, 0x80, 0x00, 0x00})}); // back reference to 0x8000
    // The fillers are numbered before anything is written, so the class gets 0x7FFF, the first
    // number that needs the escape.
    Bytes stored = StoreBytes([&](CArchive& ar) {
        for (const CTestPoint& f : fillers)
            ar.MapObject(&f);
        ar << &p1 << &p2 << &p1;
    });
    EXPECT_EQ(stored, expected) << Hex(stored);

    std::vector<CTestPoint> loadFillers(kMapped);
    CObject* a = nullptr;
    CObject* b = nullptr;
    CObject* c = nullptr;
    // The load maps as many objects first, so its numbers line up with the stored ones.
    LoadBytes(expected, [&](CArchive& ar) {
        for (const CTestPoint& f : loadFillers)
            ar.MapObject(&f);
        ar >> a >> b >> c;
    });
    // The escaped back reference to 0x8000 gives p1 again.
    EXPECT_EQ(a, c);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(static_cast<CTestPoint*>(b)->m_x, 2);
    delete a;
    delete b;
}

TEST(ArchiveObjectForm, LastWordIndicesStayShort)
{
    // Here the numbers stay below the escape. p1's back reference 0x7FFE and the class reference
    // 0x8000|0x7FFD = 0xFFFD are plain WORDs. p2 becomes object 0x7FFF, and a reference to it must
    // be escaped because 0x7FFF is itself the escape tag.
    const int kMapped = 0x7FFC; // CTestPoint becomes class 0x7FFD, p1 object 0x7FFE
    std::vector<CTestPoint> fillers(kMapped);
    CTestPoint p1(5, 6);
    CTestPoint p2(7, 8);
    Bytes stored = StoreBytes([&](CArchive& ar) {
        for (const CTestPoint& f : fillers)
            ar.MapObject(&f);
        ar << &p1 << &p1 << &p2 << &p2;
    });
    Bytes expected = Concat({kPointClassRecord, B({0x05, 0x00, 0x00, 0x00, 0x06, 0x00, 0x00, 0x00}),
                             B({0xFE, 0x7F}), // object 0x7FFE by WORD
                             B({0xFD, 0xFF}), // class 0x8000|0x7FFD
                             B({0x07, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00}),
                             B({0xFF, 0x7F, 0xFF, 0x7F, 0x00, 0x00})}); // object 0x7FFF escaped
    EXPECT_EQ(stored, expected) << Hex(stored);
}

TEST(ArchiveObjectForm, VersionableSchemaLoadsOtherNumbers)
{
    for (WORD schema : {WORD{1}, WORD{3}, WORD{9}}) {
        SCOPED_TRACE(schema);
        // The schema is placed as the low byte of its WORD, which holds because every value used
        // is below 256.
        Bytes bytes = Concat({B({0xFF, 0xFF, schema, 0x00, 0x0E, 0x00, "CTestVersioned"}), B({0x34, 0x12})});
        CTestVersioned* loaded = nullptr;
        LoadBytes(bytes, [&](CArchive& ar) { ar >> loaded; });
        ASSERT_NE(loaded, nullptr);
        // The object sees the schema number from the file, not its class's own.
        EXPECT_EQ(loaded->m_loadedSchema, schema);
        EXPECT_EQ(loaded->m_value, 0x1234);
        delete loaded;
    }
    // Stored with its own number, without the versionable flag.
    CTestVersioned v;
    v.m_value = 1;
    EXPECT_EQ(StoreBytes([&](CArchive& ar) { ar << &v; }),
              Concat({B({0xFF, 0xFF, 0x03, 0x00, 0x0E, 0x00, "CTestVersioned"}), B({0x01, 0x00})}));
}

TEST(ArchiveObjectForm, SchemaOfAKnownClassReferenceIsTheFilesNumber)
{
    // Two objects of CTestVersioned stored with schema 5: the second refers to class 1.
    Bytes bytes = Concat({B({0xFF, 0xFF, 0x05, 0x00, 0x0E, 0x00, "CTestVersioned"}), B({0x01, 0x00}),
                          B({0x01, 0x80, 0x02, 0x00})});
    CTestVersioned* a = nullptr;
    CTestVersioned* b = nullptr;
    LoadBytes(bytes, [&](CArchive& ar) { ar >> a >> b; });
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // The second object came through the class reference 0x8001, which carries no schema, yet it
    // sees 5, the schema read with the class record.
    EXPECT_EQ(b->m_loadedSchema, 5u);
    EXPECT_EQ(b->m_value, 2);
    delete a;
    delete b;
}

TEST(ArchiveObjectForm, SerializeClassWritesAndChecksTheClass)
{
    Bytes stored = StoreBytes([](CArchive& ar) {
        // The first call writes the whole class record, the second only the reference 0x8001.
        ar.SerializeClass(RUNTIME_CLASS(CTestPoint));
        ar.SerializeClass(RUNTIME_CLASS(CTestPoint));
    });
    EXPECT_EQ(stored, Concat({kPointClassRecord, B({0x01, 0x80})}));
    LoadBytes(stored, [](CArchive& ar) {
        ar.SerializeClass(RUNTIME_CLASS(CTestPoint));
        EXPECT_EQ(ar.GetObjectSchema(), 1u);
        EXPECT_EQ(ar.GetObjectSchema(), static_cast<UINT>(-1)); // read once
        // ReadClass reads the 0x8001 reference and accepts CTestPoint because it derives from
        // CObject.
        EXPECT_EQ(ar.ReadClass(RUNTIME_CLASS(CObject)), RUNTIME_CLASS(CTestPoint));
    });
}

// A tree with strings, wide text, counts, owned children and references back.
Bytes StoreFixture()
{
    CTestNode root("root \xC3\xA9t\xC3\xA9");
    // point is owned by root's child list, referenced by child's peer, and written again at the
    // end. So it goes out in full once and only as a number after that.
    auto* point = new CTestPoint(-1, 65536);
    auto* child = new CTestNode("child");
    auto* derived = new CTestDerivedPoint;
    derived->m_extra = 9;
    child->m_children.Add(derived);
    child->m_peer = point; // a reference back to an object stored before
    root.m_children.Add(point);
    root.m_children.Add(child);
    root.m_children.Add(nullptr);
    root.m_peer = &root; // itself
    CDWordArray numbers;
    numbers.Add(0xDEADBEEF);
    numbers.Add(1);
    CStringArray names;
    names.Add("a");
    // 300 characters is past 254, so this name takes the WORD length form.
    names.Add(std::string(300, 'n').c_str());
    return StoreBytes([&](CArchive& ar) {
        // root goes first, so its children are numbered before the later reference to point.
        ar << &root << CStringW(u"wide \u20AC") << &numbers;
        names.Serialize(ar);
        // point was already stored under root, so this writes only its number.
        ar << static_cast<CObject*>(point) << 3.25;
    });
}

// Reads the fixture in the order StoreFixture wrote it and returns the root to the caller. If any
// later read throws, root and numbers are freed before the exception goes on, so a cut anywhere
// leaves no object alive.
CObject* LoadFixture(CArchive& ar)
{
    CObject* root = nullptr;
    CStringW wide;
    CObject* numbers = nullptr;
    CStringArray names;
    double d = 0;
    ar >> root;
    try {
        ar >> wide;
        numbers = ar.ReadOwnedObject(nullptr);
        names.Serialize(ar);
        // The reference resolves to point, which root already owns, so nothing is freed for it.
        ar.ReadObjectReference(nullptr); // one of root's children
        ar >> d;
    } catch (...) {
        delete root;
        delete numbers;
        throw;
    }
    // No caller needs the number array, so it is freed here.
    delete numbers;
    return root;
}

TEST(ArchiveObjectForm, StoreLoadStoreGivesTheSameBytes)
{
    Bytes first = StoreFixture();
    CObject* root = nullptr;
    CStringW wide;
    CObject* numbers = nullptr;
    CStringArray names;
    CObject* point = nullptr;
    double d = 0;
    LoadBytes(first, [&](CArchive& ar) {
        ar >> root >> wide >> numbers;
        names.Serialize(ar);
        ar >> point >> d;
    });
    auto* node = DYNAMIC_DOWNCAST(CTestNode, root);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->m_name, "root \xC3\xA9t\xC3\xA9");
    // root's peer, written as a reference to itself, comes back as the root.
    EXPECT_EQ(node->m_peer, node);
    ASSERT_EQ(node->m_children.GetSize(), 3);
    // The trailing reference gives back the very child that root holds, not a copy.
    EXPECT_EQ(point, node->m_children[0]);
    auto* child = DYNAMIC_DOWNCAST(CTestNode, node->m_children[1]);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->m_peer, point);
    ASSERT_EQ(child->m_children.GetSize(), 1);
    auto* derived = DYNAMIC_DOWNCAST(CTestDerivedPoint, child->m_children[0]);
    ASSERT_NE(derived, nullptr);
    EXPECT_EQ(derived->m_extra, 9);
    EXPECT_TRUE(wide.Str() == u"wide \u20AC");
    EXPECT_EQ(names.GetSize(), 2);
    EXPECT_EQ(d, 3.25);

    Bytes second = StoreBytes([&](CArchive& ar) {
        ar << root << wide << numbers;
        names.Serialize(ar);
        ar << point << d;
    });
    // A second store of the loaded objects must give the same bytes, so no field, number or length
    // form may change across a round trip.
    EXPECT_EQ(first, second);
    delete root;
    // Deleting root frees child and the derived point through the child lists, and the empty live
    // set afterwards checks it.
    delete numbers;
    EXPECT_TRUE(LiveTestObjects().empty());
}

// Every proper prefix of the fixture ends inside a value: each load throws endOfFile and
// frees what it created.
TEST(ArchiveTruncation, EveryPrefixThrowsEndOfFileAndLeavesNothing)
{
    Bytes full = StoreFixture();
    ASSERT_TRUE(LiveTestObjects().empty());
    // cut runs from 0 to one byte short of the whole fixture.
    for (size_t cut = 0; cut < full.size(); ++cut) {
        SCOPED_TRACE(cut);
        Bytes prefix(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(cut));
        int cause = LoadCause(prefix, [](CArchive& ar) { LoadFixture(ar); });
        EXPECT_EQ(cause, CArchiveException::endOfFile);
        EXPECT_TRUE(LiveTestObjects().empty());
        DeleteLiveTestObjects();
    }
    // The whole fixture still loads, so every failure above comes from the cut alone.
    LoadBytes(full, [](CArchive& ar) { delete LoadFixture(ar); });
    EXPECT_TRUE(LiveTestObjects().empty());
}

// The test objects a loaded object owns, itself included; false when one is met twice.
bool CollectOwned(const CObject* object, std::set<const CObject*>& owned)
{
    if (object == nullptr || LiveTestObjects().count(object) == 0)
        return true; // not a test object (a value array), or nothing
    // The insert fails when the object is already in the set, which means it has two owners.
    if (!owned.insert(object).second)
        return false;
    const CObArray* children = nullptr;
    if (const auto* node = DYNAMIC_DOWNCAST(CTestNode, const_cast<CObject*>(object)))
        children = &node->m_children;
    else if (const auto* array = DYNAMIC_DOWNCAST(CTestOwnedArray, const_cast<CObject*>(object)))
        children = array;
    // Recurses into the children of nodes and owned arrays. Peers are not followed, as they only
    // refer.
    for (INT_PTR i = 0; children != nullptr && i < children->GetSize(); ++i) {
        if (!CollectOwned(children->GetAt(i), owned))
            return false;
    }
    return true;
}

// Bytes of the fixture changed one at a time: every load ends in an archive exception or in
// a tree in which each object has one owner and nothing is left over. (Nothing reads out of
// bounds either: the sanitizers watch.)
TEST(ArchiveTruncation, ChangedBytesLeaveEachObjectOneOwner)
{
    Bytes full = StoreFixture();
    int loaded = 0;
    for (size_t at = 0; at < full.size(); ++at) {
        for (BYTE value :
             {BYTE{0x00}, BYTE{0x01}, BYTE{0x02}, BYTE{0x7F}, BYTE{0x80}, BYTE{0xFE}, BYTE{0xFF}}) {
            SCOPED_TRACE(testing::Message() << "byte " << at << " = " << int(value));
            // Each trial starts from an unchanged copy, so exactly one byte differs from the
            // fixture.
            Bytes changed = full;
            changed[at] = value;
            CObject* root = nullptr;
            try {
                LoadBytes(changed, [&](CArchive& ar) { root = LoadFixture(ar); });
            } catch (CArchiveException&) {
                // A refused load must leave no object behind, just as with the cuts.
                EXPECT_TRUE(LiveTestObjects().empty());
                DeleteLiveTestObjects();
                continue;
            }
            ++loaded;
            std::set<const CObject*> owned;
            // No object may be reached twice through owned children.
            ASSERT_TRUE(CollectOwned(root, owned)) << "an object with two owners";
            // Every live test object must be reachable from the root; one that is not would have
            // no owner.
            ASSERT_EQ(owned, LiveTestObjects()) << "an object with no owner";
            delete root;
            EXPECT_TRUE(LiveTestObjects().empty());
        }
    }
    EXPECT_GT(loaded, 0); // changes inside values still load
}

} // namespace
