// Window resources of language bundles: what a bundle gives, and what a bundle that users edit
// gets refused for without losing the rest.
#include "bundleresources.h"

#include "ui/commctrl.h"

#include <gtest/gtest.h>

namespace {

// One bundle with a resource of every kind: a dialog with two controls, a menu with nested popups
// and a separator, an accelerator table, and a cursor, bitmap and icon given as Base64 PNG text.
const char kBundle[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<resources language="0x040C">
  <strings><string id="1">un</string></strings>
  <dialogs>
    <dialog id="300" x="5" y="6" cx="120" cy="80" caption="Réglages" font="MS Sans Serif" size="8"
            style="DS_MODALFRAME|WS_POPUP|WS_CAPTION" exstyle="WS_EX_CONTEXTHELP">
      <control class="Static" id="-1" text="&amp;Nom :" x="7" y="9" cx="30" cy="8" style="WS_VISIBLE|SS_LEFT"/>
      <control class="Edit" id="1001" text="" x="40" y="7" cx="70" cy="12" style="WS_VISIBLE|WS_BORDER|0x80" exstyle="WS_EX_CLIENTEDGE"/>
    </dialog>
  </dialogs>
  <menus>
    <menu id="200">
      <popup text="&amp;Fichier">
        <item id="57601" text="&amp;Ouvrir\tCtrl+O"/>
        <separator/>
        <popup text="Récents"><item id="57616" text="1" flags="MF_GRAYED|MF_CHECKED"/></popup>
      </popup>
      <item id="57664" text="À &amp;propos"/>
    </menu>
  </menus>
  <accelerators>
    <table id="200">
      <accel key="o" command="57601" flags="FVIRTKEY|FCONTROL"/>
      <accel key="VK_F5" command="32771" flags="FVIRTKEY"/>
      <accel key="a" command="4"/>
    </table>
  </accelerators>
  <cursors>
    <cursor id="102" hotx="1" hoty="9">iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAYAAABytg0kAAAAEUlEQVR4nGP4z8DwH4QZYAwAR8oH+WdZbrcAAAAASUVORK5CYII=</cursor>
  </cursors>
  <bitmaps>
    <bitmap id="27932">iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAYAAABytg0kAAAAEUlEQVR4nGP4z8DwH4QZYAwAR8oH+WdZbrcAAAAASUVORK5CYII=</bitmap>
  </bitmaps>
  <icons>
    <icon id="203">iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAYAAABytg0kAAAAEUlEQVR4nGP4z8DwH4QZYAwAR8oH+WdZbrcAAAAASUVORK5CYII=</icon>
  </icons>
</resources>)";

TEST(BundleResources, ReadsDialogsMenusAcceleratorsAndCursors)
{
    SBundleResources resources;
    // Parsing the whole bundle succeeds and, with every resource well formed, records no problems.
    ASSERT_TRUE(ParseBundleResources(kBundle, resources));
    EXPECT_TRUE(resources.problems.empty()) << resources.problems.front();
    ASSERT_EQ(resources.dialogs.count(300), 1u);
    const SDialogTemplate& dialog = resources.dialogs.at(300);
    EXPECT_EQ(dialog.caption, "Réglages");
    // The expected style adds DS_SETFONT to the three styles named; the bundle gives a font and
    // size for this dialog.
    EXPECT_EQ(dialog.style, DWORD(DS_MODALFRAME | WS_POPUP | WS_CAPTION | DS_SETFONT));
    EXPECT_EQ(dialog.exStyle, DWORD(WS_EX_CONTEXTHELP));
    EXPECT_EQ(dialog.fontName, "MS Sans Serif");
    EXPECT_EQ(dialog.x, 5);
    EXPECT_EQ(dialog.cy, 80);
    ASSERT_EQ(dialog.items.size(), 2u);
    EXPECT_EQ(dialog.items[0].id, -1);
    // XML entities are decoded, so &amp; in the attribute arrives as a plain & mnemonic marker.
    EXPECT_EQ(dialog.items[0].text, "&Nom :");
    EXPECT_EQ(dialog.items[1].className, "Edit");
    // A number in a style text is joined with the names: the 0x80 written is expected to come out
    // as ES_AUTOHSCROLL.
    EXPECT_EQ(dialog.items[1].style, DWORD(WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL));
    EXPECT_EQ(dialog.items[1].exStyle, DWORD(WS_EX_CLIENTEDGE));
    EXPECT_EQ(dialog.items[1].cx, 70);

    const SMenuTemplate& menu = resources.menus.at(200);
    ASSERT_EQ(menu.items.size(), 2u);
    ASSERT_TRUE(menu.items[0].isPopup);
    // The first popup holds the open item, the separator and the nested popup, in the order
    // written.
    ASSERT_EQ(menu.items[0].popup.size(), 3u);
    EXPECT_EQ(menu.items[0].popup[0].text, "&Ouvrir\tCtrl+O");
    // A separator element becomes an item whose flags are exactly MF_SEPARATOR.
    EXPECT_EQ(menu.items[0].popup[1].flags, UINT(MF_SEPARATOR));
    EXPECT_EQ(menu.items[0].popup[2].popup[0].flags, UINT(MF_GRAYED | MF_CHECKED));
    EXPECT_EQ(menu.items[1].id, 57664u);

    const std::vector<ACCEL>& table = resources.accelerators.at(200);
    ASSERT_EQ(table.size(), 3u);
    // Named accelerator flags joined with | are combined into one fVirt byte.
    EXPECT_EQ(table[0].fVirt, BYTE(FVIRTKEY | FCONTROL));
    EXPECT_EQ(table[0].key, 'O'); // a virtual key is the upper-case letter
    EXPECT_EQ(table[1].key, VK_F5);
    EXPECT_EQ(table[2].key, 'a'); // a character stays as written
    EXPECT_EQ(table[2].cmd, 4);

    // The bundle gives hoty 9 for a 2 by 2 picture, and the expected hot spot row is 1, the
    // picture's last row.
    const SCursorResource& cursor = resources.cursors.at(102);
    EXPECT_EQ(cursor.image.size(), QSize(2, 2));
    EXPECT_EQ(cursor.hotSpot.x, 1);
    EXPECT_EQ(cursor.hotSpot.y, 1); // held inside the picture
    EXPECT_EQ(resources.bitmaps.at(27932).size(), QSize(2, 2));
    ASSERT_EQ(resources.icons.count(203), 1u);
    EXPECT_EQ(resources.icons.at(203).size(), QSize(2, 2));
    EXPECT_TRUE(resources.icons.at(203).hasAlphaChannel()) << "an icon keeps its transparency";
}

// Each refused resource names its fault; the good ones beside it stay.
TEST(BundleResources, RefusesWhatDoesNotFitAndKeepsTheRest)
{
    // Each case is one bundle section holding a single bad resource, and a fragment of the one
    // problem it must produce.
    struct SCase
    {
        const char* section;
        const char* problem; // a part of the message
    };
    // Ids over 65535 and a button without an id are bad ids; out-of-range sizes and coordinates,
    // unknown names, bad Base64, pictures that are not PNG, an oversized icon and a repeated
    // toolbar id each have their own message.
    const SCase cases[] = {
        {R"(<dialogs><dialog id="1" cx="10" cy="10" style="WS_BOGUS"/></dialogs>)", "bad style"},
        {R"(<dialogs><dialog id="70000" cx="10" cy="10"/></dialogs>)", "bad id"},
        {R"(<dialogs><dialog id="1" cx="-3" cy="10"/></dialogs>)", "bad cx"},
        {R"(<dialogs><dialog id="1" cx="10" cy="10"><control id="5" x="0" y="0" cx="1" cy="1"/></dialog></dialogs>)",
         "no class"},
        {R"(<dialogs><dialog id="1" cx="10" cy="10"><control class="Edit" id="5" x="0" y="99999" cx="1" cy="1"/></dialog></dialogs>)",
         "bad y"},
        {R"(<menus><menu id="1"><item id="2" text="x" flags="MF_STRANGE"/></menu></menus>)", "bad flags"},
        {R"(<menus><menu id="1"><frobnicate/></menu></menus>)", "unknown element"},
        {R"(<accelerators><table id="1"><accel key="VK_NOPE" command="2"/></table></accelerators>)",
         "bad key"},
        {R"(<cursors><cursor id="1">***</cursor></cursors>)", "Base64"},
        {R"(<cursors><cursor id="1">R0lGODlhAQABAAAAACw=</cursor></cursors>)", "PNG"},
        {R"(<bitmaps><bitmap id="1">R0lGODlhAQABAAAAACw=</bitmap></bitmaps>)", "PNG"},
        {R"(<bitmaps><bitmap id="65536">iVBORw0KGgo=</bitmap></bitmaps>)", "bad id"},
        {R"(<icons><icon id="1">R0lGODlhAQABAAAAACw=</icon></icons>)", "PNG"},
        {R"(<icons><icon id="1">***</icon></icons>)", "Base64"},
        // 65 pixels wide: a picture, not an icon.
        {R"(<icons><icon id="1">iVBORw0KGgoAAAANSUhEUgAAAEEAAAABCAYAAACBr8MpAAAAD0lEQVR42mNgYGD4P9IxAKMkQMASEqbiAAAAAElFTkSuQmCC</icon></icons>)",
         "larger than 64"},
        {R"(<toolbars><toolbar id="1" width="0"><button id="2"/></toolbar></toolbars>)", "bad width"},
        {R"(<toolbars><toolbar id="1" height="257"><button id="2"/></toolbar></toolbars>)", "bad height"},
        {R"(<toolbars><toolbar id="1"><button id="65536"/></toolbar></toolbars>)", "bad id"},
        {R"(<toolbars><toolbar id="1"><button/></toolbar></toolbars>)", "bad id"},
        {R"(<toolbars><toolbar id="1"/><toolbar id="1"/></toolbars>)", "given twice"},
    };
    for (const SCase& c : cases) {
        // Every case gets the same good dialog 9 after its section, so the check shows that only
        // the bad resource is dropped and that parsing carries on past it.
        std::string bundle = std::string("<resources>") + c.section +
                             R"(<dialogs><dialog id="9" cx="1" cy="1"/></dialogs></resources>)";
        SBundleResources resources;
        // A refused resource does not fail the parse: the call still returns true, with exactly
        // one problem recorded.
        ASSERT_TRUE(ParseBundleResources(bundle.c_str(), resources)) << c.section;
        ASSERT_EQ(resources.problems.size(), 1u) << c.section;
        EXPECT_NE(resources.problems[0].find(c.problem), std::string::npos) << resources.problems[0];
        EXPECT_EQ(resources.dialogs.count(9), 1u) << c.section;
    }
    SBundleResources none;
    // A root that is not resources, or a document that never closes, fails the whole parse.
    EXPECT_FALSE(ParseBundleResources("<notabundle/>", none));
    EXPECT_FALSE(ParseBundleResources("<resources>", none));
}

// A tool bar: its pictures' size (16 by 15 unless given) and its buttons in order, 0 a
// separator; more than 64 buttons are refused, not cut.
TEST(BundleResources, ToolBarsKeepTheirButtonsInOrder)
{
    // Toolbar 290 takes the default picture size, 291 gives its own, and 292 has no buttons at
    // all; none of these is a problem.
    SBundleResources resources;
    ASSERT_TRUE(ParseBundleResources(R"(<resources><toolbars>
        <toolbar id="290"><button id="206"/><button id="0"/><button id="339"/></toolbar>
        <toolbar id="291" width="24" height="22"><button id="5"/></toolbar>
        <toolbar id="292"/>
      </toolbars></resources>)",
                                     resources));
    EXPECT_TRUE(resources.problems.empty());
    ASSERT_EQ(resources.toolbars.count(290), 1u);
    // Button id 0 stays in place as the separator between 206 and 339.
    EXPECT_EQ(resources.toolbars.at(290).buttons, (std::vector<UINT>{206, 0, 339}));
    EXPECT_EQ(resources.toolbars.at(290).width, 16);
    EXPECT_EQ(resources.toolbars.at(290).height, 15);
    EXPECT_EQ(resources.toolbars.at(291).width, 24);
    EXPECT_EQ(resources.toolbars.at(291).height, 22);
    EXPECT_TRUE(resources.toolbars.at(292).buttons.empty());

    // 64 buttons are kept; 65 drop the whole toolbar with one problem rather than keeping the
    // first 64.
    for (int count : {64, 65}) {
        std::string bundle = R"(<resources><toolbars><toolbar id="7">)";
        for (int i = 0; i < count; ++i)
            bundle += R"(<button id="1"/>)";
        bundle += "</toolbar></toolbars></resources>";
        SBundleResources many;
        ASSERT_TRUE(ParseBundleResources(bundle.c_str(), many));
        EXPECT_EQ(many.toolbars.count(7), count <= kMaxToolBarButtons ? 1u : 0u) << count;
        EXPECT_EQ(many.problems.size(), count <= kMaxToolBarButtons ? 0u : 1u) << count;
    }
}

TEST(BundleResources, LimitsOfSizeAndNesting)
{
    std::string controls;
    // The loop runs kMaxDialogControls + 1 times, one control over the limit.
    for (int i = 0; i <= kMaxDialogControls; ++i)
        controls += R"(<control class="Static" id="-1" x="0" y="0" cx="1" cy="1"/>)";
    std::string popups, closing;
    // Likewise kMaxMenuDepth + 1 nested popups, one level too deep.
    for (int i = 0; i <= kMaxMenuDepth; ++i) {
        popups += R"(<popup text="p">)";
        closing += "</popup>";
    }
    std::string bundle = "<resources><dialogs><dialog id=\"1\" cx=\"1\" cy=\"1\">" + controls +
                         "</dialog></dialogs><menus><menu id=\"2\">" + popups + closing +
                         "</menu></menus></resources>";
    SBundleResources resources;
    // Both oversized resources are refused, each with its own problem, yet the bundle still
    // parses.
    ASSERT_TRUE(ParseBundleResources(bundle.c_str(), resources));
    EXPECT_TRUE(resources.dialogs.empty());
    EXPECT_TRUE(resources.menus.empty());
    ASSERT_EQ(resources.problems.size(), 2u);
}

TEST(BundleResources, StyleTexts)
{
    struct SCase
    {
        const char* text;
        bool ok;
        DWORD style;
    };
    // Names must match the constants exactly, spaces around parts are ignored, numbers may be hex
    // or decimal and an empty text gives 0; a negative number or one wider than 32 bits fails.
    const SCase cases[] = {
        {"WS_CHILD|WS_VISIBLE", true, WS_CHILD | WS_VISIBLE},
        {" BS_AUTOCHECKBOX | WS_TABSTOP ", true, BS_AUTOCHECKBOX | WS_TABSTOP},
        {"0x10000000|12", true, WS_VISIBLE | 12},
        {"", true, 0},
        {"WS_CHILD|ws_visible", false, 0}, // names are written as the constants are
        {"WS_CHILD|-1", false, 0},
        {"0x1FFFFFFFF", false, 0},
    };
    for (const SCase& c : cases) {
        DWORD style = 0;
        // On failure only the return value is checked; the style is compared just for texts that
        // parse.
        EXPECT_EQ(ParseStyleText(c.text, style), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(style, c.style) << c.text;
        }
    }
}

} // namespace
