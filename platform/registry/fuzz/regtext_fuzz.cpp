// The registry store's text files, as a user edits or imports them: whatever the reader takes
// must write back to text that reads as the same tree (write and read back).
#include "registry/regfile.h"

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::vector<CRegRootName> roots = {{"HKEY_CURRENT_USER", {}},
                                                    {"HKCU", {}},
                                                    {"HKEY_CLASSES_ROOT", {"Software", "Classes"}},
                                                    {"HKCR", {"Software", "Classes"}}};
    std::string_view text(reinterpret_cast<const char*>(data), size);
    CRegNode root;
    CRegParseError error;
    if (!ParseRegText(text, roots, root, error)) {
        if (error.reason.empty())
            abort(); // a refusal must say why
        return 0;
    }
    std::string written = FormatRegText(root, "HKEY_CURRENT_USER");
    CRegNode again;
    if (!ParseRegText(written, roots, again, error))
        abort(); // our own text refused
    if (FormatRegText(again, "HKEY_CURRENT_USER") != written)
        abort(); // a key or value changed on its way through the text
    return 0;
}
