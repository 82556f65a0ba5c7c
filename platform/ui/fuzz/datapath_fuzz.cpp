// Addresses a page gives a control's data path, resolved against the page's address: the input
// is the page's address, a line feed, then the path. What a remote page names never leads to a
// file, and a file path comes out absolute without "." or ".." steps.
#include "ui/datapath.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t split = input.find('\n');
    const std::string page = split == std::string::npos ? std::string() : input.substr(0, split);
    const std::string path = split == std::string::npos ? input : input.substr(split + 1);
    SDataPathTarget target;
    const HRESULT hr = ResolveDataPath(page, path, target);
    if (FAILED(hr)) {
        if (target.kind != SDataPathTarget::None)
            std::abort();
        return 0;
    }
    std::string scheme = page.substr(0, 5);
    for (char& c : scheme)
        c = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    const bool remote = !page.empty() && scheme != "file:";
    if (target.location.empty() || (remote && target.kind == SDataPathTarget::File))
        std::abort();
    if (target.kind == SDataPathTarget::File &&
        (target.location[0] != '/' || target.location.find("/../") != std::string::npos ||
         target.location.find("/./") != std::string::npos))
        std::abort();
    return 0;
}
