// Binary (RCDATA) resources as text: reading one into a file (the shared script declarations
// of the generated program), and writing binary data as resource-script text.
#ifndef QX_VIEWER_SCRIPT_BINARYRES_H
#define QX_VIEWER_SCRIPT_BINARYRES_H

#include "archive/cstring.h"
#include "archive/file.h"

#include <span>

// The resource the generated program's shared declarations come from when the script folder
// has no "DECLARE.BAS".
#define HVW_IDU_VBSDECLS "HVW_IDU_VBSDECLS"

class CBinaryRes
{
public:
    virtual ~CBinaryRes();

    // Copies the RCDATA resource name into output (when not null), adding 1 to *lineCount for
    // every line feed (when not null). 0 for a null name or a missing resource, else 1.
    int Load(LPCTSTR name, CFile* output, int* lineCount);
    // "<name> RCDATA\nBEGIN", then the data as 16-bit little-endian words (an odd length padded
    // with a zero byte), five to a line after "\n\t", each as "0x%04x, ", then "\nEND\n".
    // 0 for no data, else 1.
    int WriteRcText(const BYTE* data, size_t length, LPCTSTR name, CFile& output);
    // The same for the whole of a file.
    int WriteRcFile(CFile& input, LPCTSTR name, CFile& output);

    // The resources of the module: its own (HVW_IDU_VBSDECLS), and those a module registers
    // (names compare without regard to case). The data must outlive its use.
    static void RegisterResource(LPCTSTR name, std::span<const BYTE> data);
    static bool FindResource(LPCTSTR name, std::span<const BYTE>& data);
};

// "IDU_" and the file name without its extension (the part from its last "." unless that "." is
// the first character), upper-cased.
CString MakeResourceName(LPCTSTR fileName);

#endif
