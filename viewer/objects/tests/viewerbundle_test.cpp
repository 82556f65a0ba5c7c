// The viewer's language bundles: every text the objects ask for in both languages, captions that
// name procedures, and the hot-spot pictures as the objects' hot spots get them.
#include "objecttest.h"

#include "objects/valuebinding.h"
#include "objects/viewerbundle.h"

#include "model/scripttext.h"

#include "language.h"
#include "resstring.h"

#include "gdi/dc.h"

namespace {

// What the objects ask of the bundle: type names, default texts, formula captions.
constexpr UINT kTypeNames[] = {60448, 60449, 60450, 60451, 60452, 60453, 60454, 60456, 60457,
                               60458, 60459, 60460, 60461, 60462, 60464, 60465, 60466, 60467,
                               60468, 60469, 60471, 60472, 60473, 60478, 60480, 60481};
constexpr UINT kCaptions[] = {27187, 27188, 27189, 27220, 27222, 27224, 27226, 27228, 27230, 27241, 27242};

SLanguageBundle Parse(LPCSTR abbreviation)
{
    SLanguageBundle bundle;
    CString error;
    EXPECT_TRUE(ParseLanguageBundle(GetViewerBundleText(abbreviation), bundle, error)) << error.GetString();
    return bundle;
}

// Leaves the module's strings and bitmaps as the other tests expect them.
struct ViewerBundle : ::testing::Test
{
    ~ViewerBundle() override
    {
        SetResourceStringTable(nullptr);
        SetModuleBitmapLoader(nullptr);
    }
};

TEST_F(ViewerBundle, BothLanguagesHoldEveryTextOfTheObjects)
{
    const SLanguageBundle english = Parse("ENU");
    const SLanguageBundle french = Parse("fra");
    ASSERT_TRUE(english.strings && french.strings);
    EXPECT_EQ(english.language, 0x0409);
    EXPECT_EQ(french.language, 0x040C);
    // The same ids in both: nothing falls back to another language.
    EXPECT_EQ(english.strings->GetCount(), french.strings->GetCount());
    for (const SLanguageBundle* bundle : {&english, &french}) {
        for (UINT id : kTypeNames) {
            const CString* text = bundle->strings->Find(id);
            ASSERT_NE(text, nullptr) << id;
            // A name, then a description on its own line.
            const int feed = text->Find('\n');
            EXPECT_GT(feed, 0) << id;
            EXPECT_LT(feed, text->GetLength() - 1) << id;
        }
        for (UINT id : {26624u, 26634u})
            EXPECT_NE(bundle->strings->Find(id), nullptr) << id;
        // Captions become parts of generated procedure names.
        for (UINT id : kCaptions) {
            const CString* text = bundle->strings->Find(id);
            ASSERT_NE(text, nullptr) << id;
            EXPECT_TRUE(IsValidScriptName(*text)) << id << " " << text->GetString();
        }
    }
    EXPECT_EQ(GetViewerBundleText("DEU"), nullptr);
    EXPECT_EQ(GetViewerBundleText(nullptr), nullptr);
}

TEST_F(ViewerBundle, TextsThatAreNoBundleAreRefused)
{
    for (LPCSTR text : {static_cast<LPCSTR>(nullptr), "", "<strings/>", "<resources><strings>"}) {
        SLanguageBundle bundle;
        CString error;
        EXPECT_FALSE(ParseLanguageBundle(text, bundle, error)) << (text ? text : "null");
        EXPECT_FALSE(error.IsEmpty());
    }
    // A bad id is skipped, the others kept.
    SLanguageBundle bundle;
    CString error;
    ASSERT_TRUE(ParseLanguageBundle("\xEF\xBB\xBF<resources><strings><string id=\"70000\">x</string><string "
                                    "id=\"5\">y</string></strings></resources>",
                                    bundle, error));
    EXPECT_EQ(bundle.strings->GetCount(), 1u);
    EXPECT_EQ(*bundle.strings->Find(5), "y");
    EXPECT_TRUE(bundle.path.IsEmpty());
}

TEST_F(ViewerBundle, InstallingGivesTheObjectsTheirTextsAndPictures)
{
    InstallViewerResources("FRA");
    EXPECT_EQ(MakeResourceString(26634), "Texte");
    CHyperOb object;
    EXPECT_EQ(object.GetResourceText(60466), "Case à cocher");
    InstallViewerResources("XYZ"); // a language the viewer lacks: English
    EXPECT_EQ(MakeResourceString(26634), "Text");

    for (UINT id : {ID_HOTSPOT_HELP, ID_HOTSPOT_ZOOM}) {
        CBitmap bitmap;
        ASSERT_TRUE(bitmap.Attach(LoadModuleBitmap(id))) << id;
        BITMAP info{};
        ASSERT_TRUE(bitmap.GetBitmap(&info));
        EXPECT_EQ(info.bmWidth, 16);
        EXPECT_EQ(info.bmHeight, 16);
        // A raised button: a light top-left corner, a dark bottom-right one, the face between.
        CDC dc;
        ASSERT_TRUE(dc.CreateCompatibleDC(nullptr));
        HGDIOBJ old = dc.SelectObject(static_cast<HGDIOBJ>(HBITMAP(bitmap)));
        EXPECT_EQ(dc.GetPixel(0, 0), RGB(255, 255, 255)) << id;
        EXPECT_EQ(dc.GetPixel(15, 15), RGB(0, 0, 0)) << id;
        EXPECT_EQ(dc.GetPixel(1, 8), RGB(0xC0, 0xC0, 0xC0)) << id;
        dc.SelectObject(old);
    }
    EXPECT_EQ(LoadModuleBitmap(27915), nullptr);

    // A help hot spot takes the picture's size.
    CHyperOb object2;
    object2.SetRect(CRect(0, 0, 100, 40));
    AddHelpHotSpot(object2);
    object2.GetHotSpots().RepositionAll();
    EXPECT_EQ(object2.GetHotSpots().GetHotSpot(0)->GetRect(), CRect(84, 12, 100, 28));
}

// The graph normalises its zoomed limits through the runtime's equations; until they exist the
// text comes back without the blanks around it.
TEST(RuntimeEquations, TextComesBackTrimmed)
{
    CObjectStage stage; // the stand-in runtime installed
    struct Case
    {
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {"0.5      ", "0.5"}, {" \t12\r\n", "12"}, {"", ""}, {"   ", ""}, {"-1e300", "-1e300"}};
    for (const Case& c : cases)
        EXPECT_EQ(GetHyperRuntime().MakeEquationText(c.text), c.expected) << '"' << c.text << '"';
    EXPECT_EQ(GetHyperRuntime().MakeEquationText(nullptr), "");
}

} // namespace
