// The VARIANT archive reader over any bytes (values in replies of the unit's web server): every
// load ends in a value or an archive exception, and a value that loads stores to the same bytes
// it came from.
#include "com/variantarchive.h"

#include "archive/file.h"

#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<BYTE> bytes(data, data + size);
    CMemFile file(bytes.data(), UINT(bytes.size()));
    CArchive ar(&file, CArchive::load);
    try {
        while (true) {
            ULONGLONG start = ar.GetPosition();
            VARIANT value;
            VariantInit(&value);
            ar >> value;
            ULONGLONG end = ar.GetPosition();
            CMemFile out;
            {
                CArchive store(&out, CArchive::store);
                store << value;
                store.Close();
            }
            std::vector<BYTE> again = out.CopyData();
            if (again.size() != end - start ||
                std::memcmp(again.data(), bytes.data() + start, again.size()) != 0)
                std::abort();
            VariantClear(&value);
            COleDateTime time;
            ar >> time;
        }
    } catch (CArchiveException&) {
    } catch (CMemoryException&) {
    }
    ar.Abort();
    return 0;
}
