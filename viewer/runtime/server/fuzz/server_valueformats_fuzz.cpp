// Format texts from forms applied to every value class, the free format rules and equations.
// The input is the format text; its first bytes also give the values.
#include "server/eqrun.h"
#include "server/hyperserver.h"
#include "server/valueformat.h"

#include "resstring.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace {

// A fixed clock keeps each input's run the same, whatever the time.
class CFuzzServer : public CHyperServer
{
public:
    LONGLONG Now() override { return 0; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The static initializer runs once per process, installing the resource strings for the ids
    // the value formatting may look up.
    static const bool installed = [] {
        auto table = std::make_shared<CResourceStringTable>();
        table->Add(26624, "---");
        table->Add(26626, "Off");
        table->Add(26627, "On");
        table->Add(26638, "[]");
        SetResourceStringTable(table);
        return true;
    }();
    (void)installed;
    // The text stops at the first zero byte or at the end of the input, so nothing past size is
    // read.
    const std::string text(reinterpret_cast<const char*>(data),
                           strnlen(reinterpret_cast<const char*>(data), size));
    double number = 0;
    // Only the bytes the input has are copied: with 3 input bytes, the double's first 3 bytes come
    // from the input and the rest stay zero.
    std::memcpy(&number, data, std::min(size, sizeof number));
    LONG integer = 0;
    std::memcpy(&integer, data, std::min(size, sizeof integer));

    CFuzzServer server;
    const int types[] = {VARTYPE_BOOL, VARTYPE_DOUBLE, VARTYPE_DWORD, VARTYPE_LONG, VARTYPE_STRING};
    UINT id = 1;
    // Each type gets two variables with consecutive ids (1 and 2 for BOOL, 3 and 4 for DOUBLE, and
    // so on): one is set from the input and one never is, so GetText runs in both states.
    for (int type : types) {
        CVarGet* set = server.CreateVariable(type);
        server.AddVariable(set, id++, 0, LONGLONG(-1), nullptr);
        CVarGet* unset = server.CreateVariable(type);
        server.AddVariable(unset, id++, 0, LONGLONG(-1), nullptr);
        set->SetText(text.c_str());
        set->SetDouble(number);
        set->SetLong(integer);
        CString shown;
        set->GetText(shown, text.c_str());
        unset->GetText(shown, text.c_str());
    }
    auto* scaled = new CVarDouble;
    server.AddVariable(scaled, id++, 0, LONGLONG(-1), nullptr);
    scaled->SetGUIScale(number);
    scaled->SetFromText(text.c_str());
    auto* binary = new CVarBinary;
    server.AddVariable(binary, id++, 0, LONGLONG(-1), nullptr);
    // The size is half the input length, capped at 64 bytes before halving: 10 bytes of input give
    // 5, and any input of 64 bytes or more gives 32.
    binary->Allocate(UINT(std::min<size_t>(size, 64) / 2));
    binary->SetFromText(text.c_str());

    CString out;
    FormatLongValue(integer, text.c_str(), out);
    FormatDwordValue(DWORD(integer), text.c_str(), out);
    FormatDoubleValue(number, text.c_str(), out);
    CHyperServer::MakeScriptIdentifier(text.c_str());
    CEqRun equation(text.c_str());
    // Id 2 was given to the BOOL variable the loop never set.
    equation.EvaluateDouble(server.FindVariable(2, 0));
    equation.EvaluateLong(server.FindVariable(2, 0));
    return 0;
}
