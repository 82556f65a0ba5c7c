// The object base's share of every object record: each version as the record table gates its
// fields, the fields that depend on the object (group record, ties, anchors of its own), the
// stored form byte for byte, and every cut.
#include "objecttest.h"

#include "model/object/groupinfo.h"

#include <memory>

namespace {

// The fields of the fixtures, distinct from every default.
struct SFields
{
    const char* name = "Tank1";
    RECT rect{-20, 10, 80, 60};
    BYTE hasGroup = 0;
    double angle = 0.0;
    RECT rotated{-5, -7, 40, 33};
    BYTE reserved = 0;
    BYTE mouseScripts = 1;
    BYTE dragScripts = 1;
};

// The CHyperOb record of a version as the record table lays it out (-1: no tag). A group
// record, when asked for, is a tagged version-1 record without anchors.
Bytes ObjectRecord(int version, const SFields& f = {})
{
    CRecordBuilder b;
    if (version >= 0)
        b.Tag(version).String(f.name); // 1, 2
    b.Short(short(f.rect.left))
        .Short(short(f.rect.top))
        .Short(short(f.rect.right))
        .Short(short(f.rect.bottom));
    if (version == 1)
        b.String("x = 1"); // 4'
    if (version >= 2)
        RunRecord(b, -1, "x = 1"); // 4
    if (version >= 3) {
        RunRecord(b, -1, "Beep");              // 5
        b.Dword(0x7F00).String("Tip").Int(42); // 6, 7, 8
        RunRecord(b, 0, "0");                  // 9
        RunRecord(b, -1, "Visible = 1");       // 10
    }
    if (version >= 4)
        RunRecord(b, -1, "Init"); // 11
    if (version >= 5) {
        b.Short(3).Byte(f.hasGroup); // 12, 13
        if (f.hasGroup)
            b.Tag(1).Int(3).Int(0).Int(0).Int(200).Int(100).String("G").Dword(9).Byte(0); // 14
        b.Short(2).Double(f.angle);                                                       // 15, 18
        if (f.angle != 0.0)
            b.Short(short(f.rotated.left))
                .Short(short(f.rotated.top))
                .Short(short(f.rotated.right))
                .Short(short(f.rotated.bottom)); // 19
    }
    if (version >= 6) {
        b.Byte(f.reserved); // 20
        for (int i = 0; i < f.reserved; ++i)
            b.Byte(0xEE); // 21
    }
    if (version >= 7) {
        b.String("T").Byte(f.mouseScripts); // 22, 23
        if (f.mouseScripts)
            for (const char* text : {"d", "md", "mm", "mu"})
                RunRecord(b, -1, text); // 24
        b.Byte(f.dragScripts);          // 25
        if (f.dragScripts)
            for (const char* text : {"do", "dr"})
                RunRecord(b, -1, text); // 26
    }
    return b;
}

TEST(ObjectRecord, EveryVersionReadsTheFieldsItsGatesAllow)
{
    for (int version : {-1, 0, 1, 2, 3, 4, 5, 6, 7, 8}) {
        SCOPED_TRACE("version " + std::to_string(version));
        CHyperOb object;
        LoadRecord(ObjectRecord(version), object);
        const CHyperTransform* transform = object.GetTransform();
        ASSERT_NE(transform, nullptr);
        EXPECT_EQ(CRect(transform->m_rect), CRect(-20, 10, 80, 60));
        // Whatever the version, the rotated bounds start as the rectangle.
        EXPECT_EQ(CRect(transform->m_rotatedBounds), CRect(-20, 10, 80, 60));
        EXPECT_EQ(object.m_name, version >= 0 ? "Tank1" : "");
        EXPECT_EQ(object.m_pumpData.m_text, version >= 1 ? "x = 1" : "");
        EXPECT_EQ(object.m_pumpData.m_kind, BASICRUN_SCRIPT);
        EXPECT_EQ(object.m_click.m_text, version >= 3 ? "Beep" : "");
        EXPECT_EQ(object.m_cursor, version >= 3 ? 0x7F00 : 0);
        EXPECT_EQ(object.m_toolTip, version >= 3 ? "Tip" : "");
        EXPECT_EQ(object.m_helpContext, version >= 3 ? 42 : 0);
        EXPECT_EQ(object.m_enable.m_text, version >= 3 ? "0" : "1");
        EXPECT_EQ(object.m_visible.m_kind, version >= 3 ? BASICRUN_SCRIPT : BASICRUN_CONSTANT);
        EXPECT_EQ(object.m_initialize.m_text, version >= 4 ? "Init" : "");
        EXPECT_EQ(object.m_groupIndex, version >= 5 ? 3 : -1);
        EXPECT_EQ(object.m_layerId, version >= 5 ? 2 : 0);
        EXPECT_EQ(object.m_tagText, version >= 7 ? "T" : "");
        EXPECT_EQ(object.m_mouseUp.m_text, version >= 7 ? "mu" : "");
        EXPECT_EQ(object.m_drop.m_text, version >= 7 ? "dr" : "");
        // The declarations of the mouse and drag events stay the string resources'.
        EXPECT_EQ(object.m_mouseUp.m_declaration, "*");
        EXPECT_EQ(object.m_dblClick.m_declaration, "");

        const Bytes stored = StoreRecord(object);
        CHyperOb again;
        LoadRecord(stored, again);
        EXPECT_EQ(Hex(StoreRecord(again)), Hex(stored));
    }
}

TEST(ObjectRecord, TheCurrentVersionIsStoredAsTheTableLaysItOut)
{
    for (int version : {7, 8}) {
        SCOPED_TRACE("read as version " + std::to_string(version));
        CHyperOb object;
        LoadRecord(ObjectRecord(version), object);
        EXPECT_EQ(Hex(StoreRecord(object)), Hex(ObjectRecord(8)));
    }
}

TEST(ObjectRecord, OptionalFieldsAndTheirGates)
{
    struct Case
    {
        const char* name;
        SFields fields;
    };
    SFields rotated;
    rotated.angle = 30.0;
    SFields reserved;
    reserved.reserved = 3;
    SFields noEvents;
    noEvents.mouseScripts = 0;
    noEvents.dragScripts = 0;
    SFields grouped;
    grouped.hasGroup = 1;
    const Case cases[] = {
        {"a turned object keeps its rotated bounds, above and left of the page too", rotated},
        {"reserved bytes are skipped", reserved},
        {"no mouse or drag scripts follow", noEvents},
        {"a group record", grouped},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CHyperOb object;
        const Bytes bytes = ObjectRecord(8, c.fields);
        LoadRecord(bytes, object);
        const CHyperTransform* transform = object.GetTransform();
        EXPECT_EQ(transform->m_angle, c.fields.angle);
        EXPECT_EQ(CRect(transform->m_rotatedBounds),
                  c.fields.angle != 0.0 ? CRect(c.fields.rotated) : CRect(c.fields.rect));
        EXPECT_EQ(object.m_tagText, "T");
        EXPECT_EQ(object.m_mouseDown.m_text, c.fields.mouseScripts ? "md" : "");
        EXPECT_EQ(object.m_dragOver.m_text, c.fields.dragScripts ? "do" : "");
        ASSERT_EQ(object.GetGroupInfo() != nullptr, c.fields.hasGroup != 0);
        if (CGroupInfo* group = object.GetGroupInfo()) {
            EXPECT_EQ(group->m_groupId, 3);
            EXPECT_EQ(group->m_rect, CRect(0, 0, 200, 100));
            EXPECT_EQ(group->m_code, "G");
            EXPECT_EQ(group->m_symbol, 9);
            EXPECT_FALSE(group->m_groupAnchors);
        }
        // Stored again, the reserved bytes are gone and the event scripts are written.
        const Bytes stored = StoreRecord(object);
        CHyperOb again;
        LoadRecord(stored, again);
        EXPECT_EQ(Hex(StoreRecord(again)), Hex(stored));
        ExpectCutsEndInEndOfFile(bytes, RecordLoader(*std::make_unique<CHyperOb>()));
    }
}

TEST(ObjectRecord, EveryCutEndsInEndOfFile)
{
    for (int version : {-1, 0, 1, 2, 3, 4, 5, 6, 7, 8}) {
        SCOPED_TRACE("version " + std::to_string(version));
        CHyperOb object;
        ExpectCutsEndInEndOfFile(ObjectRecord(version), RecordLoader(object));
    }
}

// Lines keep their ties and bordered objects their own anchors between the layer and the angle.
TEST(ObjectRecord, TiesAndOwnAnchorsOfDerivedObjects)
{
    // Version 7 and 8 with a group record and one anchor of the object's own.
    auto record = [](int version) {
        CRecordBuilder b;
        b.Tag(version).String("Line1").Short(0).Short(0).Short(100).Short(1);
        RunRecord(b, -1, "");
        RunRecord(b, -1, "");
        b.Dword(0).String("").Int(0);
        RunRecord(b, 0, "1");
        RunRecord(b, 0, "1");
        RunRecord(b, -1, "");
        b.Short(4).Byte(1);
        b.Tag(1).Int(4).Int(0).Int(0).Int(10).Int(10).String("").Dword(0).Byte(1); // group, anchors follow
        b.Tag(0).Short(0).Short(-1).Word(0);                                      // group's empty anchor list
        b.Short(0);                                                               // layer
        b.Dword(2).Byte(0).Word(2).Short(5).String("Tank1").Short(-1).String(""); // ties
        b.Tag(0).Short(1).Short(-1).Word(1);                                      // own anchors: one
        b.Tag(2).Short(2).Int(50).Int(-50).Dword(0).Short(0);
        b.Short(1).Short(99).Short(0).Short(-1).Short(7).Dword(0xFF).Dword(1).Byte(1).String("A");
        b.Double(0.0).Byte(0).String("").Byte(0).Byte(0);
        return Bytes(b);
    };
    for (int version : {7, 8}) {
        SCOPED_TRACE("version " + std::to_string(version));
        CTiedOb object;
        LoadRecord(record(version), object);
        EXPECT_EQ(object.m_ties.m_ties[0].m_object, "Tank1");
        EXPECT_EQ(object.m_ties.m_ties[0].m_anchorId, 5);
        EXPECT_EQ(object.m_ties.m_ties[1].m_anchorId, -1);
        ASSERT_EQ(object.m_ownAnchors.m_list.GetSize(), 1);
        const CAnchorOb* anchor = object.m_ownAnchors.m_list.GetEntry(0);
        EXPECT_EQ(anchor->m_offsetY, -50);
        EXPECT_EQ(anchor->m_endLimit, -1);
        EXPECT_EQ(anchor->m_label, "A");
        // Older editors let a grouped object keep anchors beside the group's: its own win.
        ASSERT_NE(object.GetGroupInfo(), nullptr);
        EXPECT_EQ(object.GetGroupInfo()->m_groupAnchors, version == 7 ? FALSE : TRUE);
        // The flat line was brought to the flat orientation by the old records' fix-up.
        EXPECT_EQ(object.m_ties.m_orientation, version == 7 ? 6 : 2);

        const Bytes stored = StoreRecord(object);
        CTiedOb again;
        LoadRecord(stored, again);
        EXPECT_EQ(Hex(StoreRecord(again)), Hex(stored));
        ExpectCutsEndInEndOfFile(record(version), RecordLoader(again));
    }
}

TEST(ObjectRecord, ClassesAreCreatedByTheNameInTheFile)
{
    for (const char* name : {"CHyperOb", "CHyperDrawOb"}) {
        SCOPED_TRACE(name);
        Bytes bytes = CRecordBuilder().NewClass(0, name);
        const Bytes body = ObjectRecord(8);
        bytes.insert(bytes.end(), body.begin(), body.end());
        LoadWith(bytes, [&](CArchive& ar) {
            CHyperOb* object = nullptr;
            ar >> object;
            std::unique_ptr<CHyperOb> owner(object);
            ASSERT_NE(object, nullptr);
            EXPECT_STREQ(object->GetRuntimeClass()->m_lpszClassName, name);
            EXPECT_EQ(object->m_name, "Tank1");
        });
    }
    // A class that is no form object is refused before anything is created.
    Bytes layers = CRecordBuilder().NewClass(0, "CLayerFmt");
    EXPECT_EQ(LoadCause(layers,
                        [](CArchive& ar) {
                            CHyperOb* object = nullptr;
                            ar >> object;
                            delete object;
                        }),
              CArchiveException::badClass);
}

TEST(ObjectCopy, CopyAndCloneTakeEveryPersistentMember)
{
    CObjectStage stage;
    CTurnableOb source;
    LoadRecord(ObjectRecord(8, SFields{.hasGroup = 1}), source);
    source.m_backColor = RGB(1, 2, 3);
    source.m_penWidth = 4;
    source.m_eventSwitches[0] = 1;
    VariantClear(&source.m_tagValue);
    source.m_tagValue = Long(17);
    source.SetOwner(&stage.view);

    std::unique_ptr<CHyperOb> clone(source.Clone());
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->GetRuntimeClass(), source.GetRuntimeClass());
    EXPECT_EQ(Hex(StoreRecord(*clone)), Hex(StoreRecord(source)));
    EXPECT_EQ(clone->m_backColor, RGB(1, 2, 3));
    EXPECT_EQ(static_cast<CHyperDrawOb*>(clone.get())->m_penWidth, 4);
    EXPECT_EQ(clone->m_eventSwitches[0], 1);
    EXPECT_EQ(clone->m_tagValue.vt, VT_I4);
    EXPECT_EQ(clone->GetOwner(), &stage.view);
    // The group record is the clone's own.
    ASSERT_NE(clone->GetGroupInfo(), nullptr);
    EXPECT_NE(clone->GetGroupInfo(), source.GetGroupInfo());
    EXPECT_EQ(clone->GetGroupInfo()->m_owner, &stage.view);

    // Of the rotation only the angle is taken; the turned shape follows at the next update.
    source.SetAngle(45.0);
    source.SetRotatedBounds(CRect(0, 0, 10, 10));
    CTurnableOb copy;
    copy.CopyFrom(&source);
    EXPECT_EQ(copy.GetAngle(), 45.0);
    EXPECT_TRUE(CRect(copy.GetTransform()->m_rotatedBounds).IsRectNull());
}

} // namespace
