// The record of a hosted control as a form file holds it: through its class tag (the generic
// hosted control or one of the wrappers, of any schema) or read in place. Whatever loads must
// store again.
#include "control/genericocx.h"
#include "control/ocxwrappers.h"

#include "archive/file.h"

#include <cstdlib>
#include <memory>
#include <vector>

namespace {

constexpr const char* kPath = "/forms/site/plant.dfn";

void Store(CObject& object)
{
    CMemFile file;
    file.SetFilePath(kPath);
    CArchive ar(&file, CArchive::store);
    ar.WriteObject(&object);
    ar.Close();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    // The first byte chooses how the rest is read.
    const bool tagged = (data[0] & 1) != 0;
    std::vector<BYTE> bytes(data + 1, data + size);
    std::unique_ptr<CObject> object;
    try {
        CMemFile file(bytes.empty() ? nullptr : bytes.data(), UINT(bytes.size()));
        file.SetFilePath(kPath);
        CArchive ar(&file, CArchive::load);
        ar.m_strFileName = kPath;
        if (tagged) {
            object.reset(ar.ReadObject(RUNTIME_CLASS(CGMGenericOcx)));
        } else {
            object = std::make_unique<CGMGenericOcx>();
            object->Serialize(ar);
        }
    } catch (CException&) {
        return 0;
    }
    if (object == nullptr)
        return 0;
    if (dynamic_cast<CGMGenericOcx*>(object.get()) == nullptr)
        std::abort();
    try {
        Store(*object);
    } catch (CException&) {
        std::abort();
    }
    return 0;
}
