// Layer lists: their record in each version, the object form with its class checks, and the
// visibility and lock queries.
#include "recordbuilder.h"
#include "teststrings.h"

#include "model/baseob.h"
#include "model/layers.h"
#include "model/locallists.h"

#include <memory>

namespace {

// One layer entry as the list record lays it out: a WORD id, the name string, then the visible and
// locked flags as ints; it returns the builder so calls can chain.
CRecordBuilder& AddLayerRecord(CRecordBuilder& b, WORD id, const char* name, int visible, int locked)
{
    return b.Word(id).String(name).Int(visible).Int(locked);
}

// Version 1: current index 1, next id 3, only the current layer editable, two layers.
Bytes TaggedLayers()
{
    CRecordBuilder b;
    // The current index, next id and layer count are WORDs; the editable flag between them is a
    // single BYTE.
    b.Tag(1).Word(1).Word(3).Byte(1).Word(2);
    AddLayerRecord(b, 0, "Back", 1, 0);
    AddLayerRecord(b, 2, "Front", 0, 1);
    return b;
}

TEST(LayerRecord, VersionOneLoadsAndStoresTheSameBytes)
{
    const Bytes fixture = TaggedLayers();
    CLayerFmt layers;
    LoadRecord(fixture, layers);
    EXPECT_EQ(layers.m_currentLayer, 1);
    EXPECT_EQ(layers.m_nextId, 3);
    EXPECT_TRUE(layers.m_onlyCurrentEditable);
    ASSERT_EQ(layers.GetSize(), 2);
    // Index 1 is the second entry, Front, whose id 2 differs from its position, so this checks
    // that the fields land on the right layer.
    EXPECT_EQ(layers.GetLayer(1)->m_id, 2);
    EXPECT_EQ(layers.GetLayer(1)->m_name, "Front");
    EXPECT_EQ(layers.GetLayer(1)->m_visible, 0);
    EXPECT_EQ(layers.GetLayer(1)->m_locked, 1);
    EXPECT_EQ(Hex(StoreRecord(layers)), Hex(fixture));
    // Every shorter prefix of the fixture must fail with end of file rather than load part of a
    // list.
    ExpectCutsEndInEndOfFile(fixture, RecordLoader(layers));
}

TEST(LayerRecord, OlderLayoutsKeepTheFieldsTheyLack)
{
    const struct
    {
        const char* name;
        Bytes bytes;
        LONG nextId;
        BOOL onlyCurrent;
    } cases[] = {
        // Version 0 has the next id but no flag.
        {"version 0", CRecordBuilder().Tag(0).Word(0).Word(4).Word(0), 4, FALSE},
        // Without a tag only the current index and the list.
        {"untagged", CRecordBuilder().Word(0).Word(1).Word(6).String("Only").Int(1).Int(0), 0, FALSE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CLayerFmt layers;
        LoadRecord(c.bytes, layers);
        // The untagged case expects next id 0 although its only layer has id 6: the loader reads
        // no next id there and does not derive one from the layer ids.
        EXPECT_EQ(layers.m_nextId, c.nextId);
        EXPECT_EQ(layers.m_onlyCurrentEditable, c.onlyCurrent);
        ExpectCutsEndInEndOfFile(c.bytes, RecordLoader(layers));
        // Older layouts are not compared with the stored bytes; only the stored form is checked.
        ExpectStoredFormIsStable(layers);
    }
}

TEST(LayerRecord, LoadingReplacesTheListAndBringsTheCurrentIndexWithinIt)
{
    const struct
    {
        const char* name;
        Bytes bytes;
        int current;
        LONG currentId;
    } cases[] = {
        {"index past two layers",
         CRecordBuilder()
             .Tag(1)
             .Word(7)
             .Word(3)
             .Byte(0)
             .Word(2)
             .Word(4)
             .String("a")
             .Int(1)
             .Int(0)
             .Word(5)
             .String("b")
             .Int(1)
             .Int(0),
         1, 5},
        {"index in an empty list", CRecordBuilder().Tag(1).Word(3).Word(0).Byte(0).Word(0), 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CLayerFmt layers;
        // This layer must not survive the load: if it were kept, the first case would have three
        // layers and its index 7 would come down to 2, not 1.
        layers.AddLayer();
        LoadRecord(c.bytes, layers);
        // Index 7 past two layers comes down to the last index, 1 (id 5); index 3 in an empty list
        // comes down to 0, where the current id is 0.
        EXPECT_EQ(layers.m_currentLayer, c.current);
        EXPECT_EQ(layers.GetCurrentLayerId(), c.currentId);
        // A negative id asks for the current layer, which exists only when the list has layers.
        EXPECT_EQ(layers.FindLayer(-1) != nullptr, layers.GetSize() > 0);
        EXPECT_EQ(layers.IsLayerLocked(-1), 0);
    }
}

TEST(LayerRecord, ObjectFormChecksClassAndSchema)
{
    auto readLayers = [](CArchive& ar) {
        CLayerFmt* layers = nullptr;
        ar >> layers;
        // Taking ownership before the ASSERT deletes the loaded list even when the check returns
        // early.
        std::unique_ptr<CLayerFmt> owner(layers);
        ASSERT_NE(layers, nullptr);
        EXPECT_EQ(layers->GetSize(), 2);
    };
    // Schema 0 with the right class name and a version-1 record behind it loads without error.
    EXPECT_EQ(LoadCause(CRecordBuilder().NewClass(0, "CLayerFmt").Raw(TaggedLayers()), readLayers), 0);
    const struct
    {
        const char* name;
        Bytes bytes;
        int cause;
    } cases[] = {
        {"schema 1", CRecordBuilder().NewClass(1, "CLayerFmt").Raw(TaggedLayers()),
         CArchiveException::badSchema},
        {"unknown class", CRecordBuilder().NewClass(0, "CLayerFmx").Raw(TaggedLayers()),
         CArchiveException::badClass},
        {"creatable but not serialisable", CRecordBuilder().NewClass(0, "CChoiceFmt").Word(0),
         CArchiveException::badClass},
        {"serialisable class of another kind", CRecordBuilder().NewClass(0, "CHyperBaseOb"),
         CArchiveException::badClass},
        {"cut inside the class name", CRecordBuilder().Word(0xFFFF).Word(0).Word(9).Raw({'C', 'L'}),
         CArchiveException::endOfFile},
    };
    // The cut case writes the new-class marker 0xFFFF, schema 0 and a name length of 9, then only
    // two bytes of the name.
    for (const auto& c : cases)
        EXPECT_EQ(LoadCause(c.bytes, readLayers), c.cause) << c.name;
}

TEST(LayerQueries, VisibilityAndLocksByIdAndCurrentLayer)
{
    CLayerFmt layers;
    LoadRecord(TaggedLayers(), layers); // Back: id 0, visible; Front: id 2, hidden, locked; current 1
    // Turned off so that locks in the table come from each layer's own flag alone.
    layers.m_onlyCurrentEditable = FALSE;
    const struct
    {
        LONG id;
        LONG visible;
        LONG locked;
        int index;
    } cases[] = {
        {0, 1, 0, 0},   // id 0: the first layer
        {2, 0, 1, 1},   // by id
        {-1, 0, 1, -1}, // negative: the current layer (Front)
        {9, 0, 0, -1},  // no such layer: not visible
    };
    // -1 resolves to the current layer for the visibility and lock queries, but IndexOfId treats
    // it as an id no layer has.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(layers.IsLayerVisible(c.id), c.visible);
        EXPECT_EQ(layers.IsLayerLocked(c.id), c.locked);
        EXPECT_EQ(layers.IndexOfId(c.id), c.index);
    }
    // Id 0 means the first layer whatever its own id.
    layers.GetLayer(0)->m_id = 7;
    EXPECT_EQ(layers.FindLayer(0), layers.GetLayer(0));
    EXPECT_EQ(layers.FindLayer(7), layers.GetLayer(0));

    // With only the current layer editable, every other layer is locked whatever its flag.
    layers.m_onlyCurrentEditable = TRUE;
    // The current layer's own flag is cleared, so a lock reported on it could come only from that
    // flag.
    layers.GetLayer(1)->m_locked = 0;
    // Back, now id 7, is not the current layer, so it reads as locked although its flag is 0.
    EXPECT_EQ(layers.IsLayerLocked(7), 1);
    EXPECT_EQ(layers.IsLayerObLocked(layers.GetLayer(0)), 1);
    EXPECT_EQ(layers.IsLayerLocked(2), 0);
    EXPECT_EQ(layers.IsLayerObLocked(layers.GetLayer(1)), 0);
}

TEST(LayerQueries, AddedLayersNumberFromZeroVisibleAndUnlocked)
{
    // The default layer name "Layer" checked below comes from the test strings.
    UseTestStrings();
    CLayerFmt layers;
    for (int i = 0; i < 3; ++i)
        layers.AddLayer();
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(layers.GetLayer(i)->m_id, i);
        EXPECT_EQ(layers.GetLayer(i)->m_name, "Layer");
        EXPECT_EQ(layers.GetLayer(i)->m_visible, 1);
        EXPECT_EQ(layers.GetLayer(i)->m_locked, 0);
    }
    // Each added layer takes the next id and advances it, so three adds leave 3.
    EXPECT_EQ(layers.m_nextId, 3);

    // A copy compares equal; ids take no part in the comparison, names and flags do.
    CLayerFmt copy;
    copy.CopyFrom(layers);
    EXPECT_TRUE(copy.IsEqual(layers));
    EXPECT_EQ(copy.m_nextId, 3);
    copy.GetLayer(2)->m_id = 40;
    EXPECT_TRUE(copy.IsEqual(layers));
    copy.GetLayer(2)->m_name = "Other";
    EXPECT_FALSE(copy.IsEqual(layers));
    copy.RemoveAll();
    // An emptied list no longer equals the three-layer one.
    EXPECT_FALSE(copy.IsEqual(layers));
}

} // namespace
