// qxrender --page over a form of edit boxes, printed and on screen: the sunken edge of the 3D
// look, the flat frame without it (the paper's white or the page's colour around a black line),
// no frame at all, the scroll-bar frames of a multi-line edit inside its frame, the text in the
// fore colour, and the place the help hot button keeps free.
#include "../../../viewer/objects/tests/editrecords.h"
#include "pagerunner.h"

#include "gdi/wingdi.h"
#include "ui/winuser.h"

#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace {

QRgb System(int index)
{
    const DWORD c = GetSysColor(index);
    return qRgb(GetRValue(c), GetGValue(c), GetBValue(c)) & 0xFFFFFF;
}

constexpr RECT kFramed{20, 20, 140, 44};
constexpr RECT kBare{160, 20, 280, 44};
constexpr RECT kNotes{20, 60, 180, 150};
constexpr RECT kHelped{160, 160, 280, 184};

SEditFields Fields(const char* text, DWORD border = WS_BORDER)
{
    SEditFields f;
    f.text = text;
    f.back = 0x000000FF; // red
    f.fore = 0x00FF0000; // blue
    f.face = "DejaVu Sans";
    f.height = -13;
    f.accelerator = 0;
    f.borderDrawn = border;
    return f;
}

// The form; without the 3D look the page's flag is 0.
Bytes EditForm(bool look3D)
{
    Bytes page = PageRecordOf(kPageColour, 300, 200);
    // Tag, colour, AutoRecord, report lock (4 bytes each), print scale (8), then the flag.
    if (!look3D)
        page[24] = page[25] = 0;
    SEditFields helped = Fields("");
    helped.helpHotButton = 1;
    CFormBodyBuilder form;
    form.Frame(FrameRecordOf("Form", 300, 200))
        .Object("CEditCtrlL0", EditRecordOf(kFramed, "Framed", 2, Fields("WWW")))
        .Object("CEditCtrlOb", EditRecordOf(kBare, "Bare", 2, Fields("", 0)))
        .Object("CMLEditOb",
                MultiLineEditRecordOf(kNotes, "Notes", Fields("WWW WWW WWW WWW"), WS_HSCROLL, WS_VSCROLL))
        .Object("CEditLongOb", LongEditRecordOf(kHelped, "Helped", helped))
        .Page(page);
    return form;
}

class EditPage : public ::testing::Test
{
protected:
    void Render(bool look3D, const QStringList& options)
    {
        WriteFile(m_dir.filePath("form"), EditForm(look3D));
        m_page = RenderPage(m_dir.filePath("form"), m_dir.filePath("out.png"), options);
        ASSERT_FALSE(m_page.isNull());
    }
    QRgb At(int x, int y) const { return m_page.pixel(x, y) & 0xFFFFFF; }
    int Count(const RECT& r, const std::function<bool(QRgb)>& test) const
    {
        int n = 0;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x)
                n += test(At(x, y)) ? 1 : 0;
        return n;
    }

    QTemporaryDir m_dir;
    QImage m_page;
};

// Smoothed text in blue over red.
bool Inked(QRgb c)
{
    return qBlue(c) > 128 && qRed(c) < 128;
}

TEST_F(EditPage, PrintedInTheThreeDimensionalLookEachEditHasItsSunkenEdge)
{
    Render(true, {"--print"});
    EXPECT_EQ(At(20, 20), System(COLOR_BTNSHADOW));
    EXPECT_EQ(At(21, 21), System(COLOR_3DDKSHADOW));
    EXPECT_EQ(At(139, 43), System(COLOR_BTNHIGHLIGHT));
    EXPECT_EQ(At(138, 42), System(COLOR_3DLIGHT));
    EXPECT_EQ(At(22, 22), kRed);
    EXPECT_EQ(At(19, 30), kWhite);
    EXPECT_GT(Count({24, 24, 136, 40}, Inked), 20);
    // No border: the back colour to the edge.
    EXPECT_EQ(At(160, 20), kRed);
    EXPECT_EQ(At(279, 43), kRed);
    EXPECT_EQ(At(159, 30), kWhite);
}

TEST_F(EditPage, PrintedWithoutTheThreeDimensionalLookTheFrameIsFlat)
{
    Render(false, {"--print"});
    EXPECT_EQ(At(20, 20), kWhite);
    EXPECT_EQ(At(139, 30), kWhite);
    EXPECT_EQ(At(21, 21), kBlack);
    EXPECT_EQ(At(138, 42), kBlack);
    EXPECT_EQ(At(22, 22), kRed);
    EXPECT_GT(Count({24, 24, 136, 40}, Inked), 20);
}

TEST_F(EditPage, OnScreenTheFlatFrameStandsOnThePage)
{
    Render(false, {});
    EXPECT_EQ(At(20, 20), kPage);
    EXPECT_EQ(At(21, 21), kBlack);
    EXPECT_EQ(At(22, 22), kRed);
    EXPECT_EQ(At(19, 30), kPage);
}

TEST_F(EditPage, TheMultiLineEditsScrollBarsStandInsideItsFrame)
{
    Render(true, {"--print"});
    const int bar = GetSystemMetrics(SM_CXVSCROLL);
    const int barHeight = GetSystemMetrics(SM_CYHSCROLL);
    const int right = kNotes.right - 2, bottom = kNotes.bottom - 2;
    EXPECT_EQ(At(right - bar / 2, 100), System(COLOR_SCROLLBAR));
    EXPECT_EQ(At(80, bottom - barHeight / 2), System(COLOR_SCROLLBAR));
    EXPECT_EQ(At(kNotes.left, kNotes.top), System(COLOR_BTNSHADOW));
    EXPECT_GT(Count({24, 64, right - bar, bottom - barHeight}, Inked), 40);
    EXPECT_EQ(Count({right - bar, 62, right, bottom}, Inked), 0);
}

TEST_F(EditPage, TheHelpHotButtonKeepsTheRightOfTheEditFree)
{
    Render(true, {"--print"});
    // 30 narrower: the edit ends at 250, and the paper shows up to the hot spot.
    EXPECT_EQ(At(249, 183), System(COLOR_BTNHIGHLIGHT));
    EXPECT_EQ(At(200, 172), kRed);
    EXPECT_EQ(At(251, 165), kWhite);
    // The hot spot, 16 square, stands at the right end of the object, beside the edit.
    const auto drawn = [](QRgb c) { return c != kWhite; };
    EXPECT_EQ(Count({250, 160, 264, 184}, drawn), 0);
    EXPECT_GT(Count({264, 164, 280, 180}, drawn), 100);
}

} // namespace
