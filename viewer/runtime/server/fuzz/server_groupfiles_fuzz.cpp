// Group files as the server reads them: the first byte chooses text or binary, the rest is the
// file. The server holds a variable of every class in the group and one outside it.
#include "server/hyperserver.h"

#include "archive/file.h"
#include "resstring.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

class CFuzzServer : public CHyperServer
{
public:
    LONGLONG Now() override { return 0; }
};

template <class T> T* Add(CHyperServer& server, UINT id, DWORD group)
{
    auto* variable = new T;
    server.AddVariable(variable, id, group, LONGLONG(-1), nullptr);
    return variable;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool installed = [] {
        auto table = std::make_shared<CResourceStringTable>();
        table->Add(26624, "---");
        SetResourceStringTable(table);
        return true;
    }();
    (void)installed;
    if (size == 0)
        return 0;
    const BOOL binary = data[0] & 1;
    std::vector<BYTE> bytes(data + 1, data + size);
    CFuzzServer server;
    Add<CVarLong>(server, 1, 1);
    Add<CVarDouble>(server, 2, 1);
    Add<CVarBool>(server, 3, 1);
    Add<CVarDword>(server, 4, 1);
    Add<CVarString>(server, 5, 1);
    Add<CVarBinary>(server, 6, 1)->Allocate(4);
    auto* array = Add<CVarDoubleArray>(server, 7, 1);
    array->Configure(5, 3, [](IHyperServer*) { return 1; });
    Add<CVarLong>(server, 8, 2);
    CMemFile file(bytes.data(), UINT(bytes.size()));
    server.SerializeFile(&file, 1, TRUE, binary);
    // What was loaded must store again, both ways.
    for (BOOL asBinary : {FALSE, TRUE}) {
        CMemFile out;
        server.SerializeFile(&out, 1, FALSE, asBinary);
    }
    return 0;
}
