// Form files through the compressed file, as a document opens them: a gzip form inflates (with
// a small cap here) or is refused, a plain one reads as it is, and no temporary copy outlives
// the file's close or a refused open.
#include "control/compressedfile.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

// The fuzzer's own temporary folder, gone when the run ends.
char g_folder[] = "/tmp/qxform-fuzz-XXXXXX";

void RemoveFolder()
{
    std::error_code ignored;
    std::filesystem::remove_all(g_folder, ignored);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = [] {
        if (::mkdtemp(g_folder) == nullptr)
            std::abort();
        ::setenv("TMPDIR", g_folder, 1);
        std::atexit(RemoveFolder);
        return true;
    }();
    (void)ready;
    const std::string form = std::string(g_folder) + "/form.qxr";
    {
        CFile out(form.c_str(), CFile::modeCreate | CFile::modeWrite);
        out.Write(data, static_cast<UINT>(size));
        out.Close();
    }
    CGMCompressedFile file;
    file.SetMaxInflatedSize(1 << 20);
    CFileException error;
    if (file.Open(form.c_str(), CFile::modeRead, &error)) {
        BYTE block[4096];
        ULONGLONG total = 0;
        while (UINT got = file.Read(block, sizeof(block)))
            total += got;
        if (total > (1 << 20) || (!file.IsCompressed() && total != size))
            std::abort();
        CString copy = file.GetInflatedPath();
        file.Close();
        if (!copy.IsEmpty() && ::access(copy, F_OK) == 0)
            std::abort();
    } else if (!file.GetInflatedPath().IsEmpty() || error.m_strFileName != form.c_str()) {
        std::abort();
    }
    return 0;
}
