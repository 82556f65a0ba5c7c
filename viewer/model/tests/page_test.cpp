// The page object: a new page, its record in every version and legacy marker combination with
// every cut, layers shown and hidden by name, its automation and events.
#include "objecttest.h"
#include "teststrings.h"

#include "gdi/wingdi.h"

#include <memory>

namespace {

class PageTest : public testing::Test
{
protected:
    // Default names and strings, such as "Page", "Layer" and the script declaration "*", come from
    // the test strings.
    void SetUp() override { UseTestStrings(); }
};

// ---- A new page and its record

TEST_F(PageTest, ANewPage)
{
    CHyperViewOb page;
    EXPECT_EQ(page.m_scrollWidth, 650);
    EXPECT_EQ(page.m_scrollHeight, 800);
    EXPECT_EQ(page.m_color, COLORREF(-1));
    // A colour of -1 means the page has no colour of its own and answers the system button-face
    // colour.
    EXPECT_EQ(page.GetColor(), GetSysColor(COLOR_BTNFACE));
    EXPECT_EQ(page.m_printScale, 1.0);
    EXPECT_EQ(page.m_autoRecord, 2);
    EXPECT_EQ(page.m_look3D, 0xFFFF);
    EXPECT_NE(page.m_font.m_logFont.lfHeight, 0) << "the application's default font";
    EXPECT_EQ(page.GetCategory(), CHyperBaseOb::CategoryPage);
    EXPECT_EQ(page.GetLayerList(), nullptr);
    // Attached to its view, it is named after its type and gets one layer.
    CObjectStage stage;
    // Attaching the page to a view gives it its name and its first layer list.
    page.SetOwner(&stage.view);
    EXPECT_EQ(page.m_name, "Page");
    ASSERT_NE(page.GetLayerList(), nullptr);
    EXPECT_EQ(page.GetLayerList()->GetSize(), 1);
    EXPECT_EQ(page.GetLayerList()->GetLayer(0)->m_name, "Layer");
}

// The legacy markers that may follow the colour of a page without a tag, in their order.
enum : unsigned { kMarker3 = 1, kMarker2 = 2, kMarker4 = 4 };

// The page record of a version as its table lays it out (-1: no tag, with the markers given).
// Also gives the lengths at which a legacy record is whole (a cut marker reads as absent).
Bytes PageRecord(int version, unsigned markers = 0, std::set<size_t>* whole = nullptr)
{
    CRecordBuilder b;
    // Marks the current length and the three after it as whole: a cut that leaves under four bytes
    // of the next marker's DWORD reads as that marker being absent.
    auto wholeFromHere = [&] {
        for (size_t extra = 0; whole != nullptr && extra < 4; ++extra)
            whole->insert(b.Data().size() + extra);
    };
    if (version >= 0)
        b.Tag(version);
    // The page colour DWORD is common to every layout.
    b.Dword(0x00112233);
    if (version < 0) {
        wholeFromHere();
        if (markers & kMarker3) {
            b.Dword(0x33333333).Dword(1);
            wholeFromHere();
        }
        if (markers & kMarker2) {
            b.Dword(0x22222222).Dword(7).Double(2.5);
            wholeFromHere();
        }
        if (markers & kMarker4) {
            b.Dword(0x44444444).Dword(0);
            wholeFromHere();
        }
        // The full length is the record itself, and lengths past it are no cuts at all, so they
        // leave the set.
        if (whole != nullptr)
            whole->erase(b.Data().size() + 0); // the whole record is no cut
        for (size_t extra = 1; whole != nullptr && extra < 4; ++extra)
            whole->erase(b.Data().size() + extra);
        return b;
    }
    // After the colour, a tagged record gives auto record 1, report lock 7, print scale 2.5 and
    // look3D 0, as the checks below expect.
    b.Dword(1).Dword(7).Double(2.5).Dword(0);
    if (version >= 1)
        b.Dword(3).Word(1024).Word(768);
    if (version >= 2) {
        // Version 2 adds four scripts, read as initialise, terminate, click and declarations, then
        // a font record with height -16 and face "Arial", the cursor, tooltip, help context and
        // form name.
        for (const char* script : {"Init", "Term", "Click", "Dim x"})
            RunRecord(b, -1, script);
        b.Tag(0).Int(-16).Int(700).Byte(0).Byte(0).Byte(34).String("Arial").Byte(0).Byte(3).Byte(2).Byte(1);
        b.Dword(32512).String("Tip").Int(99).String("Main");
    }
    if (version >= 3) {
        // Version 3 adds a version-1 layer list: current index 1, next id 2, flag 1, then Base
        // (visible) and Alarms (hidden and locked).
        b.Tag(1).Word(1).Word(2).Byte(1).Word(2);
        b.Word(0).String("Base").Int(1).Int(0);
        b.Word(1).String("Alarms").Int(0).Int(1);
    }
    if (version >= 4) {
        // Version 4 adds the tag text, a BYTE 1 announcing the four mouse scripts, and another
        // BYTE 1 announcing the three drag scripts.
        b.String("T").Byte(1);
        for (const char* script : {"dc", "md", "mm", "mu"})
            RunRecord(b, -1, script);
        b.Byte(1);
        for (const char* script : {"do", "dr", "de"})
            RunRecord(b, -1, script);
    }
    return b;
}

TEST_F(PageTest, EveryVersionReadsWhatItsGatesAllow)
{
    for (int version : {0, 1, 2, 3, 4}) {
        SCOPED_TRACE("version " + std::to_string(version));
        const Bytes bytes = PageRecord(version);
        CHyperViewOb page;
        LoadRecord(bytes, page);
        EXPECT_EQ(page.m_color, COLORREF(0x00112233));
        EXPECT_EQ(page.m_autoRecord, 1);
        EXPECT_EQ(page.m_reportLock, 7);
        EXPECT_EQ(page.m_printScale, 2.5);
        EXPECT_EQ(page.m_look3D, 0);
        EXPECT_EQ(page.m_scrollBars, version >= 1 ? 3 : 0);
        EXPECT_EQ(page.m_scrollWidth, version >= 1 ? 1024 : 650);
        EXPECT_EQ(page.m_scrollHeight, version >= 1 ? 768 : 800);
        EXPECT_EQ(page.m_terminate.m_text, version >= 2 ? "Term" : "");
        EXPECT_EQ(page.m_declarations.m_text, version >= 2 ? "Dim x" : "");
        EXPECT_EQ(page.m_font.m_logFont.lfHeight == -16, version >= 2);
        EXPECT_EQ(page.m_cursor, version >= 2 ? 32512 : 0);
        EXPECT_EQ(page.m_helpContext, version >= 2 ? 99 : 0);
        EXPECT_EQ(page.GetFormName(), version >= 2 ? "Main" : "");
        // Behind a tag a page always has a layer: its own from version 3, else a new one.
        ASSERT_NE(page.GetLayerList(), nullptr);
        EXPECT_EQ(page.GetLayerList()->GetSize(), version >= 3 ? 2 : 1);
        EXPECT_EQ(page.GetLayerList()->GetLayer(0)->m_name, version >= 3 ? "Base" : "Layer");
        EXPECT_EQ(page.m_tagText, version >= 4 ? "T" : "");
        EXPECT_EQ(page.m_mouseUp.m_text, version >= 4 ? "mu" : "");
        EXPECT_EQ(page.m_dragEnter.m_text, version >= 4 ? "de" : "");
        EXPECT_EQ(page.m_dragEnter.m_declaration, "*") << "the string resource's arguments";

        const Bytes stored = StoreRecord(page);
        // Only the current version stores the bytes it was given; older records are stored in the
        // newer layout, so for them only reload stability is checked.
        if (version == 4) {
            EXPECT_EQ(Hex(stored), Hex(bytes)) << "the current version as the table lays it out";
        }
        CHyperViewOb again;
        LoadRecord(stored, again);
        EXPECT_EQ(Hex(StoreRecord(again)), Hex(stored));
        // The temporary page lives until the end of this statement, which covers the whole cut
        // check.
        ExpectCutsEndInEndOfFile(bytes, RecordLoader(*std::make_unique<CHyperViewOb>()));
    }
    // The mouse and drag scripts need not follow: a version-4 record with both BYTEs 0.
    Bytes bytes = CRecordBuilder().Raw(PageRecord(3)).String("").Byte(0).Byte(0);
    bytes[0] = 4; // the tag's version byte
    CHyperViewOb page;
    // With both BYTEs 0 no mouse or drag script is read, yet each still gets its declaration.
    LoadRecord(bytes, page);
    EXPECT_TRUE(page.m_mouseDown.m_text.IsEmpty());
    EXPECT_EQ(page.m_mouseDown.m_declaration, "*");
}

TEST_F(PageTest, LegacyMarkersInEveryCombination)
{
    // Markers 0 to 7 cover every subset of the three marker bits.
    for (unsigned markers = 0; markers < 8; ++markers) {
        SCOPED_TRACE("markers " + std::to_string(markers));
        std::set<size_t> whole;
        const Bytes bytes = PageRecord(-1, markers, &whole);
        CHyperViewOb page;
        LoadRecord(bytes, page);
        EXPECT_EQ(page.m_color, COLORREF(0x00112233));
        // Without marker 3 the auto record keeps the new page's default of 2.
        EXPECT_EQ(page.m_autoRecord, markers & kMarker3 ? 1 : 2);
        EXPECT_EQ(page.m_reportLock, markers & kMarker2 ? 7 : 0);
        EXPECT_EQ(page.m_printScale, markers & kMarker2 ? 2.5 : 1.0);
        EXPECT_EQ(page.m_look3D, markers & kMarker4 ? 0 : 0xFFFF);
        EXPECT_EQ(page.m_scrollWidth, 650);
        EXPECT_EQ(page.GetLayerList(), nullptr) << "the view gives it one when it attaches the page";

        const Bytes stored = StoreRecord(page);
        CHyperViewOb again;
        LoadRecord(stored, again);
        EXPECT_EQ(again.m_autoRecord, page.m_autoRecord);
        EXPECT_EQ(Hex(StoreRecord(again)), Hex(stored));
        // Lengths in the whole set are expected to load, not to fail with end of file.
        ExpectCutsEndInEndOfFile(bytes, RecordLoader(*std::make_unique<CHyperViewOb>()), whole);
    }
}

TEST_F(PageTest, CopiesHaveEveryMemberAndALayerListOfTheirOwn)
{
    CObjectStage stage;
    CHyperViewOb page;
    LoadRecord(PageRecord(4), page);
    page.SetOwner(&stage.view);
    // Releases whatever the tag held before the assignment overwrites it.
    VariantClear(&page.m_tagValue);
    page.m_tagValue = Long(5);
    std::unique_ptr<CHyperViewOb> clone(page.Clone());
    // The clone stores the same bytes as the page it came from.
    EXPECT_EQ(Hex(StoreRecord(*clone)), Hex(StoreRecord(page)));
    EXPECT_EQ(clone->GetOwner(), &stage.view);
    EXPECT_EQ(clone->m_tagValue.lVal, 5);
    ASSERT_NE(clone->GetLayerList(), nullptr);
    EXPECT_NE(clone->GetLayerList(), page.GetLayerList());
    clone->GetLayerList()->GetLayer(1)->m_visible = 1;
    // Changing the clone's Alarms flag leaves the page's own at 0, so the lists are not shared.
    EXPECT_EQ(page.GetLayerList()->GetLayer(1)->m_visible, 0);
}

// ---- Layers by name

// A page with the layers Base (shown), Alarms and Notes (hidden); two objects on Alarms and one
// on Base, in a view with a window.
struct SLayerStage : CObjectStage
{
    SLayerStage()
    {
        page.SetOwner(&view);
        CLayerFmt& layers = page.CreateLayerList();
        layers.AddLayer()->m_name = "Base";
        layers.AddLayer()->m_name = "Alarms";
        layers.AddLayer()->m_name = "Notes";
        layers.GetLayer(1)->m_visible = 0;
        layers.GetLayer(2)->m_visible = 0;
        const char* names[] = {"Gauge", "Alarm1", "Alarm2"};
        for (int i = 0; i < 3; ++i) {
            objects[i].m_name = names[i];
            // Gauge sits on Base (id 0) and both alarms on Alarms (id 1).
            objects[i].m_layerId = i == 0 ? 0 : 1;
            objects[i].m_initialize.SetScriptText("x = 1");
            objects[i].SetOwner(&view);
            view.GetObjectList().Add(&objects[i]);
            // Only objects whose layer is shown register their names, so the two alarms start
            // unregistered.
            if (objects[i].IsVisible())
                objects[i].RegisterName(FALSE);
        }
        // Any non-null handle counts as the view's window; one case below clears it.
        view.m_window = reinterpret_cast<HWND>(uintptr_t(0x1234));
        // The log is cleared so each test sees only the calls it causes.
        log.Clear();
    }
    VARIANT Layer(const char* name) { return CallByPage("Layer", DISPATCH_PROPERTYGET, {Text(name)}); }
    void SetLayer(const char* name, LONG flags)
    {
        EXPECT_NE(CallByPage("Layer", DISPATCH_PROPERTYPUT, {Text(name), Long(flags)}).vt, VT_ERROR);
    }
    VARIANT CallByPage(const char* name, WORD flags, std::vector<VARIANT> args = {})
    {
        VARIANT result;
        VariantInit(&result);
        // Unlike CallByName, no EXCEPINFO is passed, and the failure reported is the HRESULT
        // itself.
        const HRESULT hr = InvokeByName(page.GetIDispatch(FALSE), name, flags, args, &result);
        for (VARIANT& arg : args)
            VariantClear(&arg);
        if (FAILED(hr)) {
            result.vt = VT_ERROR;
            result.scode = hr;
        }
        return result;
    }
    bool Registered(const CHyperOb& object)
    {
        void* entry = nullptr;
        // The name must map to this very object, not only to some object of that name.
        return view.GetNameMap().Lookup(object.m_name, entry) && entry == &object;
    }
    CHyperOb objects[3];
};

TEST_F(PageTest, TheLayerSetterWithAndWithoutTheFlagOnlyBit)
{
    struct Case
    {
        const char* name;
        const char* layer;
        LONG flags;
        bool window;
        LONG alarms, base; // the layers' visible flags afterwards
        bool alarmsLive, gaugeLive;
    };
    const Case cases[] = {
        {"shown: its objects come to life", "Alarms", 1, true, 1, 1, true, true},
        {"0x8000: only the layer's flag", "Alarms", 0x8001, true, 1, 1, false, true},
        {"no view window yet: only the flag", "Alarms", 1, false, 1, 1, false, true},
        {"hidden: its objects are put to rest", "Base", 0, true, 0, 0, false, false},
        {"hidden with 0x8000", "Base", 0x8000, true, 0, 0, false, true},
        {"already so", "Base", 1, true, 0, 1, false, true},
        {"no such layer", "Pumps", 1, true, 0, 1, false, true},
    };
    // In the flags, bit 0 sets the layer's visibility and 0x8000 limits the call to that flag,
    // leaving the objects as they were.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SLayerStage stage;
        if (!c.window)
            stage.view.m_window = nullptr;
        stage.SetLayer(c.layer, c.flags);
        const CLayerFmt* layers = stage.page.GetLayerList();
        EXPECT_EQ(layers->GetLayer(1)->m_visible, c.alarms);
        EXPECT_EQ(layers->GetLayer(0)->m_visible, c.base);
        EXPECT_EQ(stage.Registered(stage.objects[1]), c.alarmsLive);
        EXPECT_EQ(stage.Registered(stage.objects[2]), c.alarmsLive);
        EXPECT_EQ(stage.Registered(stage.objects[0]), c.gaugeLive);
        EXPECT_FALSE(stage.view.m_busy) << "the busy flag is given back";
        if (c.alarmsLive) {
            // Brought to life from the last object to the first, each with its Initialize script.
            EXPECT_EQ(stage.log.Matching("SetObjectName"),
                      (std::vector<std::string>{"SetObjectName Alarm2", "SetObjectName Alarm1"}));
            EXPECT_EQ(stage.log.Matching("RunScript").size(), 2u);
        } else if (std::string(c.layer) != "Base" || c.flags != 0) {
            EXPECT_TRUE(stage.log.Lines().empty());
        }
    }
}

TEST_F(PageTest, TheLayerGetterReadsTheFlagByName)
{
    SLayerStage stage;
    for (auto [name, shown] :
         {std::pair{"Base", true}, {"Alarms", false}, {"base", false}, {"Pumps", false}}) {
        // The getter returns VT_BOOL and matches names with case: "base" and the unknown "Pumps"
        // read as not shown.
        VARIANT v = stage.Layer(name);
        ASSERT_EQ(v.vt, VT_BOOL) << name;
        EXPECT_EQ(v.boolVal != VARIANT_FALSE, shown) << name;
    }
}

// ---- Automation

TEST_F(PageTest, PropertiesAndWhatTheirChangeDoes)
{
    struct Case
    {
        const char* property;
        VARIANT value;
        std::function<bool(CHyperViewOb&)> took;
        bool updates; // the view's update pass and a repaint of the page
    };
    const Case cases[] = {
        {"Color", Long(RGB(1, 2, 3)), [](CHyperViewOb& p) { return p.m_color == RGB(1, 2, 3); }, true},
        {"ScrollBars", Long(2), [](CHyperViewOb& p) { return p.m_scrollBars == 2; }, true},
        {"ScrollWidth", Long(2000), [](CHyperViewOb& p) { return p.m_scrollWidth == 2000; }, true},
        {"ScrollHeight", Long(90), [](CHyperViewOb& p) { return p.m_scrollHeight == 90; }, true},
        {"Font", Text("-11,0,0,0,400,0,0,0,0,3,2,1,34,Verdana"),
         [](CHyperViewOb& p) { return p.m_font.m_logFont.lfHeight == -11; }, true},
        {"PrintScale", Text("0.5"), [](CHyperViewOb& p) { return p.m_printScale == 0.5; }, false},
        {"AutoRecord", Long(1), [](CHyperViewOb& p) { return p.m_autoRecord == 1; }, false},
        {"ReportLock", Long(1), [](CHyperViewOb& p) { return p.m_reportLock == 1; }, false},
        {"CursorPointer", Long(32649), [](CHyperViewOb& p) { return p.m_cursor == 32649; }, false},
        {"HelpContextID", Long(12), [](CHyperViewOb& p) { return p.m_helpContext == 12; }, false},
        {"ToolTipText", Text("Boiler room"), [](CHyperViewOb& p) { return p.m_toolTip == "Boiler room"; },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.property);
        SLayerStage stage;
        EXPECT_NE(stage.CallByPage(c.property, DISPATCH_PROPERTYPUT, {c.value}).vt, VT_ERROR);
        EXPECT_TRUE(c.took(stage.page));
        // An update is the view's data pump followed by a repaint of the whole page.
        const std::vector<std::string> update = {"PumpData 0", "InvalidateRect all"};
        EXPECT_EQ(stage.log.Lines(), c.updates ? update : std::vector<std::string>{});
    }
    SLayerStage stage;
    // The font text must carry every field, as the Font case above does; "12,Arial" fails and logs
    // nothing.
    EXPECT_EQ(stage.CallByPage("Font", DISPATCH_PROPERTYPUT, {Text("12,Arial")}).vt, VT_ERROR);
    EXPECT_TRUE(stage.log.Lines().empty()) << "a text that is not a font changes nothing";
    VARIANT font = stage.CallByPage("Font", DISPATCH_PROPERTYGET);
    ASSERT_EQ(font.vt, VT_BSTR);
    // The getter gives back the font in its Format form.
    EXPECT_EQ(Utf8FromBstr(font.bstrVal), std::string(stage.page.m_font.Format()));
    VariantClear(&font);
}

TEST_F(PageTest, MethodsReachTheView)
{
    struct Case
    {
        const char* method;
        std::vector<std::string> log;
    };
    const Case cases[] = {
        {"PumpData", {"PumpData 0"}},
        {"GUIEvent", {"GUIEvent 0"}},
        {"Record", {"Record 1"}},
        {"OnUpdate", {"PumpData 0", "InvalidateRect all"}},
        {"OnUpdateResize", {"PumpData 0", "InvalidateRect all"}},
    };
    for (const Case& c : cases) {
        SLayerStage stage;
        EXPECT_NE(stage.CallByPage(c.method, DISPATCH_METHOD).vt, VT_ERROR) << c.method;
        EXPECT_EQ(stage.log.Lines(), c.log) << c.method;
    }
    // Run methods run their scripts.
    SLayerStage stage;
    stage.page.m_terminate.SetScriptText("Bye");
    // Scripts are bound first so that the terminate script runs as Page_Terminate.
    stage.page.BindScripts();
    stage.CallByPage("RunTerminate", DISPATCH_METHOD);
    EXPECT_EQ(stage.log.Matching("VbsInvoke"), std::vector<std::string>{"VbsInvoke Page_Terminate 0"});
    // A form whose changes the user keeps is not cancelled.
    stage.view.GetDocument();
    // The document answers FALSE to SaveModified, so Cancel asks it and goes no further.
    static_cast<CStandInDoc*>(stage.view.GetDocument())->m_saveModified = FALSE;
    stage.log.Clear();
    stage.CallByPage("Cancel", DISPATCH_METHOD);
    EXPECT_EQ(stage.log.Lines(), std::vector<std::string>{"SaveModified"});
    // Without a window to post to, the path is let go of.
    stage.view.m_window = nullptr;
    stage.log.Clear();
    stage.CallByPage("OpenDoc", DISPATCH_METHOD, {Text("other.dfn")});
    // The only call left is SetNextFormPosition with 0.
    EXPECT_EQ(stage.log.Lines(), std::vector<std::string>{"SetNextFormPosition 0"});
}

TEST_F(PageTest, FindingOpenFormsByName)
{
    CObjectStage main;
    CObjectStage other;
    CObjectStage hidden;
    CObjectStage editor;
    CHyperViewOb pages[4];
    CObjectStage* stages[] = {&main, &other, &hidden, &editor};
    const char* names[] = {"Main", "Alarms", "Trends", "Recipes"};
    for (int i = 0; i < 4; ++i) {
        pages[i].m_formName = names[i];
        stages[i]->view.m_page = &pages[i];
        // The third form has no window and the fourth view is put in edit mode below; neither may
        // be found.
        stages[i]->view.m_window = i == 2 ? nullptr : reinterpret_cast<HWND>(uintptr_t(0x100 + i));
        main.runtime.m_settings.m_liveRunViews.push_back(&stages[i]->view);
    }
    editor.view.m_editMode = TRUE;
    // Each stage installs its runtime; the first one made is the one that stays installed last.
    SetHyperRuntime(&main.runtime);

    struct Case
    {
        const char* name;
        CHyperViewOb* found;
    };
    const Case cases[] = {{"Main", &pages[0]},
                          {"ALARMS", &pages[1]},
                          {"Trends", nullptr},
                          {"Recipes", nullptr},
                          {"Nowhere", nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VARIANT result;
        VariantInit(&result);
        std::vector<VARIANT> args{Text(c.name)};
        ASSERT_EQ(InvokeByName(pages[0].GetIDispatch(FALSE), "FormFind", DISPATCH_METHOD, args, &result),
                  S_OK);
        VariantClear(&args[0]);
        // FormFind always answers VT_DISPATCH; a missing form gives a null pointer there.
        ASSERT_EQ(result.vt, VT_DISPATCH);
        EXPECT_EQ(result.pdispVal ? CCmdTarget::FromIDispatch(result.pdispVal) : nullptr, c.found);
        VariantClear(&result);
        args = {Text(c.name)};
        ASSERT_EQ(InvokeByName(pages[0].GetIDispatch(FALSE), "IsFormOpen", DISPATCH_METHOD, args, &result),
                  S_OK);
        VariantClear(&args[0]);
        ASSERT_EQ(result.vt, VT_BOOL);
        EXPECT_EQ(result.boolVal != VARIANT_FALSE, c.found != nullptr);
    }
}

TEST_F(PageTest, TheTagKeepsAStringAsTextAndValue)
{
    SLayerStage stage;
    stage.page.m_tagText = "from the file";
    VARIANT tag = stage.CallByPage("Tag", DISPATCH_PROPERTYGET);
    ASSERT_EQ(tag.vt, VT_BSTR);
    EXPECT_EQ(Utf8FromBstr(tag.bstrVal), "from the file");
    VariantClear(&tag);
    stage.CallByPage("Tag", DISPATCH_PROPERTYPUT, {Text("new")});
    EXPECT_EQ(stage.page.m_tagText, "new");
    EXPECT_EQ(stage.page.m_tagValue.vt, VT_BSTR);
    // A value that is not a string becomes the tag value but leaves the tag text as it was.
    stage.CallByPage("Tag", DISPATCH_PROPERTYPUT, {Long(42)});
    EXPECT_EQ(stage.page.m_tagText, "new") << "only a string is the tag text";
    tag = stage.CallByPage("Tag", DISPATCH_PROPERTYGET);
    EXPECT_EQ(tag.vt, VT_I4);
    EXPECT_EQ(tag.lVal, 42);
}

// ---- Scripts and events

TEST_F(PageTest, ScriptsAreListedBoundAndResetAsThePageHasThem)
{
    SLayerStage stage;
    CScriptList list;
    stage.page.GetScriptList(list);
    const std::pair<UINT, VARTYPE> expected[] = {
        {27262, VT_VOID}, {27263, VT_VOID}, {27257, VT_VOID}, {27286, VT_EMPTY},
        {27432, VT_VOID}, {27434, VT_VOID}, {27436, VT_VOID}, {27438, VT_VOID},
        {27466, VT_VOID}, {27468, VT_VOID}, {27470, VT_VOID},
    };
    // Index 3 is the declarations script, the only one whose result type is VT_EMPTY; all the
    // others are VT_VOID.
    ASSERT_EQ(list.size(), std::size(expected));
    for (size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(list[i].captionId, expected[i].first) << i;
        EXPECT_EQ(list[i].resultType, expected[i].second) << i;
    }
    EXPECT_EQ(list[3].script, &stage.page.m_declarations);

    stage.page.m_declarations.SetScriptText("Dim total");
    stage.page.m_click.SetScriptText("Beep");
    stage.page.BindScripts();
    // Binding names each procedure after the page's name and the event: Page_Click.
    EXPECT_EQ(stage.page.m_click.m_procedureName, "Page_Click");
    EXPECT_EQ(stage.page.m_click.m_owner, &stage.page);
    EXPECT_EQ(stage.page.m_declarations.m_owner, nullptr) << "the declarations are not bound";
    // Registering the name with TRUE undoes the binding, so the Click script loses its owner.
    stage.page.RegisterName(TRUE);
    EXPECT_EQ(stage.page.m_click.m_owner, nullptr);
}

TEST_F(PageTest, EventsRunTheirScriptsWithTheViewsArguments)
{
    SLayerStage stage;
    // Empty scripts run nothing and log nothing, so the event handlers return FALSE.
    EXPECT_FALSE(stage.page.OnClick()) << "an empty Click script runs nothing";
    EXPECT_FALSE(stage.page.OnDrop(nullptr, 1, 2, 1));
    stage.page.OnMouseDown(1, 4, 10, 20);
    EXPECT_TRUE(stage.log.Lines().empty());

    for (CBasicRun* script : {&stage.page.m_click, &stage.page.m_mouseDown, &stage.page.m_dragOver,
                              &stage.page.m_drop, &stage.page.m_dragEnter})
        script->SetScriptText("x = 1");
    stage.page.BindScripts();
    EXPECT_TRUE(stage.page.OnClick());
    stage.page.OnMouseDown(1, 4, 10, 20);
    stage.page.OnDragEnter(5, 6, 2);
    // The view's arguments are rearranged: OnMouseDown(1, 4, 10, 20) logs x 10, y 20, then 1 and
    // 4, and OnDragEnter(5, 6, 2) logs 5 6 2 with 0 last.
    EXPECT_EQ(stage.log.Matching("Make"),
              (std::vector<std::string>{"MakeMouseEventArgs 10 20 1 4", "MakeMouseEventArgs 5 6 2 0"}));
    // The click is invoked with 0 arguments and both mouse events with 4.
    EXPECT_EQ(stage.log.Matching("VbsInvoke"),
              (std::vector<std::string>{"VbsInvoke Page_Click 0", "VbsInvoke Page_MouseDown 4",
                                        "VbsInvoke Page_DragEnter 4"}));
    // Without data nothing can drop; with Ctrl held the effect is a copy.
    EXPECT_FALSE(stage.page.OnDragOver(nullptr, 0, 1, 1));
    // A non-null data pointer, since with null OnDragOver returns FALSE.
    auto* data = reinterpret_cast<COleDataObject*>(&stage);
    // A key state of 8 with coordinates 1, 1 logs "1 1 1" as the extended event arguments.
    EXPECT_TRUE(stage.page.OnDragOver(data, 8, 1, 1));
    EXPECT_EQ(stage.log.Matching("MakeMouseEventArgsEx").back(), "MakeMouseEventArgsEx 1 1 1");
    EXPECT_TRUE(stage.page.OnDrop(data, 3, 4, 2));
}

} // namespace
