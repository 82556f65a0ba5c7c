// Hosted controls on a form: the records of the state block and of the generic hosted control
// object, the control's state from the form file to the control and back, its colour property,
// its events reaching the object's scripts through the view, and class ids that are not
// registered controls.
#include "ctrltest.h"

#include "testcontrol/registration.h"

#include "model/ctrl/genericocx.h"

#include "archive/exceptions.h"
#include "com/variant.h"

#include <cstring>

namespace {

DEFINE_GUID(CLSID_NotRegistered, 0x6B1F2A10, 0x3C4D, 0x4E5F, 0x80, 0x91, 0xA2, 0xB3, 0xC4, 0xD5, 0xE6, 0xFF);

// The test control's state as its format has it.
Bytes ControlState(DWORD colour, LONG value, const std::string& caption)
{
    CRecordBuilder b;
    b.Dword(0x43545851).Dword(1).Dword(colour).Int(value).Dword(DWORD(caption.size()));
    Bytes bytes = b;
    bytes.insert(bytes.end(), caption.begin(), caption.end());
    return bytes;
}

// The class id as the record has it: Data1, Data2, Data3, Data4.
CRecordBuilder& ClassId(CRecordBuilder& b, const CLSID& id)
{
    b.Dword(id.Data1).Word(id.Data2).Word(id.Data3);
    for (BYTE byte : id.Data4)
        b.Byte(byte);
    return b;
}

// An event script record: version 2, a script, the event's dispid as the declared flag, caption
// and declaration.
CRecordBuilder& EventScript(CRecordBuilder& b, DISPID dispid, std::string_view caption,
                            std::string_view declaration, std::string_view text)
{
    return b.Tag(2)
        .Int(BASICRUN_SCRIPT)
        .String(text)
        .Int(dispid)
        .String(caption)
        .String(declaration)
        .Word(0)
        .Dword(0xA5A5A5A5);
}

// The share of the bases: the window-backed object's record and the state block.
Bytes BaseShare(const Bytes& state)
{
    CHyperCtrl base;
    Bytes bytes = StoreRecord(base);
    CRecordBuilder block;
    block.Tag(0).Dword(DWORD(state.size())).Raw(state);
    bytes.insert(bytes.end(), block.Data().begin(), block.Data().end());
    return bytes;
}

Bytes Join(Bytes head, const Bytes& tail)
{
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

TEST(ExtOcxRecord, TheBlockIsReadOnlyBehindItsTagAndWithinTheFile)
{
    struct Case
    {
        const char* what;
        Bytes record;
        int cause;   // the archive exception's cause; 0: none
        Bytes state; // after the load
    };
    const Bytes abc{'a', 'b', 'c'};
    const Case cases[] = {
        {"three bytes", CRecordBuilder().Tag(0).Dword(3).Raw(abc), 0, abc},
        {"empty", CRecordBuilder().Tag(0).Dword(0), 0, {}},
        // Without a tag nothing is read: the DWORD stays for whoever reads next.
        {"no tag", CRecordBuilder().Dword(3).Raw(abc), 0, {}},
        {"cut short", CRecordBuilder().Tag(0).Dword(4).Raw(abc), CArchiveException::endOfFile, {}},
        // A count of 4 GiB from the file is refused before anything is allocated.
        {"huge count", CRecordBuilder().Tag(0).Dword(0xFFFFFFFF).Raw(abc), CArchiveException::endOfFile, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CExtOcx block;
        EXPECT_EQ(LoadCause(c.record, RecordLoader(block)), c.cause);
        EXPECT_EQ(block.m_bytes, c.state);
    }
    CExtOcx block;
    block.m_bytes = abc;
    EXPECT_EQ(Hex(StoreRecord(block)), Hex(CRecordBuilder().Tag(0).Dword(3).Raw(abc)));
    CExtOcx empty;
    EXPECT_EQ(Hex(StoreRecord(empty)), Hex(CRecordBuilder().Tag(0).Dword(0)));
    CExtOcx copy;
    copy.CopyFrom(block);
    EXPECT_TRUE(copy.IsEqual(block));
    copy.m_bytes[2] = 'd';
    EXPECT_TRUE(copy.IsDifferent(block));
}

TEST(GenericOcxRecord, FieldsFollowTheVersion)
{
    UseTestStrings();
    const Bytes state = ControlState(0xFF, 42, "Pump");
    auto tail = [](int version, SHORT count) {
        CRecordBuilder b;
        if (version >= 0)
            b.Tag(version);
        ClassId(b, CLSID_QxTestControl);
        if (version >= 1) {
            b.Int(DISPID_BACKCOLOR).Short(count);
            if (count > 0)
                EventScript(b, 2, "Change", "(ByVal Value As Long, ByVal Text As String)", "Beep");
            if (count > 1)
                EventScript(b, 1, "Click", "", "Beep");
        }
        if (version >= 2)
            b.Dword(0x00FF00).String("Pump control").String("second");
        if (version >= 3)
            b.String("third");
        return Bytes(b);
    };
    struct Case
    {
        const char* what;
        Bytes record;
        DISPID dispid;
        SHORT count;
        size_t scripts;
        const char* typeName; // as GetTypeName answers
        const char* third;
    };
    const Case cases[] = {
        {"version 3", Join(BaseShare(state), tail(3, 2)), DISPID_BACKCOLOR, 2, 2, "Pump control", "third"},
        {"version 2", Join(BaseShare(state), tail(2, 1)), DISPID_BACKCOLOR, 1, 1, "Pump control", ""},
        // Ends after the scripts: the type name of the base class is shown.
        {"version 1", Join(BaseShare(state), tail(1, 2)), DISPID_BACKCOLOR, 2, 2, "Control", ""},
        // Only the class id: the rest keeps the constructor's values.
        {"no tag", Join(BaseShare(state), tail(-1, 0)), 0, -1, 0, "Control", ""},
        {"negative count", Join(BaseShare(state), tail(3, -3)), DISPID_BACKCOLOR, -1, 0, "Pump control",
         "third"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CGenericOcx object;
        EXPECT_EQ(LoadCause(c.record, RecordLoader(object)), 0);
        EXPECT_TRUE(IsEqualGUID(object.m_clsid, CLSID_QxTestControl));
        EXPECT_EQ(object.m_extOcx.m_bytes, state);
        EXPECT_EQ(object.m_backColorDispid, c.dispid);
        EXPECT_EQ(object.m_scriptCount, c.count);
        ASSERT_EQ(object.GetScriptCount(), c.scripts);
        if (c.scripts > 0) {
            EXPECT_EQ(object.GetScript(0)->m_declared, 2);
            EXPECT_EQ(object.GetScript(0)->m_caption, "Change");
        }
        EXPECT_EQ(object.GetTypeName(), c.typeName);
        EXPECT_EQ(object.m_thirdText, c.third);
    }

    // The writer writes every field of version 3; no scripts is the count 0xFFFF.
    CGenericOcx full;
    LoadRecord(Join(BaseShare(state), tail(3, 2)), full);
    EXPECT_EQ(Hex(StoreRecord(full)), Hex(Join(BaseShare(state), tail(3, 2))));
    CGenericOcx none;
    none.m_clsid = CLSID_QxTestControl;
    none.m_backColorDispid = DISPID_BACKCOLOR;
    none.m_backColor = 0x00FF00;
    none.m_extOcx.m_bytes = state;
    none.m_typeName = "Pump control";
    none.m_secondText = "second";
    none.m_thirdText = "third";
    EXPECT_EQ(Hex(StoreRecord(none)), Hex(Join(BaseShare(state), tail(3, -1))));
    CGenericOcx back;
    LoadRecord(StoreRecord(none), back);
    EXPECT_EQ(back.m_scriptCount, -1);
    EXPECT_EQ(back.GetScriptCount(), 0u);

    // A copy takes everything, the scripts as copies of their own.
    CGenericOcx copy;
    copy.CopyFrom(&full);
    EXPECT_TRUE(IsEqualGUID(copy.m_clsid, full.m_clsid));
    EXPECT_EQ(copy.m_extOcx.m_bytes, state);
    ASSERT_EQ(copy.GetScriptCount(), 2u);
    EXPECT_NE(copy.GetScript(0), full.GetScript(0));
    EXPECT_TRUE(copy.GetScript(1)->IsEqual(*full.GetScript(1)));
    EXPECT_EQ(copy.m_typeName, "Pump control");
    EXPECT_EQ(copy.m_thirdText, "third");
}

// A hosted control object in a view with a window, the test control registered.
struct HostedControl : ::testing::Test
{
    HostedControl()
    {
        EXPECT_TRUE(CTestControlLibrary::Get().Registered());
        object.m_name = "Ocx1";
        object.m_clsid = CLSID_QxTestControl;
        object.m_extOcx.m_bytes = ControlState(0x0000FF, 42, "Pump");
        object.SetOwner(&stage.view);
        object.SetRect(CRect(10, 20, 110, 70));
    }
    ~HostedControl() override
    {
        object.RegisterName(TRUE);
        EXPECT_EQ(CTestControlLibrary::Get().LiveObjects(), 0);
    }
    void Start(CGenericOcx& ocx)
    {
        ocx.RegisterName(FALSE);
        ocx.BindScripts();
    }
    VARIANT Get(CGenericOcx& ocx, const char* name)
    {
        VARIANT result;
        VariantInit(&result);
        if (IDispatch* dispatch = ocx.GetObjectDispatch(FALSE))
            InvokeByName(dispatch, name, DISPATCH_PROPERTYGET, {}, &result);
        return result;
    }
    HRESULT Put(CGenericOcx& ocx, const char* name, LONG value)
    {
        IDispatch* dispatch = ocx.GetObjectDispatch(FALSE);
        if (dispatch == nullptr)
            return E_NOINTERFACE;
        VARIANT arg = Long(value);
        return InvokeByName(dispatch, name, DISPATCH_PROPERTYPUT, {&arg, 1}, nullptr);
    }
    HRESULT Fire(LONG event)
    {
        VARIANT arg = Long(event);
        return InvokeByName(object.GetObjectDispatch(FALSE), "Fire", DISPATCH_METHOD, {&arg, 1}, nullptr);
    }
    int Children()
    {
        int count = 0;
        for (HWND child = ::GetWindow(stage.view.m_window.m_hWnd, GW_CHILD); child;
             child = ::GetWindow(child, GW_HWNDNEXT))
            ++count;
        return count;
    }

    CCtrlStage stage;
    CGenericOcx object;
};

TEST_F(HostedControl, TheStateGoesFromTheFormFileToTheControlAndBack)
{
    Start(object);
    ASSERT_TRUE(object.HasWindow());
    const HWND window = object.GetCtrlWindow()->m_hWnd;
    EXPECT_EQ(::GetParent(window), stage.view.m_window.m_hWnd);
    EXPECT_TRUE(::IsWindowVisible(window));
    EXPECT_EQ(DWORD(GetWindowLongA(window, GWL_STYLE)) & DWORD(WS_TABSTOP | WS_GROUP), DWORD(WS_TABSTOP));
    void* entry = nullptr;
    EXPECT_TRUE(stage.view.GetControlIdMap().Lookup(WORD(::GetDlgCtrlID(window)), entry));
    EXPECT_EQ(entry, static_cast<CHyperOb*>(&object));
    EXPECT_EQ(Get(object, "Value").lVal, 42);
    EXPECT_EQ(Get(object, "Loads").lVal, 1);

    // Changed at run time, saved into the block, written to the form file, read by another
    // object, which hands it to its own control.
    EXPECT_EQ(Put(object, "Value", 7), S_OK);
    EXPECT_TRUE(object.SaveControlState());
    EXPECT_EQ(object.m_extOcx.m_bytes, ControlState(0x0000FF, 7, "Pump"));
    CGenericOcx reloaded;
    LoadRecord(StoreRecord(object), reloaded);
    reloaded.SetOwner(&stage.view);
    Start(reloaded);
    ASSERT_TRUE(reloaded.HasWindow());
    EXPECT_EQ(Get(reloaded, "Value").lVal, 7);
    reloaded.RegisterName(TRUE);

    struct Case
    {
        const char* what;
        Bytes block;
        BOOL loaded;
        LONG value; // the control's value after
        LONG loads;
    };
    const Case cases[] = {
        {"another state", ControlState(0x0000FF, 9, "Tank"), TRUE, 9, 2},
        {"empty block", {}, TRUE, 9, 2},
        // Refused by the control, which keeps what it had.
        {"foreign bytes", Bytes{1, 2, 3, 4, 5, 6, 7, 8}, FALSE, 9, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CExtOcx block;
        block.m_bytes = c.block;
        EXPECT_EQ(object.LoadControlState(&block), c.loaded);
        EXPECT_EQ(Get(object, "Value").lVal, c.value);
        EXPECT_EQ(Get(object, "Loads").lVal, c.loads);
    }
    // Form end: the window goes, and the view forgets its control id.
    const WORD id = WORD(::GetDlgCtrlID(window));
    object.RegisterName(TRUE);
    EXPECT_FALSE(object.HasWindow());
    EXPECT_FALSE(::IsWindow(window));
    EXPECT_FALSE(stage.view.GetControlIdMap().Lookup(id, entry));
    EXPECT_EQ(CTestControlLibrary::Get().LiveObjects(), 0);
}

TEST_F(HostedControl, TheBackColourFollowsTheControlsProperty)
{
    object.m_backColorDispid = DISPID_BACKCOLOR;
    Start(object);
    // Read from the control when it is made.
    EXPECT_EQ(object.m_backColor, COLORREF(0x0000FF));
    object.SetBackColor(0x00FF00);
    EXPECT_EQ(Get(object, "BackColor").lVal, 0x00FF00);
    EXPECT_EQ(object.m_extOcx.m_bytes, ControlState(0x00FF00, 42, "Pump"));

    // Without the property, only the object changes.
    object.m_backColorDispid = 0;
    object.SetBackColor(0x123456);
    EXPECT_EQ(object.m_backColor, COLORREF(0x123456));
    EXPECT_EQ(Get(object, "BackColor").lVal, 0x00FF00);
    EXPECT_EQ(object.m_extOcx.m_bytes, ControlState(0x00FF00, 42, "Pump"));
}

TEST_F(HostedControl, EventsRunTheirScriptsUnderTheServersLock)
{
    // The first script of an event runs; one without a declaration gets no arguments.
    object.AddScript(kTestEventClick, "Click", "", "Beep");
    object.AddScript(kTestEventChange, "Change", "(ByVal Value As Long, ByVal Text As String)", "Beep");
    object.AddScript(kTestEventChange, "Change2", "", "Beep");
    object.AddScript(7, "Other", "", "Beep");
    Start(object);
    CScriptList list;
    object.GetScriptList(list);
    ASSERT_GE(list.size(), 4u);
    const CScriptListEntry& last = list.back();
    EXPECT_EQ(last.script, object.GetScript(3));
    EXPECT_EQ(last.captionId, 27392u + 3);
    EXPECT_EQ(last.resultType, VT_VOID);

    struct Case
    {
        const char* what;
        LONG event;
        const char* failing; // the procedure the runtime fails; none: all succeed
        BOOL aborted;
        const char* invoked; // what the runtime was asked; empty: nothing
        BOOL closed;
    };
    const Case cases[] = {
        {"click", kTestEventClick, nullptr, FALSE, "VbsInvoke Ocx1_Ctl_Click 0", FALSE},
        {"change", kTestEventChange, nullptr, FALSE, "VbsInvoke Ocx1_Ctl_Change 2", FALSE},
        {"no script", 5, nullptr, FALSE, "", FALSE},
        // A failed script or an aborted form closes the form; the lock is let go either way.
        {"failing", kTestEventChange, "Ocx1_Ctl_Change", FALSE, "VbsInvoke Ocx1_Ctl_Change 2", TRUE},
        {"aborted", kTestEventClick, nullptr, TRUE, "VbsInvoke Ocx1_Ctl_Click 0", TRUE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CCtrlStage& s = stage;
        s.log.Clear();
        const int closed = s.view.m_closeCalls;
        s.view.m_aborted = c.aborted;
        if (c.failing)
            s.runtime.SetFailure(c.failing);
        // The control hears success whatever the script did.
        EXPECT_EQ(Fire(c.event), S_OK);
        const std::vector<std::string> invoked = s.log.Matching("VbsInvoke");
        if (*c.invoked == '\0') {
            EXPECT_TRUE(invoked.empty());
        } else {
            ASSERT_EQ(invoked.size(), 1u);
            EXPECT_EQ(invoked[0], c.invoked);
        }
        EXPECT_EQ(s.view.m_closeCalls - closed, int(c.closed));
        EXPECT_EQ(s.server.m_lockDepth, 0);
    }

    // Any other exception goes on to the view, the lock let go all the same; the control hears
    // the failure.
    stage.view.m_aborted = FALSE;
    stage.runtime.m_raising = "Ocx1_Ctl_Click";
    const int closed = stage.view.m_closeCalls;
    EXPECT_EQ(Fire(kTestEventClick), E_OUTOFMEMORY);
    EXPECT_EQ(stage.server.m_lockDepth, 0);
    EXPECT_EQ(stage.view.m_closeCalls, closed);
    stage.runtime.m_raising.clear();

    // A design view sends no event to the object.
    stage.view.m_editMode = TRUE;
    stage.log.Clear();
    EXPECT_EQ(Fire(kTestEventClick), S_OK);
    EXPECT_TRUE(stage.log.Matching("VbsInvoke").empty());
}

TEST_F(HostedControl, ClassIdsThatAreNoRegisteredControlDrawTheImitation)
{
    const CLSID* refused[] = {&CLSID_NotRegistered, &CLSID_QxTestPlainObject};
    for (const CLSID* clsid : refused) {
        SCOPED_TRACE(GuidToString(*clsid));
        object.m_clsid = *clsid;
        object.RegisterName(FALSE);
        EXPECT_FALSE(object.HasWindow());
        EXPECT_EQ(Children(), 0);
        EXPECT_EQ(stage.view.GetControlIdMap().GetCount(), 0);
        EXPECT_EQ(CallByName(object, "GetDlgCtrlID", DISPATCH_METHOD).lVal, -1);
        EXPECT_EQ(object.GetObjectDispatch(FALSE), nullptr);
        EXPECT_EQ(CTestControlLibrary::Get().LiveObjects(), 0);

        CSurface surface(200, 100);
        object.Draw(&surface.dc);
        const QRgb window = Rgb(GetSysColor(COLOR_WINDOW));
        const QRgb text = Rgb(GetSysColor(COLOR_BTNTEXT));
        EXPECT_EQ(surface.Pixel(10, 20), text);
        EXPECT_EQ(surface.Pixel(109, 69), text);
        EXPECT_EQ(surface.Pixel(12, 22), window);
        EXPECT_EQ(surface.Pixel(5, 5), qRgb(255, 255, 255));
        object.RegisterName(TRUE);
    }
}

TEST_F(HostedControl, ALiveControlDrawsItselfOnlyWhereItsWindowCannotShow)
{
    Start(object);
    ASSERT_TRUE(object.HasWindow());
    // In the run view the window shows the control: nothing is drawn on the view.
    CSurface run(200, 100);
    object.Draw(&run.dc);
    EXPECT_EQ(run.Pixel(50, 40), qRgb(255, 255, 255));
    // A printout has no window: the control's own picture (it fills its back colour).
    CSurface printed(200, 100);
    printed.dc.m_bPrinting = TRUE;
    object.Draw(&printed.dc);
    EXPECT_EQ(printed.Pixel(50, 40), qRgb(255, 0, 0));
    // So does a design view.
    stage.view.m_editMode = TRUE;
    CSurface design(200, 100);
    object.Draw(&design.dc);
    EXPECT_EQ(design.Pixel(50, 40), qRgb(255, 0, 0));
    EXPECT_EQ(design.Pixel(5, 5), qRgb(255, 255, 255));
}

} // namespace
