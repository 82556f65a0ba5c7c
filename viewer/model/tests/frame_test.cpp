// The frame object: a new frame, its record in every version and legacy marker combination with
// every cut and the old command it may carry, copies, and its automation over all open forms.
// Its window: tests/window.
#include "objecttest.h"
#include "teststrings.h"

#include <memory>

namespace {

class FrameTest : public testing::Test
{
protected:
    // Every frame test loads the test string table first, so defaults and names taken from
    // resources resolve the same way in each test.
    void SetUp() override { UseTestStrings(); }
};

TEST_F(FrameTest, ANewFrame)
{
    CHyperFrameOb frame;
    EXPECT_EQ(frame.m_title, "Untitled");
    EXPECT_EQ(frame.m_width, 100);
    EXPECT_EQ(frame.m_height, 100);
    EXPECT_EQ(frame.m_minimizeBox, 0x20000);
    EXPECT_EQ(frame.m_maximizeBox, 0x10000);
    EXPECT_EQ(frame.m_borderStyle, 0x40000);
    EXPECT_EQ(frame.m_contextHelp, -1025);
    EXPECT_EQ(frame.GetVariableBase(), 0u);
    EXPECT_EQ(frame.GetLegacyCommand(), nullptr);
    EXPECT_EQ(frame.GetCategory(), CHyperBaseOb::CategoryFrame);
    CObjectStage stage;
    // The name "Frame" appears only once an owner view is set; before that, only the constructor
    // defaults shown above hold.
    frame.SetOwner(&stage.view);
    EXPECT_EQ(frame.m_name, "Frame");
    EXPECT_EQ(frame.GetParentFrame(), nullptr) << "the view shows no frame window";
}

// The markers that may follow the border style of a frame without a tag, in their order.
enum : unsigned { kLocals = 1, kCommand = 2 };

struct SFrameRecord
{
    // A negative version writes no tag and uses the markers instead; versions 0 to 2 write a tag
    // and ignore the markers.
    int version;
    unsigned markers = 0; // without a tag
    LONG commandId = 0;   // versions 0 and 1, or behind the marker
};

// The frame record as its table lays it out, and the lengths at which a legacy record is whole.
Bytes FrameRecord(const SFrameRecord& r, std::set<size_t>* whole = nullptr)
{
    CRecordBuilder b;
    // Two local list entries, each with a pair of numbers, a name, a value and a flag, preceded by
    // their count of 2.
    auto locals = [&b] {
        b.Word(2);
        b.Dword(0).Dword(8).String("count").String("5").Byte(1);
        b.Dword(1).Dword(16).String("who").String("").Byte(0);
    };
    // At each point where a legacy record may end, the lengths there and up to three bytes into
    // the next DWORD count as whole reads, since a cut marker reads as no marker.
    auto wholeFromHere = [&] {
        for (size_t extra = 0; whole != nullptr && extra < 4; ++extra)
            whole->insert(b.Data().size() + extra);
    };
    if (r.version >= 0)
        b.Tag(r.version);
    b.String("Tank farm").Word(640).Word(480).Dword(0).Dword(0x10000).Dword(0x40000);
    // After the last part, the lengths from the full size onward are removed again. With no
    // markers the set ends up empty, so every cut of that record must fail.
    if (r.version < 0) {
        wholeFromHere();
        if (r.markers & kLocals) {
            b.Dword(0x22222222);
            locals();
            wholeFromHere();
        }
        if (r.markers & kCommand) {
            b.Dword(0x33333333).Dword(DWORD(r.commandId));
            wholeFromHere();
        }
        for (size_t extra = 0; whole != nullptr && extra < 4; ++extra)
            whole->erase(b.Data().size() + extra);
        return b;
    }
    // Tagged versions always carry the local lists. Versions 0 and 1 add a command id, version 1
    // follows it with a run record, and version 2 instead ends with 0x400, which loads as the
    // context help.
    locals();
    if (r.version <= 1)
        b.Dword(DWORD(r.commandId));
    if (r.version == 1)
        RunRecord(b, -1, "Beep");
    if (r.version >= 2)
        b.Dword(0x400);
    return b;
}

TEST_F(FrameTest, EveryVersionAndLegacyMarkerCombination)
{
    struct Case
    {
        const char* name;
        SFrameRecord record;
        size_t locals;
        LONG contextHelp;
        bool command;
        LONG kind;
        const char* text;
    };
    // The command kind keeps the low 16 bits of the id under 0xFFFE0000: 0x12345 becomes
    // 0xFFFE2345. Version 1 with id 0 gives a script whose text comes from its run record. Without
    // a run record the text is "0.0".
    const Case cases[] = {
        {"version 2", {2}, 2, 0x400, false, 0, ""},
        {"version 1 with a command id", {1, 0, 5}, 2, -1025, true, LONG(0xFFFE0005), "Beep"},
        {"version 1: the script is the command", {1, 0, 0}, 2, -1025, true, BASICRUN_SCRIPT, "Beep"},
        {"version 0 with a command id", {0, 0, 0x12345}, 2, -1025, true, LONG(0xFFFE2345), "0.0"},
        {"version 0 without", {0, 0, 0}, 2, -1025, false, 0, ""},
        {"no tag", {-1, 0}, 0, -1025, false, 0, ""},
        {"no tag, local lists", {-1, kLocals}, 2, -1025, false, 0, ""},
        {"no tag, a command", {-1, kCommand, 7}, 0, -1025, true, LONG(0xFFFE0007), "0.0"},
        {"no tag, both", {-1, kLocals | kCommand, 7}, 2, -1025, true, LONG(0xFFFE0007), "0.0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::set<size_t> whole;
        const Bytes bytes = FrameRecord(c.record, &whole);
        CHyperFrameOb frame;
        LoadRecord(bytes, frame);
        EXPECT_EQ(frame.m_title, "Tank farm");
        EXPECT_EQ(frame.m_width, 640);
        EXPECT_EQ(frame.m_height, 480);
        EXPECT_EQ(frame.m_minimizeBox, 0);
        EXPECT_EQ(frame.m_maximizeBox, 0x10000);
        EXPECT_EQ(frame.m_borderStyle, 0x40000);
        EXPECT_EQ(frame.m_localLists.GetSize(), INT_PTR(c.locals));
        EXPECT_EQ(frame.m_contextHelp, c.contextHelp);
        ASSERT_EQ(frame.GetLegacyCommand() != nullptr, c.command);
        if (c.command) {
            EXPECT_EQ(frame.GetLegacyCommand()->m_kind, c.kind);
            EXPECT_EQ(frame.GetLegacyCommand()->m_text, c.text);
        }

        // The current version carries no command; read again, it is the same frame.
        const Bytes stored = StoreRecord(frame);
        if (c.record.version == 2) {
            EXPECT_EQ(Hex(stored), Hex(bytes)) << "the current version as the table lays it out";
        }
        CHyperFrameOb again;
        LoadRecord(stored, again);
        EXPECT_EQ(again.GetLegacyCommand(), nullptr);
        EXPECT_EQ(Hex(StoreRecord(again)), Hex(stored));
        // The make_unique temporary lives until the end of this full expression, so the loader's
        // frame outlives every cut.
        ExpectCutsEndInEndOfFile(bytes, RecordLoader(*std::make_unique<CHyperFrameOb>()), whole);
    }
    // The runtime takes the command over for the page's Initialize script.
    CHyperFrameOb frame;
    LoadRecord(FrameRecord({1, 0, 5}), frame);
    // TakeLegacyCommand hands over ownership and leaves the frame with no command, so the
    // Initialize script runs it once.
    std::unique_ptr<CBasicRun> command = frame.TakeLegacyCommand();
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(command->GetCommandId(), 5u);
    EXPECT_EQ(frame.GetLegacyCommand(), nullptr);
}

TEST_F(FrameTest, FrameAndPageAreReadByTheNameInTheFile)
{
    struct Case
    {
        const char* name;
        Bytes record;
    };
    const Case cases[] = {
        {"CHyperFrameOb", FrameRecord({2})},
        {"CHyperViewOb", CRecordBuilder().Dword(0x00FF00).Raw(Bytes(4, 0)).Data()}, // a legacy page
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // NewClass writes the class tag and name before the record, and operator >> creates the
        // object from that name; the test owns and deletes the result.
        const Bytes bytes = CRecordBuilder().NewClass(0, c.name).Raw(c.record);
        LoadWith(bytes, [&](CArchive& ar) {
            CObject* object = nullptr;
            ar >> object;
            std::unique_ptr<CObject> owner(object);
            ASSERT_NE(object, nullptr);
            EXPECT_STREQ(object->GetRuntimeClass()->m_lpszClassName, c.name);
        });
    }
}

TEST_F(FrameTest, CopiesAndTheExchangeOfLocalLists)
{
    CObjectStage stage;
    CHyperFrameOb frame;
    LoadRecord(FrameRecord({2}), frame);
    frame.SetOwner(&stage.view);
    frame.SetVariableBase(0x8100);
    frame.SetParentFrame(reinterpret_cast<HWND>(uintptr_t(0x77)));
    // The clone carries the stored record, the variable base, the owner view and the parent window
    // handle.
    std::unique_ptr<CHyperFrameOb> clone(frame.Clone());
    EXPECT_EQ(Hex(StoreRecord(*clone)), Hex(StoreRecord(frame)));
    EXPECT_EQ(clone->GetVariableBase(), 0x8100u);
    EXPECT_EQ(clone->GetOwner(), &stage.view);
    EXPECT_EQ(clone->GetParentFrame(), frame.GetParentFrame());

    CHyperFrameOb other;
    // The other frame receives the local lists, and its title stays at the default.
    EXPECT_TRUE(frame.ExchangeState(&other));
    EXPECT_TRUE(other.m_localLists.IsEqual(frame.m_localLists));
    EXPECT_EQ(other.m_title, "Untitled") << "only the local lists go over";
}

TEST_F(FrameTest, AutomationActsOnEveryOpenForm)
{
    // A running form, one whose view has no window yet and one in a design view.
    CCallLog logs[3];
    std::vector<std::unique_ptr<CStandInView>> views;
    for (CCallLog& log : logs)
        views.push_back(std::make_unique<CStandInView>(log, nullptr));
    views[0]->m_window = reinterpret_cast<HWND>(uintptr_t(0x10));
    views[2]->m_window = reinterpret_cast<HWND>(uintptr_t(0x12));
    views[2]->m_editMode = TRUE;
    CObjectStage stage;
    for (auto& view : views)
        stage.runtime.m_settings.m_liveRunViews.push_back(view.get());

    struct Case
    {
        const char* method;
        std::string line;
        bool reached[3];
    };
    // The reached flags follow from the views: PumpData reaches only the running view that has a
    // window, GUIEvent reaches all three, and ClearData reaches every view except the design view.
    const Case cases[] = {
        {"PumpDataAll", "PumpData 0", {true, false, false}},
        {"GUIEventAll", "GUIEvent 0", {true, true, true}},
        {"ClearDataAll", "ClearData", {true, true, false}},
    };
    // The frame has no owner here; these methods act through the runtime's list of live views, not
    // through a view of its own.
    CHyperFrameOb frame;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        for (CCallLog& log : logs)
            log.Clear();
        VARIANT result;
        VariantInit(&result);
        ASSERT_EQ(InvokeByName(frame.GetIDispatch(FALSE), c.method, DISPATCH_METHOD, {}, &result), S_OK);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(logs[i].Lines(),
                      c.reached[i] ? std::vector<std::string>{c.line} : std::vector<std::string>{})
                << "view " << i;
    }

    // Every property of the frame repaints it; without a frame window only the view hears.
    frame.SetOwner(&stage.view);
    for (const char* property :
         {"Title", "Width", "Height", "MinimizeBox", "MaximizeBox", "BorderStyle", "WhatsThisHelp"}) {
        SCOPED_TRACE(property);
        stage.log.Clear();
        std::vector<VARIANT> args{std::string(property) == "Title" ? Text("Boilers") : Long(0)};
        ASSERT_EQ(InvokeByName(frame.GetIDispatch(FALSE), property, DISPATCH_PROPERTYPUT, args, nullptr),
                  S_OK);
        // The Title argument holds a BSTR, which this frees before the next property.
        VariantClear(&args[0]);
        EXPECT_EQ(stage.log.Lines(), std::vector<std::string>{"PrepareObjectDC 0"});
    }
    EXPECT_EQ(frame.m_title, "Boilers");
    EXPECT_EQ(frame.m_contextHelp, 0);
}

} // namespace
