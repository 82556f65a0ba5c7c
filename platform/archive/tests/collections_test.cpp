// Collections: checked indices and positions, and their stored forms.
#include "testclasses.h"

#include <gtest/gtest.h>

#include <map>

namespace {

// Copies the array's current elements, GetSize of them starting at GetData, into a std::vector so
// whole contents can be compared with EXPECT_EQ and printed on failure.
std::vector<int> Items(const CArray<int>& a)
{
    return std::vector<int>(a.GetData(), a.GetData() + a.GetSize());
}

TEST(CollectionsArray, OutOfRangeThrowsAndLeavesTheArrayAlone)
{
    CArray<int> a;
    // Builds {0, 10, 20, 30}, so the valid indices are 0 to 3 and 4 is the first one out of range.
    for (int i = 0; i < 4; ++i)
        a.Add(i * 10);
    const std::vector<int> before = Items(a);
    // Every call here is rejected for a four-element array: RemoveAt(3, 2) would run one past the
    // end, and negative counts or sizes fail too. InsertAt and SetAtGrow grow the array for
    // indices past the end (see EditingOperations), so only their negative indices appear.
    const std::function<void()> bad[] = {
        [&] { a.GetAt(-1); },       [&] { a.GetAt(4); },         [&] { a.SetAt(4, 1); },
        [&] { a.ElementAt(100); },  [&] { (void)a[4]; },         [&] { a.RemoveAt(-1); },
        [&] { a.RemoveAt(4); },     [&] { a.RemoveAt(3, 2); },   [&] { a.RemoveAt(0, -1); },
        [&] { a.InsertAt(-1, 5); }, [&] { a.SetAtGrow(-1, 5); }, [&] { a.SetSize(-1); },
    };
    // Each call must throw CInvalidArgException and also leave the contents equal to the snapshot,
    // which catches a check made after a partial change; SCOPED_TRACE names the failing entry by
    // its index.
    for (size_t i = 0; i < std::size(bad); ++i) {
        SCOPED_TRACE(i);
        EXPECT_THROW(bad[i](), CInvalidArgException);
        EXPECT_EQ(Items(a), before);
    }
}

TEST(CollectionsArray, EditingOperations)
{
    CArray<int> a;
    a.SetSize(2); // value-initialised
    EXPECT_EQ(Items(a), (std::vector<int>{0, 0}));
    a.SetAt(1, 5);
    // Inserting two copies of 7 at index 1 shifts the 5 right: {0, 5} becomes {0, 7, 7, 5}.
    a.InsertAt(1, 7, 2);
    EXPECT_EQ(Items(a), (std::vector<int>{0, 7, 7, 5}));
    a.InsertAt(6, 9); // past the end: grows first
    EXPECT_EQ(Items(a), (std::vector<int>{0, 7, 7, 5, 0, 0, 9}));
    // Removing three elements from index 1 takes out 7, 7 and 5, leaving {0, 0, 0, 9}.
    a.RemoveAt(1, 3);
    EXPECT_EQ(Items(a), (std::vector<int>{0, 0, 0, 9}));
    // SetAtGrow at index 5 on a four-element array pads index 4 with a zero and makes the size 6,
    // so the upper bound is 5.
    a.SetAtGrow(5, 1);
    EXPECT_EQ(a.GetUpperBound(), 5);
    CArray<int> b;
    b.Add(3);
    // Append returns the index where the appended elements begin, which is the old size 6.
    EXPECT_EQ(a.Append(b), 6);
    // InsertAt with an array pointer inserts every element of b at that index, making the size 8
    // with 3 first.
    a.InsertAt(0, &b);
    EXPECT_EQ(a[0], 3);
    EXPECT_EQ(a.Append(a), 8); // appending itself doubles it
    EXPECT_EQ(a.GetSize(), 16);
    // Copy replaces b's single element with all sixteen of a's.
    b.Copy(a);
    EXPECT_EQ(Items(b), Items(a));
    a.RemoveAll();
    EXPECT_TRUE(a.IsEmpty());
}

TEST(CollectionsArray, AddingAnElementOfTheSameArraySurvivesGrowth)
{
    // Each Add and SetAtGrow below is passed a[0], a reference into the same array's storage that
    // growth may move, so the value must survive reallocation; 1 + 100 + 100 gives 201 elements.
    CStringArray a;
    a.Add("first element long enough to live on the heap");
    for (int i = 0; i < 100; ++i)
        a.Add(a[0]);
    // SetAtGrow at index GetSize appends one element, just as Add does.
    for (int i = 0; i < 100; ++i)
        a.SetAtGrow(a.GetSize(), a[0]);
    EXPECT_EQ(a.GetSize(), 201);
    EXPECT_EQ(a[200], a[0]);
}

TEST(CollectionsArray, TypedPointerArray)
{
    // The typed wrapper returns CTestPoint* from its subscript, so m_y is reached without a cast,
    // and operator[] yields a writable slot.
    CTypedPtrArray<CObArray, CTestPoint*> points;
    CTestPoint p(1, 2);
    points.Add(&p);
    EXPECT_EQ(points[0]->m_y, 2);
    points[0] = nullptr;
    EXPECT_EQ(points.GetAt(0), nullptr);
    EXPECT_THROW(points.GetAt(1), CInvalidArgException);
}

TEST(CollectionsList, PositionsAndEnds)
{
    CStringList list;
    // On an empty list the end accessors throw instead of returning a default value.
    EXPECT_THROW(list.GetHead(), CInvalidArgException);
    EXPECT_THROW(list.RemoveTail(), CInvalidArgException);
    list.AddTail("b");
    list.AddHead("a");
    // AddTail returns the new node's POSITION, which stays usable while other nodes are inserted
    // before and after it.
    POSITION c = list.AddTail("c");
    list.InsertBefore(c, "b2");
    list.InsertAfter(c, "d");
    std::vector<std::string> seen;
    // GetNext returns the element at pos and advances pos, which becomes nullptr after the tail
    // and ends the loop.
    for (POSITION pos = list.GetHeadPosition(); pos != nullptr;)
        seen.push_back(list.GetNext(pos).Str());
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "b", "b2", "c", "d"}));
    EXPECT_EQ(list.Find("c"), c);
    // With a start position, Find searches only after that position, so starting at c does not
    // find c again.
    EXPECT_EQ(list.Find("c", c), nullptr);
    // FindIndex counts from zero at the head: index 3 is "c" in a, b, b2, c, d, while 5 (past the
    // end) and -1 give nullptr instead of throwing.
    EXPECT_EQ(list.FindIndex(3), c);
    EXPECT_EQ(list.FindIndex(5), nullptr);
    EXPECT_EQ(list.FindIndex(-1), nullptr);
    // With c removed the list is a, b, b2, d; RemoveHead and RemoveTail then return a and d,
    // leaving b, b2.
    list.RemoveAt(c);
    EXPECT_EQ(list.GetCount(), 4);
    EXPECT_EQ(list.RemoveHead(), "a");
    EXPECT_EQ(list.RemoveTail(), "d");
    EXPECT_EQ(list.GetHead(), "b");
    EXPECT_EQ(list.GetTail(), "b2");
    EXPECT_THROW(list.GetAt(nullptr), CInvalidArgException);
    POSITION tail = list.GetTailPosition();
    // GetPrev mirrors GetNext: it returns the element and steps pos toward the head, reaching
    // nullptr after the head.
    EXPECT_EQ(list.GetPrev(tail), "b2");
    EXPECT_EQ(list.GetPrev(tail), "b");
    EXPECT_EQ(tail, nullptr);
    CStringList copy;
    // AddTail with a list pointer appends copies of that list's elements, so copy holds b, b2;
    // adding itself at the head brings the count to 4.
    copy.AddTail(&list);
    copy.AddHead(&copy); // itself: doubled
    EXPECT_EQ(copy.GetCount(), 4);
    list.RemoveAll();
    EXPECT_TRUE(list.IsEmpty());
}

TEST(CollectionsMap, LookupRemoveAndVisitEveryEntry)
{
    CMapStringToPtr map;
    int one = 1;
    int two = 2;
    map.SetAt("one", &one);
    // operator[] inserts the key when it is absent and returns a writable slot, with the same
    // effect as SetAt.
    map["two"] = &two;
    void* found = nullptr;
    EXPECT_TRUE(map.Lookup("one", found));
    EXPECT_EQ(found, &one);
    EXPECT_FALSE(map.Lookup("ONE", found)); // keys are case-sensitive
    // Entries are gathered into a std::map so the check does not depend on the order in which
    // GetNextAssoc returns them.
    std::map<std::string, void*> visited;
    POSITION pos = map.GetStartPosition();
    while (pos != nullptr) {
        CString key;
        void* value;
        map.GetNextAssoc(pos, key, value);
        visited[key.Str()] = value;
    }
    EXPECT_EQ(visited, (std::map<std::string, void*>{{"one", &one}, {"two", &two}}));
    // RemoveKey reports whether the key was present, so removing the same key a second time
    // returns false.
    EXPECT_TRUE(map.RemoveKey("one"));
    EXPECT_FALSE(map.RemoveKey("one"));
    EXPECT_EQ(map.GetCount(), 1);
    POSITION none = nullptr;
    CString key;
    void* value;
    // A null position, the value that ends iteration, is rejected with an exception.
    EXPECT_THROW(map.GetNextAssoc(none, key, value), CInvalidArgException);

    // The typed map over WORD keys returns int* through Lookup without a cast.
    CTypedPtrMap<CMapWordToPtr, WORD, int*> typed;
    typed.SetAt(7, &one);
    int* got = nullptr;
    EXPECT_TRUE(typed.Lookup(7, got));
    EXPECT_EQ(got, &one);
}

TEST(CollectionsStoredForm, ValueArraysAndLists)
{
    CDWordArray dwords;
    dwords.Add(0x11223344);
    dwords.Add(5);
    CWordArray words;
    words.Add(0xABCD);
    CByteArray bytes;
    bytes.Add(0x7F);
    bytes.Add(0x80);
    CStringArray strings;
    strings.Add("a");
    // The two-byte UTF-8 é is expected in the stored form as the single byte 0xE9, and loading
    // must give back the two-byte form checked at the end.
    strings.Add("\xC3\xA9");
    CStringList list;
    list.AddTail("x");
    CMapStringToString map;
    map.SetAt("k", "v");
    // The expected bytes list the six collections back to back in the order Serialize is called
    // below.
    Bytes expected = B({0x02, 0x00, 0x44, 0x33, 0x22, 0x11, 0x05, 0x00, 0x00, 0x00, // dwords
                        0x01, 0x00, 0xCD, 0xAB,                                     // words
                        0x02, 0x00, 0x7F, 0x80,                                     // bytes
                        0x02, 0x00, 0x01, 'a',  0x01, 0xE9,                         // strings
                        0x01, 0x00, 0x01, 'x',                                      // list
                        0x01, 0x00, 0x01, 'k',  0x01, 'v'});                        // map
    Bytes stored = StoreBytes([&](CArchive& ar) {
        dwords.Serialize(ar);
        words.Serialize(ar);
        bytes.Serialize(ar);
        strings.Serialize(ar);
        list.Serialize(ar);
        map.Serialize(ar);
    });
    // On a mismatch the stored bytes are printed with Hex.
    EXPECT_EQ(stored, expected) << Hex(stored);

    CDWordArray d;
    CWordArray w;
    CByteArray b;
    CStringArray s;
    CStringList l;
    CMapStringToString m;
    // Loading reads the same bytes into fresh collections in the same order; any other order would
    // misread each collection's start.
    LoadBytes(expected, [&](CArchive& ar) {
        d.Serialize(ar);
        w.Serialize(ar);
        b.Serialize(ar);
        s.Serialize(ar);
        l.Serialize(ar);
        m.Serialize(ar);
    });
    EXPECT_EQ(d[0], 0x11223344u);
    EXPECT_EQ(w[0], 0xABCD);
    EXPECT_EQ(b[1], 0x80);
    EXPECT_EQ(s[1], "\xC3\xA9");
    EXPECT_EQ(l.GetHead(), "x");
    CString v;
    EXPECT_TRUE(m.Lookup("k", v));
    EXPECT_EQ(v, "v");
}

TEST(CollectionsStoredForm, LongArrayLoadsAcrossSteps)
{
    CDWordArray big;
    for (DWORD i = 0; i < 70000; ++i)
        big.Add(i * 3);
    Bytes stored = StoreBytes([&](CArchive& ar) { big.Serialize(ar); });
    // The stored form is a six-byte header followed by four bytes per element: 6 + 70000 × 4
    // bytes.
    ASSERT_EQ(stored.size(), 6u + 70000u * 4);
    // The first six bytes must match exactly, which fixes the header form written for a count this
    // large.
    EXPECT_EQ(Bytes(stored.begin(), stored.begin() + 6), B({0xFF, 0xFF, 0x70, 0x11, 0x01, 0x00}));
    CDWordArray loaded;
    LoadBytes(stored, [&](CArchive& ar) { loaded.Serialize(ar); });
    ASSERT_EQ(loaded.GetSize(), 70000);
    // The last value, 69999 × 3, shows that loading drops nothing at the end.
    EXPECT_EQ(loaded[69999], 69999u * 3);
}

TEST(CollectionsStoredForm, ObListAndMapOfObjects)
{
    CTestPoint p(4, 5);
    CObList list;
    list.AddTail(&p);
    list.AddTail(&p);
    CMapStringToOb map;
    map.SetAt("p", &p);
    Bytes stored = StoreBytes([&](CArchive& ar) {
        list.Serialize(ar);
        map.Serialize(ar);
    });
    // The point's class name and its data 4, 5 appear only once, although the object is stored
    // three times (twice in the list, once in the map); the later mentions are shorter entries.
    Bytes expected = Concat({B({0x02, 0x00, 0xFF, 0xFF, 0x01, 0x00, 0x0A, 0x00, "CTestPoint"}),
                             B({0x04, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x02, 0x00}),
                             B({0x01, 0x00, 0x01, 'p', 0x02, 0x00})});
    EXPECT_EQ(stored, expected) << Hex(stored);
    CObList l;
    CMapStringToOb m;
    LoadBytes(expected, [&](CArchive& ar) {
        l.Serialize(ar);
        m.Serialize(ar);
    });
    ASSERT_EQ(l.GetCount(), 2);
    CObject* fromMap = nullptr;
    EXPECT_TRUE(m.Lookup("p", fromMap));
    // Loading creates one object, which both list nodes and the map value point to, so it is
    // deleted once.
    EXPECT_EQ(l.GetHead(), l.GetTail());
    EXPECT_EQ(fromMap, l.GetHead());
    delete fromMap;
}

} // namespace

namespace {

// Lists and maps keep the ownership of their elements as arrays do: an owned collection is
// handed each object once, a collection of references no new object.
TEST(CollectionsStoredForm, ObjectListsAndMapsKeepTheirOwnership)
{
    // The stored form of one CTestPoint with data 1 and 2; each case reads it first through ahead,
    // so that the collection's bytes can refer back to it.
    const Bytes point = B({0xFF, 0xFF, 0x01, 0x00, 0x0A, 0x00, "CTestPoint", 1, 0, 0, 0, 2, 0, 0, 0});
    struct Case
    {
        const char* name;
        ElementOwnership ownership;
        bool map;
        Bytes bytes; // after one point stored ahead as object 2
        // -1 for cases that must load without an exception, otherwise the CArchiveException cause
        // that LoadCause must report.
        int cause;
    };
    // An owned collection accepts only new objects and rejects a reference to the point read ahead
    // with badIndex; a reference collection accepts only that earlier point and rejects a new one.
    // An owned map also rejects a repeated key with genericException.
    const Case cases[] = {
        {"owned list: a new point", ElementOwnership::owned, false,
         Concat({B({0x01, 0x00, 0x01, 0x80}), B({3, 0, 0, 0, 4, 0, 0, 0})}), -1},
        {"owned list: the point met before", ElementOwnership::owned, false, B({0x01, 0x00, 0x02, 0x00}),
         CArchiveException::badIndex},
        {"reference list: the point met before", ElementOwnership::references, false,
         B({0x02, 0x00, 0x02, 0x00, 0x00, 0x00}), -1},
        {"reference list: a new point", ElementOwnership::references, false,
         Concat({B({0x01, 0x00, 0x01, 0x80}), B({3, 0, 0, 0, 4, 0, 0, 0})}), CArchiveException::badIndex},
        {"owned map: two keys", ElementOwnership::owned, true,
         Concat({B({0x02, 0x00, 0x01, 'a', 0x01, 0x80, 3, 0, 0, 0, 4, 0, 0, 0}),
                 B({0x01, 'b', 0x01, 0x80, 5, 0, 0, 0, 6, 0, 0, 0})}),
         -1},
        {"owned map: one key twice", ElementOwnership::owned, true,
         Concat({B({0x02, 0x00, 0x01, 'a', 0x01, 0x80, 3, 0, 0, 0, 4, 0, 0, 0}),
                 B({0x01, 'a', 0x01, 0x80, 5, 0, 0, 0, 6, 0, 0, 0})}),
         CArchiveException::genericException},
        {"owned map: the point met before", ElementOwnership::owned, true,
         B({0x01, 0x00, 0x01, 'a', 0x02, 0x00}), CArchiveException::badIndex},
        {"reference map: a new point", ElementOwnership::references, true,
         Concat({B({0x01, 0x00, 0x01, 'a', 0x01, 0x80}), B({3, 0, 0, 0, 4, 0, 0, 0})}),
         CArchiveException::badIndex},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CObject* ahead = nullptr;
        CObList list;
        CMapStringToOb map;
        // Both collections get the case's ownership, so whichever one is serialized follows the
        // rule being tested.
        list.SetOwnership(c.ownership);
        map.SetOwnership(c.ownership);
        int cause = LoadCause(Concat({point, c.bytes}), [&](CArchive& ar) {
            ar >> ahead;
            if (c.map)
                map.Serialize(ar);
            else
                list.Serialize(ar);
        });
        EXPECT_EQ(cause, c.cause);
        // What was loaded is the point read ahead and what the owned collection holds.
        std::set<const CObject*> held{ahead};
        for (POSITION pos = list.GetHeadPosition(); pos != nullptr;)
            held.insert(list.GetNext(pos));
        CString key;
        CObject* value = nullptr;
        for (POSITION pos = map.GetStartPosition(); pos != nullptr;) {
            map.GetNextAssoc(pos, key, value);
            held.insert(value);
        }
        // ahead or a map value can still be null when loading fails early, and null is not a live
        // object.
        held.erase(nullptr);
        // Every live test object must be the point read ahead or one a collection holds, so an
        // object created and then dropped on failure shows up here.
        EXPECT_EQ(held, LiveTestObjects());
        // Deleting the live objects lets each case start with none.
        DeleteLiveTestObjects();
    }
}

TEST(CollectionsCopy, CopiesAreIndependent)
{
    CByteArray bytes;
    bytes.Add(1);
    CByteArray copy(bytes);
    // Changing the copy leaves the original's element at 1, so the copy constructor duplicates the
    // storage.
    copy.SetAt(0, 2);
    EXPECT_EQ(bytes[0], 1);
    CByteArray moved(std::move(copy));
    EXPECT_EQ(moved[0], 2);

    CStringList list;
    list.AddTail("a");
    CStringList listCopy(list);
    // GetHead returns a writable reference, so this changes only listCopy's element.
    listCopy.GetHead() = "b";
    EXPECT_EQ(list.GetHead(), "a");
    // Assignment replaces listCopy's contents with a fresh copy of list's.
    listCopy = list;
    EXPECT_EQ(listCopy.GetHead(), "a");
    CStringList listMoved(std::move(listCopy));
    EXPECT_EQ(listMoved.GetCount(), 1);

    CMapStringToString map;
    map.SetAt("k", "v");
    CMapStringToString mapCopy(map);
    mapCopy.SetAt("k", "w");
    CString v;
    map.Lookup("k", v);
    EXPECT_EQ(v, "v");
}

} // namespace
