// libpellin.so exports exactly the functions its header declares, and nothing else.
#include "coresupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <set>
#include <sstream>
#include <string>

using namespace coretest;

namespace {

// Names the toolchain puts into every shared library, and those a sanitizer build adds.
bool IsToolchainSymbol(const std::string& name)
{
    // These are the linker's section-boundary names, which sit in the dynamic table without being
    // part of the API; without this set the exact comparison below would report them as undeclared
    // exports.
    static const std::set<std::string> fixed = {"_init", "_fini", "_edata", "_end", "__bss_start"};
    if (fixed.count(name))
        return true;
    for (const char* prefix : {"__asan", "___asan", "__ubsan", "__odr_asan", "__sanitizer", "__lsan"}) {
        // rfind with a start of 0 can only match at position 0, so this is a starts-with test;
        // "___asan" needs its own entry because it does not begin with "__asan".
        if (name.rfind(prefix, 0) == 0)
            return true;
    }
    return false;
}

std::set<std::string> DeclaredExports(const std::string& header)
{
    std::string text = ReadWholeFile(header);
    std::set<std::string> names;
    // "PELLIN_API <return type> Name(" where the return type may hold '*' and several words.
    std::regex declaration(R"(\bPELLIN_API\s+[A-Za-z_][\w\s\*]*?\b([A-Za-z_]\w*)\s*\()");
    // The lazy return-type part grows until an identifier is directly followed by "(", so
    // "PELLIN_API const char* PellinGetErrorStringA(" captures PellinGetErrorStringA; \s also
    // matches newlines, so a declaration wrapped across lines is still found.
    for (auto it = std::sregex_iterator(text.begin(), text.end(), declaration); it != std::sregex_iterator();
         ++it)
        names.insert((*it)[1]);
    return names;
}

std::set<std::string> DefinedDynamicSymbols(const std::string& library)
{
    std::set<std::string> names;
    std::string command = "nm -D --defined-only '" + library + "' 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    // A failed popen gives an empty set, which the assertion on an empty export list then reports.
    if (!pipe)
        return names;
    char line[1024];
    while (fgets(line, sizeof line, pipe)) {
        std::istringstream fields(line);
        std::string address, type, name;
        if (!(fields >> address >> type >> name))
            continue;
        // Versioned names such as "name@@VER" are cut at the first '@'; with no '@', find gives
        // npos and the whole name is kept.
        name = name.substr(0, name.find('@'));
        if (!IsToolchainSymbol(name))
            names.insert(name);
    }
    pclose(pipe);
    return names;
}

TEST(Exports, LibraryExportsExactlyTheDeclaredApi)
{
    std::set<std::string> declared = DeclaredExports(PELLIN_TEST_HEADER);
    ASSERT_GT(declared.count("PellinGetErrorStringA"), 0u) << "header not parsed";
    // Checks that a declaration split over several lines was still parsed.
    ASSERT_GT(declared.count("PellinRemoveExceptionHandler"), 0u) << "wrapped declarations not parsed";
    std::set<std::string> exported = DefinedDynamicSymbols(PELLIN_TEST_LIBRARY);
    ASSERT_FALSE(exported.empty()) << "nm gave nothing for " << PELLIN_TEST_LIBRARY;

    // Both directions are checked, so a missing export and an extra one are each named separately.
    for (const std::string& name : declared)
        EXPECT_TRUE(exported.count(name)) << "declared but not exported: " << name;
    for (const std::string& name : exported)
        EXPECT_TRUE(declared.count(name)) << "exported but not declared: " << name;
}

} // namespace
