// What reaches the chart control from outside: the unit's download records (odd first byte: the
// rest cut into 14-byte records, each decoded to its value and local time) and a form's stored
// state of the control (even first byte: loaded through IPersistStreamInit). Neither may read
// past what it was given nor size anything by it unchecked. With QX_CHARTSTATE_SEEDS set to a
// folder, the control's own saved state is written there first, as a seed.
#include "history/dynchartctrl.h"
#include "history/dynchartdownload.h"

#include "../tests/recordingappearance.h"

#include "com/objidl.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

IPersistStreamInit* PersistOf(CDynChartCtrl& control)
{
    IPersistStreamInit* persist = nullptr;
    if (FAILED(control.ExternalQueryInterface(IPersistStreamInit::QxIid(), reinterpret_cast<void**>(&persist))))
        return nullptr;
    return persist;
}

void LoadState(const uint8_t* data, size_t size)
{
    auto* control = new CDynChartCtrl(new CRecordingAppearance);
    if (IPersistStreamInit* persist = PersistOf(*control)) {
        if (IStream* stream = SHCreateMemStream(data, UINT(size))) {
            persist->Load(stream);
            stream->Release();
        }
        persist->Release();
    }
    control->InternalRelease();
}

void DecodeRecords(const uint8_t* data, size_t size)
{
    double sum = 0;
    for (size_t at = 0; at + kChartRecordSize <= size; at += kChartRecordSize) {
        const SChartRecord record = ReadChartRecord(data + at);
        double value = 0;
        DATE time = 0;
        if (ChartRecordValue(record, value) && ChartRecordTime(record, time))
            sum += value + time;
    }
    (void)sum;
}

void WriteSeed(const std::string& path)
{
    auto* control = new CDynChartCtrl(new CRecordingAppearance);
    if (IPersistStreamInit* persist = PersistOf(*control)) {
        persist->InitNew();
        if (IStream* stream = SHCreateMemStream(nullptr, 0)) {
            if (SUCCEEDED(persist->Save(stream, TRUE))) {
                STATSTG stat{};
                stream->Stat(&stat, STATFLAG_NONAME);
                std::vector<uint8_t> bytes(1 + size_t(stat.cbSize.QuadPart));
                bytes[0] = 0;
                LARGE_INTEGER origin{};
                stream->Seek(origin, STREAM_SEEK_SET, nullptr);
                ULONG read = 0;
                stream->Read(bytes.data() + 1, ULONG(bytes.size() - 1), &read);
                if (FILE* file = std::fopen(path.c_str(), "wb")) {
                    std::fwrite(bytes.data(), 1, 1 + read, file);
                    std::fclose(file);
                }
            }
            stream->Release();
        }
        persist->Release();
    }
    control->InternalRelease();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (const char* folder = std::getenv("QX_CHARTSTATE_SEEDS"))
        WriteSeed(std::string(folder) + "/state");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > 64 * 1024)
        return 0;
    if (data[0] & 1)
        DecodeRecords(data + 1, size - 1);
    else
        LoadState(data + 1, size - 1);
    return 0;
}
