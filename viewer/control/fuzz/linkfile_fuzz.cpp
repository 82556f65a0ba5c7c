// Link files: the text that marks one, then lines of anything. Read as a document reads them;
// a file that is not a link file after all goes on as an archive form.
#include "control/basedoc.h"

#include "archive/file.h"

#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<BYTE> bytes(kLinkFileText, kLinkFileText + std::strlen(kLinkFileText));
    bytes.insert(bytes.end(), data, data + size);
    CMemFile file(bytes.data(), UINT(bytes.size()));
    file.SetFilePath("/forms/site/link.dfn");
    CBaseGlimmarDoc doc;
    try {
        CArchive ar(&file, CArchive::load);
        doc.Serialize(ar);
    } catch (CException&) {
    }
    return 0;
}
