// The README's history page (examples/page/run_history_demo.sh, beside the page demo): the
// demo unit as an older unit that logs, a trend chart, the chronology list, a sampling table and
// the alarm list downloading from it through qxhost's page mode.
#include "../tests/hosttest.h"

#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace {

// The alarm list's state texts in the page's picture, each row's as drawn. The page puts the
// control at (10, 470); its list is 10 pixels inside, below the print button (24 high), with a
// one-pixel border; on an alert unit the state text column (70 wide) comes after the state
// image 25, time 150, message 200, number 25 and addressee 70.
constexpr int kStateLeft = 10 + 10 + 1 + 25 + 150 + 200 + 25 + 70;
constexpr int kStateRight = kStateLeft + 70;
constexpr int kListTop = 470 + 10 + 24 + 10;
constexpr int kListBottom = 470 + 150 - 10;

bool IsInk(QRgb pixel)
{
    return qGray(pixel) < 128;
}

// The bands of rows with ink in the state column, top to bottom: the heading, then one per row.
std::vector<std::pair<int, int>> InkBands(const QImage& image)
{
    std::vector<std::pair<int, int>> bands;
    bool in = false;
    for (int y = kListTop; y < kListBottom; ++y) {
        bool ink = false;
        for (int x = kStateLeft; x < kStateRight && !ink; ++x)
            ink = IsInk(image.pixel(x, y));
        if (ink && !in)
            bands.emplace_back(y, y + 1);
        else if (ink)
            bands.back().second = y + 1;
        in = ink;
    }
    return bands;
}

// How many pixel rows the last glyph of a band's text spans: a text cut by the list ends in an
// ellipsis, dots one or two pixels high on the baseline; a whole state text ends in a letter.
int LastGlyphHeight(const QImage& image, std::pair<int, int> band)
{
    auto columnHasInk = [&](int x) {
        for (int y = band.first; y < band.second; ++y)
            if (IsInk(image.pixel(x, y)))
                return true;
        return false;
    };
    int right = kStateRight - 1;
    while (right >= kStateLeft && !columnHasInk(right))
        --right;
    int top = band.second, bottom = band.first;
    for (int x = right; x >= kStateLeft && columnHasInk(x); --x)
        for (int y = band.first; y < band.second; ++y)
            if (IsInk(image.pixel(x, y))) {
                top = std::min(top, y);
                bottom = std::max(bottom, y + 1);
            }
    return std::max(0, bottom - top);
}

TEST(QxHostHistoryDemo, TheReadmesHistoryPageDownloadsEveryControlWithoutABox)
{
    char pattern[] = "/tmp/qxhost-history-demo-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    const std::string picture = dir + "/history.png";
    const std::string script =
        (std::filesystem::path(QXHOST_PAGEDEMO).parent_path() / "run_history_demo.sh").string();
    const hosttest::SRun run = hosttest::RunCommand(
        "QT_QPA_PLATFORM=offscreen bash " + hosttest::Quote(script) + " " + hosttest::Quote(QXHOST_UNITSIM) + " " +
        hosttest::Quote(QXHOST_PROGRAM) + " " + hosttest::Quote(QXHOST_REGSVR) + " " +
        hosttest::Quote(QXHOST_PELLINX) + " " + hosttest::Quote(QXHOST_MULTIPELLIN) + " " + hosttest::Quote(picture));
    EXPECT_EQ(run.status, 0) << run;
    // The chart's download succeeded; both lists ended theirs (event 1) and no control showed
    // a box (a failed download shows one).
    EXPECT_NE(run.out.find("chart.Status=5\n"), std::string::npos) << run;
    for (const char* list : {"chrono", "sampling"}) {
        EXPECT_NE(run.out.find(std::string("event ") + list + " 2\n"), std::string::npos) << list << "\n" << run;
        EXPECT_NE(run.out.find(std::string("event ") + list + " 1\n"), std::string::npos) << list << "\n" << run;
    }
    EXPECT_EQ(run.out.find("box "), std::string::npos) << run;
    EXPECT_NE(run.out.find("alarms.Status="), std::string::npos) << run;
    EXPECT_NE(run.out.find("the page with the unit's logged data and alarms: " + picture), std::string::npos)
        << run;
    EXPECT_GT(std::filesystem::file_size(picture), 0u);
    // The operator reads each alarm's state whole: under the heading, one text per alarm of the
    // unit's ring, none cut to an ellipsis in its fixed column.
    QImage image;
    ASSERT_TRUE(image.load(QString::fromStdString(picture))) << run;
    const std::vector<std::pair<int, int>> bands = InkBands(image);
    ASSERT_EQ(bands.size(), 1u + 3u) << "the heading and the three alarms' state texts";
    for (size_t row = 1; row < bands.size(); ++row)
        EXPECT_GT(LastGlyphHeight(image, bands[row]), 3) << "the state text of row " << row << " ends cut";
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
}

} // namespace
