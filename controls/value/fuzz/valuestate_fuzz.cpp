// A value control's stored state as a form carries it: the state block's bytes loaded into a
// label or a grid (the first byte chooses), which must refuse what they cannot hold and never
// read past it nor size anything by it unchecked. With QX_VALUESTATE_SEEDS set to a folder, each
// control's own saved state is written there first, as seeds.
#include "value/dyngridctrl.h"
#include "value/dynlabelctrl.h"

#include "com/objidl.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

template <class T> IPersistStreamInit* PersistOf(T& control)
{
    IPersistStreamInit* persist = nullptr;
    if (FAILED(
            control.ExternalQueryInterface(IPersistStreamInit::QxIid(), reinterpret_cast<void**>(&persist))))
        return nullptr;
    return persist;
}

template <class T> void LoadInto(const uint8_t* data, size_t size)
{
    T* control = new T;
    if (IPersistStreamInit* persist = PersistOf(*control)) {
        if (IStream* stream = SHCreateMemStream(data, UINT(size))) {
            persist->Load(stream);
            stream->Release();
        }
        persist->Release();
    }
    control->InternalRelease();
}

template <class T> void WriteSeed(const std::string& path, uint8_t kind)
{
    T* control = new T;
    if (IPersistStreamInit* persist = PersistOf(*control)) {
        persist->InitNew();
        if (IStream* stream = SHCreateMemStream(nullptr, 0)) {
            if (SUCCEEDED(persist->Save(stream, TRUE))) {
                STATSTG stat{};
                stream->Stat(&stat, STATFLAG_NONAME);
                std::vector<uint8_t> bytes(1 + size_t(stat.cbSize.QuadPart));
                bytes[0] = kind;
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
    if (const char* folder = std::getenv("QX_VALUESTATE_SEEDS")) {
        WriteSeed<CDynLabelCtrl>(std::string(folder) + "/label", 0);
        WriteSeed<CDynGridCtrl>(std::string(folder) + "/grid", 1);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > 64 * 1024)
        return 0;
    if (data[0] & 1)
        LoadInto<CDynGridCtrl>(data + 1, size - 1);
    else
        LoadInto<CDynLabelCtrl>(data + 1, size - 1);
    return 0;
}
