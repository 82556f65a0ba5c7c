// The records that an object's share may carry: the group record, anchors and their list, and
// a line's snap ties, in every version the tables give.
#include "objecttest.h"

#include "model/object/groupinfo.h"

#include "archive/file.h"

namespace {

// An anchor of reference code 5, offsets (-3, 40), relative, id 2, as each version writes it.
Bytes AnchorRecord(int version)
{
    CRecordBuilder b;
    if (version >= 0)
        b.Tag(version);
    b.Short(5).Int(-3).Int(40).Dword(0).Short(2);
    if (version >= 0)
        b.Short(1).Short(-1).Short(0).Short(3).Short(0x1234);
    if (version >= 1)
        b.Dword(0xFF00).Dword(1);
    if (version >= 2)
        b.Byte(1).String("North");
    return b;
}

TEST(AnchorRecord, EveryVersion)
{
    for (int version : {-1, 0, 1, 2}) {
        SCOPED_TRACE("version " + std::to_string(version));
        CAnchorOb anchor;
        LoadRecord(AnchorRecord(version), anchor);
        EXPECT_EQ(anchor.m_code, 5);
        EXPECT_EQ(anchor.m_offsetX, -3);
        EXPECT_EQ(anchor.m_offsetY, 40);
        EXPECT_EQ(anchor.m_absolute, 0);
        EXPECT_EQ(anchor.m_id, 2);
        // Without a tag the counts stay 0 and the limits 99; 0xFFFF reads as no limit.
        EXPECT_EQ(anchor.m_startTies, version >= 0 ? 1 : 0);
        EXPECT_EQ(anchor.m_startLimit, version >= 0 ? -1 : 99);
        EXPECT_EQ(anchor.m_endLimit, version >= 0 ? 3 : 99);
        EXPECT_EQ(anchor.m_kept, version >= 0 ? 0x1234 : 0);
        EXPECT_EQ(anchor.m_color, version >= 1 ? COLORREF(0xFF00) : COLORREF(-1));
        EXPECT_EQ(anchor.m_label, version >= 2 ? "North" : "");
        ExpectStoredFormIsStable(anchor);
        ExpectCutsEndInEndOfFile(AnchorRecord(version), RecordLoader(anchor));
    }
    CAnchorOb anchor;
    LoadRecord(AnchorRecord(2), anchor);
    EXPECT_EQ(Hex(StoreRecord(anchor)), Hex(AnchorRecord(2)));
    // A label that is empty is not written.
    anchor.m_label.Empty();
    const Bytes stored = StoreRecord(anchor);
    EXPECT_EQ(stored.back(), 0);
}

// A group record: id 6 (version 1 on), rectangle, and behind a tag code, symbol and flag.
Bytes GroupRecord(int version, BYTE anchors)
{
    CRecordBuilder b;
    if (version >= 0)
        b.Tag(version);
    if (version >= 1)
        b.Int(6);
    b.Int(-10).Int(0).Int(300).Int(120);
    if (version >= 0) {
        b.String("Pumps").Dword(0x55).Byte(anchors);
        if (anchors) {
            b.Tag(0).Short(3).Short(1).Word(2);
            b.Raw(AnchorRecord(2)).Raw(AnchorRecord(2));
        }
    }
    return b;
}

TEST(GroupRecord, EveryVersionAndTheAnchorsFlag)
{
    struct Case
    {
        int version;
        BYTE anchors;
    };
    for (const Case c : {Case{-1, 0}, Case{0, 1}, Case{1, 0}, Case{1, 1}}) {
        SCOPED_TRACE("version " + std::to_string(c.version) + (c.anchors ? " with anchors" : ""));
        CGroupInfo group;
        LoadRecord(GroupRecord(c.version, c.anchors), group);
        EXPECT_EQ(group.m_groupId, c.version >= 1 ? 6 : -1);
        EXPECT_EQ(group.m_rect, CRect(-10, 0, 300, 120));
        EXPECT_EQ(group.m_code, c.version >= 0 ? "Pumps" : "");
        EXPECT_EQ(group.m_symbol, c.version >= 0 ? 0x55 : 0);
        // A legacy record keeps the constructor's flag, with an empty list.
        EXPECT_EQ(group.m_groupAnchors, c.version < 0 || c.anchors);
        EXPECT_EQ(group.GetAnchorAsst() != nullptr, c.version < 0 || c.anchors);
        const INT_PTR anchorCount = c.anchors ? 2 : 0;
        EXPECT_EQ(group.m_anchors.m_list.GetSize(), anchorCount);
        if (c.anchors) {
            EXPECT_EQ(group.m_anchors.m_list.m_nextId, 3);
            EXPECT_EQ(group.m_anchors.GetCount(), 1); // the used count
        }
        const Bytes stored = StoreRecord(group);
        CGroupInfo again;
        LoadRecord(stored, again);
        EXPECT_EQ(Hex(StoreRecord(again)), Hex(stored));
        ExpectCutsEndInEndOfFile(GroupRecord(c.version, c.anchors), RecordLoader(again));
    }
    CGroupInfo group;
    LoadRecord(GroupRecord(1, 1), group);
    EXPECT_EQ(Hex(StoreRecord(group)), Hex(GroupRecord(1, 1)));
}

TEST(SnapTiesRecord, TwoEndsAtMost)
{
    struct Case
    {
        const char* name;
        Bytes bytes;
        const char* start;
        LONG startAnchor;
        const char* end;
        LONG endAnchor;
    };
    const Case cases[] = {
        {"no ties", CRecordBuilder().Dword(8).Byte(1).Word(0), "", -1, "", -1},
        {"both ends", CRecordBuilder().Dword(0).Byte(0).Word(2).Short(3).String("Tank1").Short(-1).String(""),
         "Tank1", 3, "", -1},
        {"only the start", CRecordBuilder().Dword(2).Byte(1).Word(1).Short(0).String("Valve"), "Valve", 0, "",
         -1},
        // A line has two ends: a third tie is read past and dropped.
        {"more ties than ends",
         CRecordBuilder().Dword(6).Byte(0).Word(3).Short(1).String("A").Short(2).String("B").Short(4).String(
             "C"),
         "A", 1, "B", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CSnapTiesAsst ties;
        ties.m_ties[1].m_object = "stale";
        Bytes bytes = c.bytes;
        // What follows the ties stays in step.
        bytes.insert(bytes.end(), {0x78, 0x56, 0x34, 0x12});
        LoadWith(bytes, [&](CArchive& ar) {
            ties.Serialize(ar);
            DWORD next = 0;
            ar >> next;
            EXPECT_EQ(next, 0x12345678u);
        });
        EXPECT_EQ(ties.m_ties[0].m_object, c.start);
        EXPECT_EQ(ties.m_ties[0].m_anchorId, c.startAnchor);
        EXPECT_EQ(ties.m_ties[1].m_object, c.end);
        EXPECT_EQ(ties.m_ties[1].m_anchorId, c.endAnchor);
        ExpectCutsEndInEndOfFile(c.bytes, [&](CArchive& ar) { ties.Serialize(ar); });
    }
    // A count far beyond the bytes ends in end-of-file, not in a write past the two ends.
    CSnapTiesAsst ties;
    EXPECT_EQ(LoadCause(CRecordBuilder().Dword(0).Byte(1).Word(0xFFFF).Short(1).String("A"),
                        [&](CArchive& ar) { ties.Serialize(ar); }),
              CArchiveException::endOfFile);

    // Stored, both ends go out when either is tied, none when neither is (whatever ids free
    // ends kept).
    auto store = [](CSnapTiesAsst& from) {
        CMemFile file;
        CArchive ar(&file, CArchive::store);
        from.Serialize(ar);
        ar.Close();
        return file.CopyData();
    };
    CSnapTiesAsst line;
    line.m_ties[1] = {"Tank2", 7};
    EXPECT_EQ(Hex(store(line)),
              Hex(CRecordBuilder().Dword(0).Byte(1).Word(2).Short(-1).String("").Short(7).String("Tank2")));
    line.m_ties[1] = {"", 4};
    EXPECT_EQ(Hex(store(line)), Hex(CRecordBuilder().Dword(0).Byte(1).Word(0)));
}

} // namespace
