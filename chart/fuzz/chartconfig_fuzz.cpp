// A stored chart configuration the chart has never seen: the legend blocks, the panel, curves
// and axes as object records. A record that loads must store and load again to the same bytes;
// one that fails must leave the chart's settings as they were.
#include "charter.h"

#include "archive/exceptions.h"
#include "archive/file.h"

#include <QApplication>

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

std::vector<BYTE> Store(CCharter& chart)
{
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        chart.Serialize(ar);
        ar.Close();
    }
    std::vector<BYTE> out(size_t(file.GetLength()));
    file.SeekToBegin();
    file.Read(out.data(), UINT(out.size()));
    return out;
}

bool Load(CCharter& chart, std::vector<BYTE> data)
{
    CMemFile file(data.data(), UINT(data.size()));
    try {
        CArchive ar(&file, CArchive::load);
        chart.Serialize(ar);
        return true;
    } catch (CException&) {
        return false;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);
    }();
    (void)app;
    CCharter chart;
    chart.SetPanelTitle("before");
    const CCharterGraph before(chart);
    if (!Load(chart, std::vector<BYTE>(data, data + size))) {
        if (!chart.SettingsEqual(before))
            std::abort();
        return 0;
    }
    std::vector<BYTE> first = Store(chart);
    CCharter again;
    if (!Load(again, first) || Store(again) != first)
        std::abort();
    return 0;
}
