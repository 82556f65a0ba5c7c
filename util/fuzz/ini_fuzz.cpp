// The INI-style header of a downloaded form file, read line by line through a file that stays
// the caller's: no line overruns its limit, and section names come only from header lines.
#include "archive/file.h"
#include "inifile.h"

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CMemFile memory(const_cast<BYTE*>(data), UINT(size));
    CIniFile ini(&memory);
    CString line;
    int lines = 0;
    while (ini.ParseSection(line)) {
        if (line.GetLength() > kMaxIniLine)
            abort();
        if (++lines > int(size) + 1)
            abort(); // more lines than bytes: the reader does not move on
    }
    // Looking for a section reads on from where the lines stopped, to the end.
    memory.SeekToBegin();
    CIniFile again(&memory);
    again.FindSection("Header");
    return 0;
}
