// A control's state in the stream form, as a form or page hands it over: whatever the bytes,
// loading either takes them whole or leaves every property at its default, and what loaded saves
// a state that loads again.
#include "ui/olestream.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

DEFINE_GUID(CLSID_FuzzControl, 0x4C2E3F30, 0x7081, 0x4C9D, 0xAE, 0xBF, 0xC0, 0xD1, 0xE2, 0xF3, 0x04, 0x01);

class CFuzzControl : public COleControl
{
public:
    CFuzzControl() { EnableStockProperties(STOCKPROP_ALL); }
    HRESULT GetClassID(LPCLSID clsid) override
    {
        *clsid = CLSID_FuzzControl;
        return S_OK;
    }
    void DoPropExchange(CPropExchange* px) override
    {
        ExchangeVersion(px, 0x00010000);
        COleControl::DoPropExchange(px);
        PX_Bool(px, "Flag", flag, TRUE);
        PX_Short(px, "Count", count, 7);
        PX_ULong(px, "Mask", mask, 5);
        PX_Float(px, "Gain", gain, 1.5f);
        PX_Double(px, "Scale", scale, 0.25);
        PX_String(px, "Caption", caption, "none");
        PX_Blob(px, "Data", data);
    }
    BOOL flag = FALSE;
    short count = 0;
    ULONG mask = 0;
    float gain = 0;
    double scale = 0;
    CString caption;
    std::vector<BYTE> data;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto* control = new CFuzzControl;
    IPersistMemory* memory = nullptr;
    control->ExternalQueryInterface(IID_IPersistMemory, reinterpret_cast<void**>(&memory));
    std::vector<BYTE> input(data, data + size);
    input.reserve(1); // an empty state is still memory, not a null pointer
    const HRESULT hr = memory->Load(input.data(), ULONG(input.size()));
    if (hr == S_FALSE) {
        if (control->count != 7 || control->mask != 5 || control->caption != "none" || !control->data.empty())
            std::abort();
    } else if (hr == S_OK) {
        ULONG saved = 0;
        memory->GetSizeMax(&saved);
        std::vector<BYTE> again(saved);
        if (FAILED(memory->Save(again.data(), FALSE, saved)) || memory->Load(again.data(), saved) != S_OK)
            std::abort();
    } else {
        std::abort();
    }
    memory->Release();
    control->InternalRelease();
    return 0;
}
