// Groups: a copy of the group record, and the group's properties acting on all its members
// through automation, as a form script calls them.
#include "tiestest.h"

#include <memory>

namespace {

// A member with a text, as text objects have.
class CTextMember : public CAnchoredOb
{
public:
    // The group's Text property reads and writes members through these overrides, which simply
    // keep the string in m_text.
    BOOL GetText(CString& text) override
    {
        text = m_text;
        return TRUE;
    }
    void SetText(LPCTSTR text) override { m_text = text; }
    CString m_text;
};

TEST(GroupRecord, CopyTakesTheAnchorsOnlyWhenBothOfferThem)
{
    // The source holds one anchor, and its third switch is set to 0, which GetThirdSwitch must
    // return in the copy.
    CGroupInfo source;
    source.m_groupId = 4;
    source.m_code = "Boiler";
    auto* anchor = new CAnchorOb;
    anchor->m_id = 2;
    source.m_anchors.m_list.Add(anchor);
    source.m_switches[2] = 0;
    CGroupInfo copy;
    copy.CopyFrom(source);
    EXPECT_EQ(Hex(StoreRecord(copy)), Hex(StoreRecord(source)));
    EXPECT_EQ(copy.GetThirdSwitch(), 0);
    CGroupInfo closed;
    // Anchors are copied only when both sides offer them, so this copy gets none, but the flag
    // itself comes from the source and is then TRUE.
    closed.m_groupAnchors = FALSE;
    closed.CopyFrom(source);
    EXPECT_EQ(closed.m_anchors.m_list.GetSize(), 0);
    EXPECT_TRUE(closed.m_groupAnchors) << "the flag itself is copied";
}

// Three members of group 7 (the first holds the record) among other objects of the view.
struct SGroupStage : CObjectStage
{
    // All three members carry group index 7, and only member 0 holds the record. The stranger is
    // placed between A and B so that walking the view must skip it. Clearing the log leaves only
    // each test's own calls.
    SGroupStage()
    {
        for (int i = 0; i < 3; ++i)
            members[i].m_groupIndex = 7;
        members[0].SetGroupInfo(new CGroupInfo);
        group = members[0].GetGroupInfo();
        group->m_groupId = 7;
        group->m_rect = CRect(0, 0, 300, 100);
        Place(*this, members[0], "A", CRect(0, 0, 100, 100));
        Place(*this, stranger, "X", CRect(0, 200, 50, 250));
        Place(*this, members[1], "B", CRect(100, 0, 200, 100));
        Place(*this, members[2], "C", CRect(200, 0, 300, 100));
        log.Clear();
    }
    IDispatch* Group() { return group->GetIDispatch(FALSE); }
    // The arguments and the exception info are freed after the call. A failed HRESULT comes back
    // as a VT_ERROR variant holding that code, so callers can test .vt alone.
    VARIANT Call(const char* name, WORD flags, std::vector<VARIANT> args = {})
    {
        VARIANT result;
        VariantInit(&result);
        EXCEPINFO info{};
        const HRESULT hr = InvokeByName(Group(), name, flags, args, &result, &info);
        for (VARIANT& arg : args)
            VariantClear(&arg);
        ClearExcepInfo(&info);
        if (FAILED(hr)) {
            VariantClear(&result);
            result.vt = VT_ERROR;
            result.scode = hr;
        }
        return result;
    }
    LONG GetLong(const char* name)
    {
        // Asking for a property get or a method call lets one helper read both properties and
        // methods such as GetNumSubObjects.
        VARIANT v = Call(name, DISPATCH_PROPERTYGET | DISPATCH_METHOD);
        EXPECT_EQ(v.vt, VT_I4) << name;
        return v.lVal;
    }
    std::string GetText(const char* name)
    {
        VARIANT v = Call(name, DISPATCH_PROPERTYGET);
        EXPECT_EQ(v.vt, VT_BSTR) << name;
        std::string text = v.vt == VT_BSTR ? Utf8FromBstr(v.bstrVal) : std::string();
        VariantClear(&v);
        return text;
    }
    void Put(const char* name, VARIANT value)
    {
        EXPECT_NE(Call(name, DISPATCH_PROPERTYPUT, {value}).vt, VT_ERROR);
    }

    CTextMember members[3];
    CTextMember stranger;
    CGroupInfo* group;
};

TEST(GroupMembers, AValueIsTheMembersOnlyWhenTheyAgree)
{
    struct Case
    {
        const char* name;
        COLORREF colours[3];
        LONG answer;
    };
    const Case cases[] = {
        {"all alike", {5, 5, 5}, 5},
        {"one differs", {5, 5, 7}, -1},
        // A member without a colour of its own answers the page's.
        {"default colours are the page's", {COLORREF(-1), COLORREF(-1), COLORREF(-1)}, LONG(RGB(9, 9, 9))},
    };
    // A value is answered only when all three members agree, otherwise it is -1. Pen width takes
    // the raw COLORREF, so the default case sets all three to -1 and reads -1.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SGroupStage stage;
        stage.page.m_color = RGB(9, 9, 9);
        for (int i = 0; i < 3; ++i) {
            stage.members[i].m_backColor = c.colours[i];
            stage.members[i].m_foreColor = c.colours[i] == COLORREF(-1) ? RGB(9, 9, 9) : c.colours[i];
            stage.members[i].m_penWidth = LONG(c.colours[i]);
        }
        EXPECT_EQ(stage.GetLong("BackColor"), c.answer);
        EXPECT_EQ(stage.GetLong("ForeColor"), c.answer);
        EXPECT_EQ(stage.GetLong("PenWidth"), c.colours[2] == COLORREF(-1) ? -1 : c.answer);
    }
    // A group whose id no object carries has no members.
    SGroupStage stage;
    // With no object carrying id 99, the numbers read -1, the texts read empty and the member
    // count is 0.
    stage.group->m_groupId = 99;
    for (const char* name :
         {"BackColor", "ForeColor", "PenWidth", "PenStyle", "Enable", "Visible", "LayerID"})
        EXPECT_EQ(stage.GetLong(name), -1) << name;
    EXPECT_EQ(stage.GetText("Text"), "");
    EXPECT_EQ(stage.GetText("Font"), "");
    EXPECT_EQ(stage.GetLong("GetNumSubObjects"), 0);
}

TEST(GroupMembers, SettingAPropertySetsItOnEveryMemberAndRepaintsThem)
{
    struct Case
    {
        const char* property;
        VARIANT value;
        std::function<bool(CTextMember&)> took;
    };
    const Case cases[] = {
        {"BackColor", Long(RGB(1, 2, 3)), [](CTextMember& m) { return m.m_backColor == RGB(1, 2, 3); }},
        {"ForeColor", Long(RGB(4, 5, 6)), [](CTextMember& m) { return m.m_foreColor == RGB(4, 5, 6); }},
        {"PenWidth", Long(3), [](CTextMember& m) { return m.m_penWidth == 3; }},
        {"PenStyle", Long(2), [](CTextMember& m) { return m.m_penStyle == 2; }},
        {"Text", Text("Open"), [](CTextMember& m) { return m.m_text == "Open"; }},
        {"LayerID", Long(4), [](CTextMember& m) { return m.m_layerId == 4; }},
        {"Font", Text("-16,0,0,0,400,0,0,0,0,3,2,1,34,Arial"),
         [](CTextMember& m) { return m.m_font.m_logFont.lfHeight == -16; }},
        {"Enable", Long(0), [](CTextMember& m) { return m.m_enable.m_text == "0"; }},
    };
    // Each put must reach all three members but not the stranger, and each of them must log at
    // least one invalidation.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.property);
        SGroupStage stage;
        stage.Put(c.property, c.value);
        for (CTextMember& member : stage.members)
            EXPECT_TRUE(c.took(member)) << member.m_name;
        EXPECT_FALSE(c.took(stage.stranger));
        EXPECT_GE(stage.log.Matching("OnObjectInvalidated").size(), 3u);
    }
}

TEST(GroupMembers, ReadingTextFontAndStateAndWalkingTheMembers)
{
    SGroupStage stage;
    stage.members[0].m_text = "first";
    stage.members[2].m_text = "last";
    // Member 1's empty text is written too, and member 2 writes last, so "last" is the result. The
    // font read back likewise matches member 2's.
    EXPECT_EQ(stage.GetText("Text"), "last") << "each member writes its text in turn";
    stage.members[2].m_font.Parse("-20,0,0,0,700,0,0,0,0,3,2,1,34,Tahoma");
    EXPECT_EQ(stage.GetText("Font"), "-20,0,0,0,700,0,0,0,0,3,2,1,34,Tahoma");
    stage.members[1].m_layerId = 9;
    // LayerID reads member 0's value, 0, even though member 1 has 9.
    EXPECT_EQ(stage.GetLong("LayerID"), 0) << "the first member's";
    EXPECT_EQ(stage.GetLong("GroupID"), 7);
    EXPECT_EQ(stage.GetLong("Enable"), 1);
    stage.members[0].m_visible.SetText(BASICRUN_CONSTANT, "0");
    EXPECT_EQ(stage.GetLong("Visible"), 0);
    EXPECT_EQ(stage.GetLong("Enable"), 0) << "a hidden member is not enabled";

    EXPECT_EQ(stage.GetLong("GetNumSubObjects"), 3);
    // Indices outside 0 to 2 return a VT_DISPATCH holding null, not an error.
    for (LONG index : {-1L, 3L}) {
        VARIANT none = stage.Call("GetSubObject", DISPATCH_METHOD, {Long(index)});
        EXPECT_EQ(none.vt, VT_DISPATCH);
        EXPECT_EQ(none.pdispVal, nullptr) << "index " << index;
    }
    VARIANT second = stage.Call("GetSubObject", DISPATCH_METHOD, {Long(1)});
    ASSERT_EQ(second.vt, VT_DISPATCH);
    EXPECT_EQ(CCmdTarget::FromIDispatch(second.pdispVal), &stage.members[1]);
    VariantClear(&second);

    // Code and Symbol are fields of the group record itself, not of its members.
    stage.Put("Code", Text("Furnace"));
    stage.Put("Symbol", Long(12));
    EXPECT_EQ(stage.group->m_code, "Furnace");
    EXPECT_EQ(stage.GetLong("Symbol"), 12);
}

TEST(GroupMembers, HidingTheGroupHidesEveryMemberAsItsOwnVisibleWould)
{
    SGroupStage stage;
    // Each member becomes hidden and its name leaves the view's name map; the stranger keeps its
    // visibility.
    stage.Put("Visible", Long(0));
    for (CTextMember& member : stage.members) {
        EXPECT_FALSE(member.IsVisible());
        void* entry = nullptr;
        EXPECT_FALSE(stage.view.GetNameMap().Lookup(member.m_name, entry)) << "unregistered";
    }
    EXPECT_TRUE(stage.stranger.IsVisible());
    // A font text that is not a font changes no member and says so.
    const LONG height = stage.members[0].m_font.m_logFont.lfHeight;
    EXPECT_EQ(stage.Call("Font", DISPATCH_PROPERTYPUT, {Text("not a font")}).vt, VT_ERROR);
    EXPECT_EQ(stage.members[0].m_font.m_logFont.lfHeight, height);
}

// The group moves as one; a line tied to the group's anchor through a member follows it.
TEST(GroupMembers, MovingTheGroupMovesItsMembersAndTheLinesTiedToIt)
{
    // The group's rectangle (0, 0, 300, 100) puts the anchor at (300, 0), which is where the line
    // starts, so Snap ties the start through member A.
    SGroupStage stage;
    auto* anchor = new CAnchorOb;
    anchor->m_id = 0;
    anchor->m_code = 1; // the group's top right corner
    stage.group->m_anchors.m_list.Add(anchor);
    CTestLine line;
    Place(stage, line, "Pipe", CRect(300, -50, 400, 0));
    line.m_ties.m_orientation = 2; // from (300, 0) up to (400, -50)
    ASSERT_TRUE(line.m_ties.Snap(TRUE));
    EXPECT_EQ(line.m_ties.m_ties[0].m_object, "A") << "tied through the member holding the record";
    EXPECT_EQ(anchor->m_startTies, 1);

    // Moving by (10, -5) shifts every member and the group rectangle. The tied start follows to
    // (310, -5), and the untied end stays at (400, -50).
    EXPECT_NE(stage.Call("Move", DISPATCH_METHOD, {Long(10), Long(-5)}).vt, VT_ERROR);
    const CRect moved[] = {CRect(10, -5, 110, 95), CRect(110, -5, 210, 95), CRect(210, -5, 310, 95)};
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(CRect(stage.members[i].GetTransform()->m_rect), moved[i]);
    EXPECT_EQ(CRect(stage.stranger.GetTransform()->m_rect), CRect(0, 200, 50, 250));
    EXPECT_EQ(stage.group->m_rect, CRect(10, -5, 310, 95));
    EXPECT_EQ(line.Start(), CPoint(310, -5));
    EXPECT_EQ(line.End(), CPoint(400, -50));
}

} // namespace
