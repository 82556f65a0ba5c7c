// qxrender --page: form bodies composed field by field, painted on the form stage (page colour,
// objects from the last to the first, window-backed objects as their imitations), the size,
// zoom and printing options, and forms that cannot be read: status 2 and no picture. The stage
// itself reads every cut and hostile form to a clear error.
#include "pagerunner.h"
#include "recordbuilder.h"
#include "render.h"

#include "model/object/hyperob.h"
#include "model/standin/stage.h"

#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Page colour 0x00336699 as the picture shows it.

// Two window-backed objects whose imitations (white, framed in black) overlap: the first
// covers the second's left edge where they meet, well above the imitations' centred texts.
Bytes TwoImitations()
{
    // The first rectangle spans x 10 to 110 and y 10 to 60, and the second spans x 60 to 160 and y
    // 12 to 90. So x 60 is the second's left frame line, and it runs through the first between y
    // 12 and 60.
    return FormBodyOf(kPageColour, 200, 120,
                      {{"CHyperCtrl", HyperCtrlRecordOf("First", {10, 10, 110, 60})},
                       {"CHyperCtrl", HyperCtrlRecordOf("Second", {60, 12, 160, 90})}});
}

// Each test gets its own temporary directory, so forms and pictures never leak between tests.
class Page : public ::testing::Test
{
protected:
    QString Path(const char* name) const { return m_dir.filePath(name); }
    void Write(const char* name, const Bytes& bytes) const { WriteFile(Path(name), bytes); }
    int Run(QStringList args, QString* err = nullptr)
    {
        // Removing the old picture first lets a failing run be told apart from a stale picture
        // left by an earlier successful run.
        QFile::remove(Path("out.png"));
        return RunQxrender(QStringList{"--page"} + args, err);
    }
    QImage Out() const { return QImage(Path("out.png")); }
    // Reloads the picture from disk on every call and drops the alpha byte, so it always reads the
    // latest run's output.
    QRgb Pixel(int x, int y) const { return Out().pixel(x, y) & 0xFFFFFF; }

    QTemporaryDir m_dir;
};

TEST_F(Page, ThePageColourThenTheObjectsFromTheLastToTheFirst)
{
    Write("form", TwoImitations());
    ASSERT_EQ(Run({Path("form"), Path("out.png")}), 0);
    EXPECT_EQ(Out().size(), QSize(200, 120)) << "the page's scroll size";
    // Corners outside both rectangles show the page colour, which is 0x00336699 as a COLORREF and
    // 0x996633 as a picture pixel.
    EXPECT_EQ(Pixel(5, 5), kPage);
    EXPECT_EQ(Pixel(190, 110), kPage);
    EXPECT_EQ(Pixel(10, 30), kBlack) << "the first object's frame";
    // (60, 14) lies inside the first object and on the second's left edge; white there means the
    // first was painted after the second and covers it.
    EXPECT_EQ(Pixel(60, 14), kWhite) << "the first object lies over the second's frame";
    // y 70 is below the first object's bottom at 60, so the second's frame shows uncovered.
    EXPECT_EQ(Pixel(60, 70), kBlack) << "the second's frame below the first";
    EXPECT_EQ(Pixel(150, 20), kWhite);
    // x 170 is past the second object's right edge at 160.
    EXPECT_EQ(Pixel(170, 20), kPage);

    // A size of its own; printing paints the page white.
    ASSERT_EQ(Run({"--size", "80x40", "--print", Path("form"), Path("out.png")}), 0);
    EXPECT_EQ(Out().size(), QSize(80, 40));
    EXPECT_EQ(Pixel(5, 5), kWhite);
    EXPECT_EQ(Pixel(10, 30), kBlack);
}

TEST_F(Page, TheZoomScalesThePageAndPrintingIgnoresIt)
{
    Write("form", FormBodyOf(kPageColour, 200, 120));
    struct Case
    {
        QStringList options;
        QSize size;
        QRgb colour;
    };
    // Zoom scales the page size by the percentage, so 50 gives 100x60 and 150 gives 300x180; with
    // --print the size stays 200x120 whatever the zoom.
    const Case cases[] = {
        {{"--zoom", "50"}, {100, 60}, kPage},
        {{"--zoom", "150"}, {300, 180}, kPage},
        {{"--zoom", "50", "--print"}, {200, 120}, kWhite},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options.join(' ').toStdString());
        ASSERT_EQ(Run(c.options + QStringList{Path("form"), Path("out.png")}), 0);
        EXPECT_EQ(Out().size(), c.size);
        // The bottom-right pixel checks that the page colour covers the whole scaled picture, not
        // just its top-left.
        EXPECT_EQ(Pixel(c.size.width() - 1, c.size.height() - 1), c.colour);
    }
    // A page larger than a picture may be is cut to the largest side.
    Write("huge", FormBodyOf(kPageColour, 60000, 50));
    ASSERT_EQ(Run({Path("huge"), Path("out.png")}), 0);
    EXPECT_EQ(Out().size(), QSize(qxrender::kMaxSide, 50));
}

TEST_F(Page, AFormThatCannotBeReadGivesStatusTwoAndNoPicture)
{
    const Bytes form = TwoImitations();
    // Keeps the first half of the form's bytes, so reading stops inside a record.
    Write("cut", Bytes(form.begin(), form.begin() + Bytes::difference_type(form.size() / 2)));
    Write("unknown", FormBodyOf(kPageColour, 200, 120, {{"CNoSuchOb", HyperObRecordOf("X", {0, 0, 9, 9})}}));
    struct Case
    {
        QStringList args;
        const char* says;
    };
    // These cases cover cut and unknown content, an unreadable path, a zoom below the accepted
    // range, an option that --page does not take, and a missing output argument; each must give
    // status 2.
    const Case cases[] = {
        {{Path("cut"), Path("out.png")}, "the form ends too early"},
        {{Path("unknown"), Path("out.png")}, "unknown or of the wrong kind"},
        {{Path("missing"), Path("out.png")}, "missing: No such file or directory"},
        {{"--zoom", "5", Path("cut"), Path("out.png")}, "--zoom takes a percentage"},
        {{"--dimmed", Path("cut"), Path("out.png")}, "not a page"},
        {{Path("cut")}, "a form and an output file"},
    };
    for (const Case& c : cases) {
        QString err;
        EXPECT_EQ(Run(c.args, &err), 2) << c.says;
        EXPECT_TRUE(err.contains(c.says)) << err.toStdString();
        // Run removed out.png beforehand, so its absence shows the failed run wrote nothing.
        EXPECT_FALSE(QFile::exists(Path("out.png"))) << c.says;
    }
}

// ---- The stage's reading, in process

TEST(FormStage, ReadsTheFrameTheViewRecordTheObjectsAndThePage)
{
    // View records of versions -1, 0 and 1 must all load to the same stage.
    for (int version : {-1, 0, 1}) {
        SCOPED_TRACE("view record version " + std::to_string(version));
        SViewRecord view;
        view.version = version;
        const Bytes form = CFormBodyBuilder()
                               .FrameName("Tanks")
                               .Frame(FrameRecordOf("Tank farm", 300, 200))
                               .View(view)
                               .Object("CHyperOb", HyperObRecordOf("Gauge", {1, 2, 30, 40}))
                               .Object("CHyperCtrl", HyperCtrlRecordOf("Edit1", {5, 5, 50, 25}))
                               .Object("CHyperOb", HyperObRecordOf("Gauge2", {3, 4, 5, 6}))
                               .Page(PageRecordOf(kPageColour, 640, 480, 1, 2.0));
        CFormStage stage;
        std::string error;
        ASSERT_TRUE(stage.Load(form.data(), form.size(), error)) << error;
        ASSERT_EQ(stage.GetObjects().GetSize(), 3);
        // Index 1 is the second object written, the CHyperCtrl. It is read through CHyperOb, and
        // its runtime class name shows the record's own class was kept.
        auto* edit = static_cast<CHyperOb*>(stage.GetObjects().GetAt(1));
        EXPECT_STREQ(edit->GetRuntimeClass()->m_lpszClassName, "CHyperCtrl");
        // Each loaded object is owned by the stage's view.
        EXPECT_EQ(edit->GetOwner(), &stage.m_view);
        EXPECT_EQ(CRect(edit->GetTransform()->m_rect), CRect(5, 5, 50, 25));
        EXPECT_EQ(stage.GetFrame()->m_title, "Tank farm");
        EXPECT_EQ(stage.GetPage()->m_color, COLORREF(kPageColour));
        EXPECT_EQ(stage.GetPage()->m_autoRecord, 1);
        EXPECT_EQ(stage.m_view.GetPageObject(), stage.GetPage());
        EXPECT_EQ(stage.GetPageSize(), CSize(640, 480));
        // Loading must end with the view no longer in its loading state.
        EXPECT_FALSE(stage.m_view.IsLoading());

        // Started: names registered, then one update pass.
        stage.Start();
        // Start registers names, so the third object, Gauge2, can be found by name at index 2.
        EXPECT_EQ(static_cast<CObject*>(stage.m_view.FindObjectByName("Gauge2", nullptr)),
                  stage.GetObjects().GetAt(2));
        // The log holds exactly one PumpData entry, which shows that one update pass ran.
        EXPECT_EQ(stage.m_log.Matching("PumpData"), std::vector<std::string>{"PumpData 0"});
    }
}

TEST(FormStage, EveryCutOfAFormIsAClearError)
{
    const Bytes form = TwoImitations();
    // Every prefix of the form, from zero bytes up to one short of its full length, must fail.
    for (size_t length = 0; length < form.size(); ++length) {
        CFormStage stage;
        std::string error;
        EXPECT_FALSE(stage.Load(form.data(), length, error)) << length;
        // Each failure must give a non-empty reason and leave the stage unloaded with no objects
        // kept from a partial read.
        EXPECT_FALSE(error.empty()) << length;
        EXPECT_FALSE(stage.IsLoaded());
        EXPECT_EQ(stage.GetObjects().GetSize(), 0);
    }
}

TEST(FormStage, HostileFormsAreRefused)
{
    auto hyperOb = HyperObRecordOf("X", {0, 0, 9, 9});
    struct Case
    {
        const char* name;
        Bytes form;
        const char* says;
    };
    // The count of 5000 claims more objects than the one present. The count of 60000 is refused
    // before any object is read, because it exceeds the stage's limit of 10000.
    const Case cases[] = {
        {"an unknown class", FormBodyOf(kPageColour, 10, 10, {{"CNoSuchOb", hyperOb}}), "unknown"},
        {"a page among the objects",
         FormBodyOf(kPageColour, 10, 10, {{"CHyperViewOb", PageRecordOf(0, 10, 10)}}), "wrong kind"},
        {"a count past the objects", CFormBodyBuilder().Object("CHyperOb", hyperOb).Count(5000),
         "ends too early"},
        {"more objects than the stage takes", CFormBodyBuilder().Count(60000), "more than 10000"},
        {"a frame that is a page", CFormBodyBuilder().Frame(PageRecordOf(0, 10, 10)), "ends too early"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CFormStage stage;
        std::string error;
        EXPECT_FALSE(stage.Load(c.form.data(), c.form.size(), error));
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
    }
    // The same object twice: its second entry refers to the first (index 4: frame class, frame,
    // object class, object), which one list would then own twice.
    const Bytes twice = CRecordBuilder()
                            .String("Frame")
                            .NewClass(0, "CHyperFrameOb")
                            .Raw(FrameRecordOf("Form", 10, 10))
                            .String("")
                            .Dword(6)
                            .Word(0)
                            .Dword(0x000A000A) // a view record without the marker
                            .Word(2)
                            .Dword(0)
                            .NewClass(0, "CHyperOb")
                            .Raw(hyperOb)
                            .Dword(0)
                            .Word(0x8004);
    CFormStage stage;
    std::string error;
    // A back-reference to an object already read must be refused rather than stored in the list a
    // second time.
    EXPECT_FALSE(stage.Load(twice.data(), twice.size(), error));
    EXPECT_NE(error.find("does not hold"), std::string::npos) << error;
}

} // namespace
