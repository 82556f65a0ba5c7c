// Radio groups: their records in each form and every cut, creation by class name, the rows and
// windows of the items, clicks, the Value and Index properties (a change notifies once, exactly
// the matching item stays checked), the binding to an integer variable and the record.
#include "radiotest.h"

#include "archive/file.h"
#include "ui/qtwidget.h"

#include <QWidget>

#include <memory>
#include <set>

namespace {

// Rows split the height evenly: this rectangle is 90 tall, so three items get rows of 30, the
// first at top 20 and the third at 80..110.
const RECT kRect = {10, 20, 110, 110};
// The item values are 0, 5 and 9 rather than 0, 1 and 2, so Value and Index differ. For example,
// index 2 holds value 9, and value 5 checks item 1.
const RadioChoices kThree = {{"&Off", 0}, {"&Low", 5}, {"&High", 9}};

// ---- Records

TEST(RadioRecord, EachFormReadsItsFieldsAndStoresBackTheSame)
{
    // Embedded pictures and WS_GROUP reach only the tagged record and the bound records built from
    // it. The old records are built without these fields.
    SRadioButtonFields owner;
    owner.checked = RadioCheckedPicture();
    owner.unchecked = RadioUncheckedPicture();
    owner.group = WS_GROUP;
    // rt picks CRadioRt over CRadioOb, and current says whether storing must give back the input
    // byte for byte. style, align and pictures are what loading must yield.
    struct Case
    {
        const char* name;
        Bytes bytes;
        bool rt;
        bool current; // stored as given
        DWORD style;
        DWORD align;
        bool pictures;
    };
    // This record sets alignment 0x20 and is reused as the inner record of two bound cases, which
    // then expect the same style, alignment and pictures.
    const Bytes tagged = RadioObRecord(kRect, kThree, owner, 0x20);
    const Case cases[] = {
        {"tagged", tagged, false, true, kRadioOwnerDrawn, 0x20, true},
        {"old with the marker", RadioObOldRecord(kRect, kThree, true, kRadioSystemDrawn), false, false,
         kRadioSystemDrawn, 0, false},
        {"old without the marker", RadioObOldRecord(kRect, kThree, false), false, false, kRadioOwnerDrawn, 0,
         false},
        {"bound", RadioRtRecord(tagged, 5, 0xFF05), true, true, kRadioOwnerDrawn, 0x20, true},
        {"bound, no tag of its own", RadioRtRecord(tagged, 5, 0xFF05, false), true, false, kRadioOwnerDrawn,
         0x20, true},
        {"bound over an old record", RadioRtRecord(RadioObOldRecord(kRect, kThree, true), 5, 0xFF05), true,
         false, kRadioSystemDrawn, 0, false},
    };
    // Each form is loaded, checked field by field and then stored. Only current forms must store
    // their exact input, but every stored record must reload and store identically.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<CRadioOb> radio(c.rt ? new CRadioRt : new CRadioOb);
        // This starts away from 0, so the zero check fails if the loader never ran the lambda.
        size_t left = 99;
        LoadWith(c.bytes, [&](CArchive& ar) {
            radio->Serialize(ar);
            left = size_t(ar.GetBytesLeft());
        });
        // No bytes may remain: each form's reader must consume exactly the bytes its record holds.
        EXPECT_EQ(left, 0u);
        EXPECT_EQ(radio->m_name, CString("Radio1"));
        EXPECT_EQ(radio->EnsureTransform()->m_rect, CRect(kRect));
        EXPECT_EQ(radio->m_buttonStyle, c.style);
        EXPECT_EQ(radio->m_alignTextLeft, c.align);
        EXPECT_EQ(radio->m_backColor, COLORREF(0x00FFFFFF));
        EXPECT_EQ(radio->m_font.m_logFont.lfHeight, -13);
        ASSERT_EQ(radio->GetItemCount(), 3);
        EXPECT_EQ(radio->GetItem(2)->m_text, CString("&High"));
        EXPECT_EQ(radio->GetItem(2)->m_value, 9);
        // Only the tagged records carry pictures; the old forms leave the first picture of kind
        // none.
        EXPECT_EQ(radio->m_pictures[0].m_kind, c.pictures ? CExtDib::kindEmbedded : CExtDib::kindNone);
        if (auto* rt = dynamic_cast<CRadioRt*>(radio.get())) {
            EXPECT_EQ(rt->m_value, 5);
            EXPECT_EQ(rt->m_valueId, 0xFF05);
        } else {
            // A plain group has no bound value and must keep kNoValue after any form.
            EXPECT_EQ(radio->m_value, CRadioOb::kNoValue);
        }
        const Bytes stored = StoreRecord(*radio);
        // Old and untagged forms are not compared here, because storing need not reproduce them
        // byte for byte. The round trip below still covers them.
        if (c.current) {
            EXPECT_EQ(Hex(stored), Hex(c.bytes));
        }
        std::unique_ptr<CRadioOb> again(c.rt ? new CRadioRt : new CRadioOb);
        LoadRecord(stored, *again);
        EXPECT_EQ(Hex(StoreRecord(*again)), Hex(stored));
    }
}

TEST(RadioRecord, EveryCutEndsInEndOfFile)
{
    const Bytes tagged = RadioObRecord(kRect, kThree);
    CRadioOb radio;
    ExpectCutsEndInEndOfFile(tagged, RecordLoader(radio));
    // Without the marker's 4 bytes an old record is whole.
    const Bytes old = RadioObOldRecord(kRect, kThree, true);
    // Counting back from the end, the marker starts 8 bytes before it, leaving its 4 bytes and 4
    // more after. The cuts at its start and the three inside it are the ones listed apart.
    const size_t marker = old.size() - 8;
    ExpectCutsEndInEndOfFile(old, RecordLoader(radio), {marker, marker + 1, marker + 2, marker + 3});
    CRadioRt bound;
    // The bound record carries value 5 and id 7 around the tagged record, and every cut through it
    // is tried as well.
    ExpectCutsEndInEndOfFile(RadioRtRecord(tagged, 5, 7), RecordLoader(bound));
}

TEST(RadioRecord, AChoiceCountPastTheRecordIsEndOfFile)
{
    // An empty choice list leaves the WORD count as the record's last two bytes, so they can be
    // overwritten below.
    CRecordBuilder b;
    b.Raw(RadioObRecord(kRect, {}));
    Bytes bytes = b.Data();
    bytes[bytes.size() - 2] = 0xFF; // 0xFFFF choices, none there
    bytes[bytes.size() - 1] = 0xFF;
    CRadioOb radio;
    // A count that promises more choices than the bytes hold must stop with endOfFile.
    EXPECT_EQ(LoadCause(bytes, RecordLoader(radio)), CArchiveException::endOfFile);
}

TEST(RadioAndCheckObjects, AreMadeByClassNameFromAnArchive)
{
    // Each of the five classes is created by its runtime class, written with its class
    // information, and read back through ReadObject against CHyperOb.
    for (const CRuntimeClass* runtimeClass :
         {RUNTIME_CLASS(CBmpBtnOb), RUNTIME_CLASS(CRadioOb), RUNTIME_CLASS(CRadioRt), RUNTIME_CLASS(CCheckOb),
          RUNTIME_CLASS(CCheckRt)}) {
        SCOPED_TRACE(runtimeClass->m_lpszClassName);
        std::unique_ptr<CObject> made(runtimeClass->CreateObject());
        ASSERT_NE(made, nullptr);
        // Each class is expected to be registered with schema 0.
        EXPECT_EQ(runtimeClass->m_wSchema, 0u);
        CMemFile file;
        {
            // The inner scope ends the storing archive before CopyData takes the file's bytes.
            CArchive ar(&file, CArchive::store);
            ar.WriteObject(made.get());
        }
        std::unique_ptr<CObject> read;
        LoadWith(file.CopyData(), [&](CArchive& ar) { read.reset(ar.ReadObject(RUNTIME_CLASS(CHyperOb))); });
        ASSERT_NE(read, nullptr);
        // The object read back must be of the same class as the one written, not merely some
        // CHyperOb.
        EXPECT_EQ(read->GetRuntimeClass(), runtimeClass);
    }
    // The type names are those of the run view's kinds.
    EXPECT_EQ(CRadioRt().GetTypeName(), CRadioRt().GetResourceText(60460));
    EXPECT_EQ(CCheckRt().GetTypeName(), CCheckRt().GetResourceText(60466));
}

// ---- Windows

struct RadioGroup : ::testing::Test
{
    // A bound group of the record in the view, alive until the test's end.
    CRadioRt& Load(const Bytes& record)
    {
        // The group lives in objects while the view's list holds only a pointer to it, so TearDown
        // must empty the list before freeing them.
        objects.push_back(std::make_unique<CRadioRt>());
        CRadioRt& radio = *objects.back();
        LoadRecord(record, radio);
        radio.SetOwner(&stage.view);
        stage.view.GetObjectList().Add(&radio);
        return radio;
    }
    void Start(CRadioOb& radio)
    {
        // Names and scripts are bound while the view is marked busy. Then the change count and log
        // are reset, so each test counts only what it does itself.
        stage.view.m_busy = TRUE;
        radio.RegisterName(FALSE);
        radio.BindScripts();
        stage.view.m_busy = FALSE;
        stage.view.m_changes = 0;
        stage.log.Clear();
    }
    void TearDown() override
    {
        // Every listed object's name is registered off before the list is emptied and the objects
        // freed. Tests also call this between loop rounds, and the second call finds both
        // containers already empty.
        for (INT_PTR i = 0; i < stage.view.GetObjectList().GetSize(); ++i)
            static_cast<CHyperOb*>(stage.view.GetObjectList().GetAt(i))->RegisterName(TRUE);
        stage.view.GetObjectList().RemoveAll();
        objects.clear();
    }
    // The check state of each item window.
    std::vector<int> Checks(CRadioOb& radio)
    {
        std::vector<int> checks;
        // GetCheck gives each item window's check state, so a checked second item of three reads
        // {0, 1, 0}.
        for (int i = 0; i < radio.GetItemWindowCount(); ++i)
            checks.push_back(static_cast<CButton*>(radio.GetItemWindow(i))->GetCheck());
        return checks;
    }
    // An item window's place in the view's client area.
    CRect Place(CWnd* window)
    {
        CRect rect;
        window->GetWindowRect(&rect);
        ::MapWindowPoints(nullptr, stage.view.GetSafeHwnd(), reinterpret_cast<POINT*>(&rect), 2);
        return rect;
    }

    CRadioStage stage;
    std::vector<std::unique_ptr<CRadioRt>> objects;
};

SRadioButtonFields RadioSystemDrawnFields()
{
    // Only the style differs from the default fields, so these records carry the system-drawn
    // style.
    SRadioButtonFields f;
    f.style = kRadioSystemDrawn;
    return f;
}

TEST_F(RadioGroup, EachItemHasAWindowInItsRowWithConsecutiveIds)
{
    // The record's value 5 matches the middle choice, which the checks below expect to be the
    // checked item.
    CRadioRt& radio = Load(RadioRtRecord(RadioObRecord(kRect, kThree, RadioSystemDrawnFields()), 5, 0));
    Start(radio);
    ASSERT_EQ(radio.GetItemWindowCount(), 3);
    // Item ids start wherever the view's next free id is, so they are compared relative to the
    // first one.
    const int first = radio.GetItemWindow(0)->GetDlgCtrlID();
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        CWnd* window = radio.GetItemWindow(i);
        // This is the 90/3 rule: item i spans 20 + 30i to 50 + 30i.
        EXPECT_EQ(Place(window), CRect(10, 20 + 30 * i, 110, 50 + 30 * i));
        EXPECT_EQ(window->GetDlgCtrlID(), first + i);
        EXPECT_EQ(window->GetStyle() & BS_TYPEMASK, DWORD(BS_AUTORADIOBUTTON));
        CString text;
        window->GetWindowText(text);
        EXPECT_EQ(text, radio.GetItem(i)->m_text);
    }
    // The group's control window is its first item's window.
    EXPECT_EQ(radio.GetCtrlWindow(), radio.GetItemWindow(0));
    // The value read from the record is the checked item.
    EXPECT_EQ(Checks(radio), (std::vector<int>{0, 1, 0}));
    // The group's rectangle moves the rows with it.
    radio.SetRect(CRect(0, 0, 60, 60));
    // At a height of 60, rows are 20 each, so the third item lies at 40..60.
    EXPECT_EQ(Place(radio.GetItemWindow(2)), CRect(0, 40, 60, 60));
    // At form end the windows and their ids go.
    radio.RegisterName(TRUE);
    // Ending registration must drop every item window and free every id the group took in the
    // view's map.
    EXPECT_EQ(radio.GetItemWindowCount(), 0);
    EXPECT_EQ(stage.view.GetControlIdMap().GetCount(), 0);
}

TEST_F(RadioGroup, WithoutItemsNoWindowIsMade)
{
    // An empty choice list with value 0 and no variable is loaded.
    CRadioRt& radio = Load(RadioRtRecord(RadioObRecord(kRect, {}), 0, 0));
    Start(radio);
    EXPECT_EQ(radio.GetItemWindowCount(), 0);
    EXPECT_FALSE(radio.HasWindow());
    EXPECT_EQ(stage.view.GetControlIdMap().GetCount(), 0);
}

TEST_F(RadioGroup, AClickOnAnotherItemNotifiesOnceAndOnTheCheckedOneNot)
{
    // Both the system-drawn and owner-drawn styles are tried; check states are compared only for
    // the system-drawn one.
    for (const DWORD style : {kRadioSystemDrawn, kRadioOwnerDrawn}) {
        SCOPED_TRACE(style);
        SRadioButtonFields f;
        f.style = style;
        CRadioRt& radio = Load(RadioRtRecord(RadioObRecord(kRect, kThree, f), 5, 0));
        Start(radio);
        // A click on the third item sets value 9 and counts one change. A second click on that
        // same item must not count another.
        ClickRadioWindow(radio.GetItemWindow(2));
        EXPECT_EQ(radio.m_value, 9);
        EXPECT_EQ(stage.view.m_changes, 1);
        if (style == kRadioSystemDrawn) {
            EXPECT_EQ(Checks(radio), (std::vector<int>{0, 0, 1}));
        }
        ClickRadioWindow(radio.GetItemWindow(2));
        EXPECT_EQ(stage.view.m_changes, 1);
        // Called here so the next style starts with an empty view and a new group.
        TearDown();
    }
}

TEST_F(RadioGroup, ExecuteActsOnClicksOfItsOwnItemsOnly)
{
    CRadioRt& radio = Load(RadioRtRecord(RadioObRecord(kRect, kThree, RadioSystemDrawnFields()), 0, 0));
    Start(radio);
    // The four ignored cases sit just outside the item ids, or use a notification other than a
    // click.
    const UINT first = UINT(radio.GetItemWindow(0)->GetDlgCtrlID());
    struct Case
    {
        const char* what;
        UINT id;
        LPARAM code;
    };
    const Case ignored[] = {
        {"an id past the items", first + 3, BN_CLICKED},
        {"an id before the items", first - 1, BN_CLICKED},
        {"a focus notification", first + 1, BN_SETFOCUS},
        {"a lost focus", first + 1, BN_KILLFOCUS},
    };
    for (const Case& c : ignored) {
        SCOPED_TRACE(c.what);
        radio.Execute(c.id, c.code);
        EXPECT_EQ(radio.m_value, 0);
        EXPECT_EQ(stage.view.m_changes, 0);
    }
    // A double click on the second item is taken like a click and sets its value 5.
    radio.Execute(first + 1, BN_DOUBLECLICKED);
    EXPECT_EQ(radio.m_value, 5);
    EXPECT_EQ(stage.view.m_changes, 1);
}

TEST_F(RadioGroup, ItemIdsNeedNotBeConsecutive)
{
    // Another object holds the id after the group's first one: the items take the ids around it.
    CRadioRt other;
    // With the id after the first held in the map, the items take first, first + 2 and first + 3.
    stage.view.GetControlIdMap().SetAt(WORD(stage.view.m_nextControlId + 1), &other);
    CRadioRt& radio = Load(RadioRtRecord(RadioObRecord(kRect, kThree, RadioSystemDrawnFields()), 0, 0));
    Start(radio);
    const UINT first = UINT(radio.GetItemWindow(0)->GetDlgCtrlID());
    const UINT second = UINT(radio.GetItemWindow(1)->GetDlgCtrlID());
    EXPECT_EQ(second, first + 2);
    // This id belongs to the other object, so the group must not take it as its own item.
    radio.Execute(first + 1, BN_CLICKED); // the other object's
    EXPECT_EQ(radio.m_value, 0);
    radio.Execute(second, BN_CLICKED);
    EXPECT_EQ(radio.m_value, 5);
    // The entry is removed before other, a local, goes out of scope.
    stage.view.GetControlIdMap().RemoveKey(WORD(first + 1));
}

TEST_F(RadioGroup, ValueAndIndexBySetterAndName)
{
    CRadioRt& radio = Load(RadioRtRecord(RadioObRecord(kRect, kThree, RadioSystemDrawnFields()), 0, 0));
    Start(radio);
    struct Step
    {
        const char* what;
        const char* name;
        LONG put;
        LONG value;
        LONG index;
        std::vector<int> checks;
        int changes;
    };
    // Puts that match no item leave every state as it was. These are a Value of 4 and Indexes 5
    // and -1, as is a repeated Value of 9, so changes rise only on the first and fourth steps.
    const Step steps[] = {
        {"Value of an item", "Value", 9, 9, 2, {0, 0, 1}, 1},
        {"the same Value again", "Value", 9, 9, 2, {0, 0, 1}, 1},
        {"a Value of no item", "Value", 4, 9, 2, {0, 0, 1}, 1},
        {"Index in range", "Index", 1, 5, 1, {0, 1, 0}, 2},
        {"Index 5 of 3", "Index", 5, 5, 1, {0, 1, 0}, 2},
        {"Index -1", "Index", -1, 5, 1, {0, 1, 0}, 2},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        CallByName(radio, s.name, DISPATCH_PROPERTYPUT, {Long(s.put)});
        EXPECT_EQ(CallByName(radio, "Value", DISPATCH_PROPERTYGET).lVal, s.value);
        EXPECT_EQ(CallByName(radio, "Index", DISPATCH_PROPERTYGET).lVal, s.index);
        EXPECT_EQ(Checks(radio), s.checks);
        EXPECT_EQ(stage.view.m_changes, s.changes);
    }
    // A value that matches no item reads Index -1.
    radio.m_value = 4;
    EXPECT_EQ(CallByName(radio, "Index", DISPATCH_PROPERTYGET).lVal, -1);
}

TEST_F(RadioGroup, AChangeScriptThatSetsValueEnds)
{
    CRadioRt& radio = Load(RadioRtRecord(RadioObRecord(kRect, kThree, RadioSystemDrawnFields()), 0, 0));
    Start(radio);
    // The change script puts 9 while the click's change to 5 is being notified.
    stage.view.m_changeScript = [&] { CallByName(radio, "Value", DISPATCH_PROPERTYPUT, {Long(9)}); };
    ClickRadioWindow(radio.GetItemWindow(1));
    // The click, then the script's change to 9; its own put of 9 changes nothing more.
    EXPECT_EQ(stage.view.m_changes, 2);
    EXPECT_EQ(radio.m_value, 9);
    EXPECT_EQ(Checks(radio), (std::vector<int>{0, 0, 1}));
}

TEST_F(RadioGroup, BitmapAndValueByNameReachTheirOwnMembers)
{
    // The group keeps its default fields and is bound to no variable (id 0).
    CRadioRt& radio = Load(RadioRtRecord(RadioObRecord(kRect, kThree), 0, 0));
    Start(radio);
    CallByName(radio, "Value", DISPATCH_PROPERTYPUT, {Long(5)});
    CallByName(radio, "Bitmap", DISPATCH_PROPERTYPUT, {Text("on.png")});
    EXPECT_EQ(radio.m_value, 5);
    EXPECT_EQ(radio.m_pictures[0].m_kind, CExtDib::kindFile);
    EXPECT_EQ(radio.m_pictures[0].m_name, CString("on.png"));
    VARIANT bitmap = CallByName(radio, "Bitmap", DISPATCH_PROPERTYGET);
    ASSERT_EQ(bitmap.vt, VT_BSTR);
    EXPECT_EQ(Utf8FromBstr(bitmap.bstrVal), "on.png");
    VariantClear(&bitmap);
    EXPECT_EQ(CallByName(radio, "Value", DISPATCH_PROPERTYGET).lVal, 5);
    // ValueID reads the id from the record, 0 here, unaffected by the Value put.
    EXPECT_EQ(CallByName(radio, "ValueID", DISPATCH_PROPERTYGET).lVal, 0);
}

TEST_F(RadioGroup, OwnerDrawnWindowsPaintTheirItemsStatePicture)
{
    SRadioButtonFields f;
    f.checked = RadioCheckedPicture();
    f.unchecked = RadioUncheckedPicture();
    CRadioRt& radio = Load(RadioRtRecord(RadioObRecord(kRect, kThree, f), 5, 0));
    Start(radio);
    ASSERT_EQ(radio.GetItemWindowCount(), 3);
    // The glyph box of each row: 16 square at its left, 8 below its top.
    auto glyph = [&](int index) {
        const HWND window = radio.GetItemWindow(index)->m_hWnd;
        ::InvalidateRect(window, nullptr, TRUE);
        ::UpdateWindow(window);
        // Alpha is masked off so that only the RGB value is compared.
        return WidgetFromHandle(window)->grab().toImage().pixel(8, 16) & 0xFFFFFFu;
    };
    const QRgb green = 0x00FF00, red = 0xFF0000;
    // Value 5 checks the middle item, so only its glyph shows the green picture.
    EXPECT_EQ((std::vector<QRgb>{glyph(0), glyph(1), glyph(2)}), (std::vector<QRgb>{red, green, red}));
    ClickRadioWindow(radio.GetItemWindow(2));
    EXPECT_EQ((std::vector<QRgb>{glyph(0), glyph(1), glyph(2)}), (std::vector<QRgb>{red, red, green}));
    // Repaints show the same picture again and again.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(glyph(2), green);
}

// ---- Binding and record

TEST_F(RadioGroup, ABoundGroupFollowsAnIntegerVariableAndWritesTheOperatorsChoice)
{
    // Variable 40 is added holding 9.
    CStandInVariable* variable = stage.server.Add(40, 8);
    variable->SetLong(9);
    variable->m_storeMask = 0x4;
    // The record's value is 0, but binding to variable 40 must take its 9 instead.
    CRadioRt& radio = Load(RadioRtRecord(RadioObRecord(kRect, kThree, RadioSystemDrawnFields()), 0, 40));
    Start(radio);
    EXPECT_EQ(radio.m_value, 9);
    EXPECT_EQ(Checks(radio), (std::vector<int>{0, 0, 1}));
    // Untouched, a record writes nothing.
    EXPECT_TRUE(stage.view.Record(TRUE));
    EXPECT_TRUE(stage.log.Matching("StoreGroup").empty());
    EXPECT_EQ(variable->GetLong(), 9);
    // After a click, that one value, and its group stored once.
    ClickRadioWindow(radio.GetItemWindow(0));
    // The log is cleared after the click, so only the record's own store entries are counted.
    stage.log.Clear();
    EXPECT_TRUE(stage.view.Record(TRUE));
    EXPECT_EQ(variable->GetLong(), 0);
    EXPECT_EQ(stage.log.Matching("StoreGroup").size(), 1u);
    // A variable the user interface may not set disables every item.
    variable->m_canUseGUI = FALSE;
    radio.BindScripts();
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(radio.GetItemWindow(i)->IsWindowEnabled());
}

TEST_F(RadioGroup, AnUnboundGroupKeepsTheOperatorsChoiceThroughRebinding)
{
    // Neither 0 nor 77 names a variable in the server, so the group is unbound both times.
    for (const LONG valueId : {0, 77}) { // no id; an id of no variable
        SCOPED_TRACE(valueId);
        CRadioRt& radio =
            Load(RadioRtRecord(RadioObRecord(kRect, kThree, RadioSystemDrawnFields()), 0, valueId));
        Start(radio);
        ClickRadioWindow(radio.GetItemWindow(1));
        // A GUI event and a record must both leave the clicked value 5 in place.
        stage.view.GUIEvent(0);
        EXPECT_EQ(radio.m_value, 5);
        EXPECT_EQ(Checks(radio), (std::vector<int>{0, 1, 0}));
        EXPECT_TRUE(stage.view.Record(TRUE));
        EXPECT_EQ(radio.m_value, 5);
        TearDown();
    }
}

TEST_F(RadioGroup, AStringVariableReadsZeroAndIsNeverWritten)
{
    // Variable 41 holds the text "9" though the record's value is 9. Binding still reads 0, and
    // the click on the third item must not be written.
    CStandInVariable* variable = stage.server.Add(41, 16);
    variable->SetString("9");
    variable->m_storeMask = 0x1;
    CRadioRt& radio = Load(RadioRtRecord(RadioObRecord(kRect, kThree, RadioSystemDrawnFields()), 9, 41));
    Start(radio);
    EXPECT_EQ(radio.m_value, 0);
    ClickRadioWindow(radio.GetItemWindow(2));
    stage.log.Clear();
    EXPECT_TRUE(stage.view.Record(TRUE));
    EXPECT_TRUE(stage.log.Matching("StoreGroup").empty());
    CString text;
    variable->GetText(text, "");
    EXPECT_EQ(text, CString("9"));
}

// ---- Drawing

TEST(RadioDrawing, OwnerDrawnItemsShowTheirStatePictures)
{
    CObjectStage stage;
    SRadioButtonFields f;
    f.checked = RadioCheckedPicture();
    f.unchecked = RadioUncheckedPicture();
    CRadioRt radio;
    // Two items in a height of 60 give rows of 30, and value 2 checks the second item B.
    LoadRecord(RadioRtRecord(RadioObRecord(CRect(0, 0, 100, 60), {{"A", 1}, {"B", 2}}, f), 2, 0), radio);
    radio.SetOwner(&stage.view);
    CRadioSurface surface(120, 80);
    // Drawing goes to the memory surface as if printing, not through item windows.
    surface.dc.m_bPrinting = TRUE;
    radio.Draw(&surface.dc);
    ASSERT_TRUE(radio.HasPictures());
    EXPECT_EQ(radio.GetGlyphSize(), 16);
    // Rows of 30: the glyph box centred vertically (+1) at the left edge.
    EXPECT_EQ(surface.Pixel(8, 15), qRgb(255, 0, 0)); // A: unchecked
    EXPECT_EQ(surface.Pixel(8, 45), qRgb(0, 255, 0)); // B: checked
}

TEST(RadioDrawing, PicturesOfOtherSizesLeaveTheGlyph)
{
    struct Case
    {
        int w0, h0, w1, h1;
        bool used;
    };
    // Only the case where both pictures are exactly 16 by 16 is used. A single dimension off, in
    // either picture, falls back to the 13 glyph.
    for (const Case& c : {Case{16, 16, 16, 16, true}, Case{16, 16, 16, 15, false},
                          Case{16, 12, 16, 12, false}, Case{16, 16, 12, 12, false}}) {
        SCOPED_TRACE(testing::Message() << c.w0 << "x" << c.h0 << " " << c.w1 << "x" << c.h1);
        CObjectStage stage;
        SRadioButtonFields f;
        // Each picture is filled with one colour, green when checked and red when unchecked, at
        // the case's size.
        f.checked = Bmp24(c.w0, c.h0, std::vector<uint32_t>(size_t(c.w0 * c.h0), 0x00FF00));
        f.unchecked = Bmp24(c.w1, c.h1, std::vector<uint32_t>(size_t(c.w1 * c.h1), 0xFF0000));
        CRadioOb radio;
        LoadRecord(RadioObRecord(kRect, kThree, f), radio);
        radio.SetOwner(&stage.view);
        // Pictures are rebuilt from the loaded fields before HasPictures and the glyph size are
        // read.
        radio.RebuildPictures();
        EXPECT_EQ(bool(radio.HasPictures()), c.used);
        EXPECT_EQ(radio.GetGlyphSize(), c.used ? 16 : 13);
    }
}

} // namespace
