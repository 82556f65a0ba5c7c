// The unit's reader of the record pages' bodies, over arbitrary bytes: the first byte picks the
// record (or a POST body to decode); each read gives its fields or throws CWebRecordError, and
// never counts more entries than the bytes can hold.
#include "webrecords.h"

#include <cstdlib>
#include <string>

using namespace unitsim;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    try {
        switch (data[0] % 5) {
        case 0: {
            CWebRecordReader record(bytes);
            record.Dword();
            record.Variant();
            record.Finish();
            break;
        }
        case 1: {
            CWebRecordReader record(bytes);
            if (record.NarrowString().size() > bytes.size() * 3)
                std::abort();
            CWebValue value = record.Variant();
            if (value.text.size() > bytes.size() * 2)
                std::abort();
            record.Finish();
            break;
        }
        case 2: {
            CWebRecordReader record(bytes);
            uint32_t count = record.Count();
            for (uint32_t i = 0; i < count; ++i)
                record.Dword();
            record.Finish();
            break;
        }
        case 3: {
            CWebRecordReader record(bytes);
            uint32_t count = record.Count();
            for (uint32_t i = 0; i < count; ++i)
                record.NarrowString();
            record.Finish();
            break;
        }
        default: {
            CHttpMessage message;
            message.headers.emplace_back("content-type", "application/x-www-form-urlencoded");
            message.body = bytes;
            if (PostedRecord(message).size() > bytes.size())
                std::abort();
            break;
        }
        }
    } catch (const CWebRecordError&) {
    }
    return 0;
}
