// qxformat: prints the utility library's time and number texts, one result a line.
//
//   qxformat time SECONDS MS [--ms]               local time of a 64-bit time, as text
//   qxformat oledate DATE [--ms]                  calendar time of an OLE date, as text
//   qxformat value NUMBER DECIMALS [--hint] [--r4] a value's text with its decimals
//
// The user's settings come from the registry store, the zone from TZ. A bad argument prints
// why and ends with status 2.
#include "exceptions.h"
#include "qxversion.h"
#include "timetext.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr int kBadArgument = 2;

struct BadArgument
{
    std::string why;
};

template <class T> T Number(std::string_view text, const char* what)
{
    T value{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size())
        throw BadArgument{std::string(what) + " is not a number: \"" + std::string(text) + "\""};
    return value;
}

// The options after the positional arguments; any other word is refused.
bool Flag(const std::vector<std::string_view>& options, std::string_view name)
{
    for (std::string_view option : options)
        if (option == name)
            return true;
    return false;
}

void CheckOptions(const std::vector<std::string_view>& options, std::initializer_list<std::string_view> known)
{
    for (std::string_view option : options) {
        bool found = false;
        for (std::string_view name : known)
            found = found || option == name;
        if (!found)
            throw BadArgument{"unknown option \"" + std::string(option) + "\""};
    }
}

void Usage()
{
    std::fputs("usage: qxformat time SECONDS MS [--ms]\n"
               "       qxformat oledate DATE [--ms]\n"
               "       qxformat value NUMBER DECIMALS [--hint] [--r4]\n"
               "       qxformat --version\n",
               stderr);
}

int Run(const std::vector<std::string_view>& args)
{
    if (args.empty())
        throw BadArgument{"no command"};
    const std::string_view command = args[0];
    auto need = [&](size_t count) {
        if (args.size() < count + 1)
            throw BadArgument{std::string(command) + " needs " + std::to_string(count) + " arguments"};
        return std::vector<std::string_view>(args.begin() + long(count) + 1, args.end());
    };
    if (command.compare("time") == 0) {
        const auto options = need(2);
        CheckOptions(options, {"--ms"});
        const auto seconds = Number<long long>(args[1], "SECONDS");
        const auto ms = Number<int>(args[2], "MS");
        if (ms < 0 || ms > 999)
            throw BadArgument{"MS must be 0 to 999"};
        SYSTEMTIME time;
        LocalSystemTimeFromTime64(seconds, ms, time);
        std::printf("%s\n", FormatSystemTime(time, Flag(options, "--ms")).GetString());
    } else if (command.compare("oledate") == 0) {
        const auto options = need(1);
        CheckOptions(options, {"--ms"});
        SYSTEMTIME time;
        OleDateToSystemTime(Number<double>(args[1], "DATE"), time);
        std::printf("%s\n", FormatSystemTime(time, Flag(options, "--ms")).GetString());
    } else if (command.compare("value") == 0) {
        const auto options = need(2);
        CheckOptions(options, {"--hint", "--r4"});
        const double number = Number<double>(args[1], "NUMBER");
        const int decimals = Number<int>(args[2], "DECIMALS");
        VARIANT value;
        VariantInit(&value);
        if (Flag(options, "--r4")) {
            V_VT(&value) = VT_R4;
            V_R4(&value) = float(number);
        } else {
            V_VT(&value) = VT_R8;
            V_R8(&value) = number;
        }
        std::printf("%s\n", FormatVariantValue(value, decimals, Flag(options, "--hint")).GetString());
    } else {
        throw BadArgument{"unknown command \"" + std::string(command) + "\""};
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("qxformat (Quorix) %s\n", QX_VERSION);
        return 0;
    }
    std::vector<std::string_view> args(argv + 1, argv + argc);
    try {
        return Run(args);
    } catch (const BadArgument& bad) {
        std::fprintf(stderr, "qxformat: %s\n", bad.why.c_str());
        Usage();
    } catch (CException& e) {
        // A time outside what the calendar holds is a bad argument too.
        char message[512] = {};
        e.GetErrorMessage(message, sizeof(message), nullptr);
        std::fprintf(stderr, "qxformat: no such time: %s\n", message);
    }
    return kBadArgument;
}
