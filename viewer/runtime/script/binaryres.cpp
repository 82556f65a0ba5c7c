/*
 * Keeps a process-wide table of named byte spans, seeded with the built-in declarations text, and
 * reads or writes those spans as text. Names are upper-cased before every store and lookup, so
 * case is ignored, and one mutex guards the table. Load copies a found span to a file while
 * counting line feeds. WriteRcText and WriteRcFile turn bytes into resource-script text.
 */
#include "binaryres.h"

#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

// The shared declarations of the generated program when the script folder has none of its own.
const char kDeclarations[] = "' Shared declarations of the form's script program.\r\n"
                             "' A DECLARE.BAS in the script folder takes the place of these lines.\r\n";

struct CResources
{
    CResources();
    std::mutex lock;
    std::map<std::string, std::span<const BYTE>> byName; // upper-case names
};

std::string Key(LPCTSTR name)
{
    // Upper-casing makes "hvw_idu_vbsdecls" and "HVW_IDU_VBSDECLS" share one entry.
    CString upper(name);
    upper.MakeUpper();
    return std::string(static_cast<const char*>(upper));
}

CResources::CResources()
{
    // The size drops the literal's terminating zero, so the span holds only the text.
    byName[Key(HVW_IDU_VBSDECLS)] =
        std::span<const BYTE>(reinterpret_cast<const BYTE*>(kDeclarations), sizeof kDeclarations - 1);
}

CResources& Resources()
{
    // As a function-local static, the table is built on first use, so the default entry exists
    // before any register or find.
    static CResources resources;
    return resources;
}

} // namespace

CBinaryRes::~CBinaryRes() = default;

void CBinaryRes::RegisterResource(LPCTSTR name, std::span<const BYTE> data)
{
    CResources& r = Resources();
    std::lock_guard<std::mutex> guard(r.lock);
    // A later registration under the same name, in any case, replaces the earlier span. Only the
    // span is kept, not a copy of its bytes.
    r.byName[Key(name)] = data;
}

bool CBinaryRes::FindResource(LPCTSTR name, std::span<const BYTE>& data)
{
    // A null name returns before the lock is taken, so it never touches the table.
    if (!name)
        return false;
    CResources& r = Resources();
    std::lock_guard<std::mutex> guard(r.lock);
    auto it = r.byName.find(Key(name));
    if (it == r.byName.end())
        return false;
    data = it->second;
    return true;
}

int CBinaryRes::Load(LPCTSTR name, CFile* output, int* lineCount)
{
    std::span<const BYTE> data;
    if (!name || !FindResource(name, data))
        return 0;
    // Bytes are written two at a time, one for an odd last byte, so 5 bytes go out as 2, 2, 1.
    // Line feeds are counted over the same bytes. An empty resource writes nothing but still
    // returns 1.
    for (size_t i = 0; i < data.size(); i += 2) {
        const UINT count = i + 1 < data.size() ? 2 : 1;
        if (output)
            output->Write(data.data() + i, count);
        if (lineCount) {
            for (UINT k = 0; k < count; ++k) {
                if (data[i + k] == '\n')
                    ++*lineCount;
            }
        }
    }
    return 1;
}

int CBinaryRes::WriteRcText(const BYTE* data, size_t length, LPCTSTR name, CFile& output)
{
    if (length == 0 || !data)
        return 0;
    CString text;
    text.Format("%s RCDATA\nBEGIN", name ? name : "");
    char word[16];
    // index counts words, and a new line with a tab starts before words 0, 5, 10 and so on, so 12
    // words fill lines of 5, 5 and 2. Bytes 0x01, 0x02 give "0x0201, ", and a lone last byte is
    // paired with a zero.
    for (size_t i = 0, index = 0; i < length; i += 2, ++index) {
        if (index % 5 == 0)
            text += "\n\t";
        const unsigned low = data[i];
        const unsigned high = i + 1 < length ? data[i + 1] : 0;
        std::snprintf(word, sizeof word, "0x%04x, ", low | (high << 8));
        text += word;
    }
    text += "\nEND\n";
    output.Write(static_cast<const char*>(text), UINT(text.GetLength()));
    return 1;
}

int CBinaryRes::WriteRcFile(CFile& input, LPCTSTR name, CFile& output)
{
    std::vector<BYTE> data;
    BYTE buffer[4096];
    for (;;) {
        // The whole input is gathered in memory, 4096 bytes at a time, until Read returns 0. An
        // empty file writes nothing and returns 0.
        const UINT read = input.Read(buffer, sizeof buffer);
        if (read == 0)
            break;
        data.insert(data.end(), buffer, buffer + read);
    }
    return WriteRcText(data.data(), data.size(), name, output);
}

CString MakeResourceName(LPCTSTR fileName)
{
    CString name(fileName);
    // "form.bas" gives "IDU_FORM", and "a.b.c" is cut at its last dot, giving "IDU_A.B". In ".bas"
    // the dot is at position 0 and is kept, giving "IDU_.BAS".
    const int dot = name.ReverseFind('.');
    if (dot > 0)
        name = name.Left(dot);
    name.MakeUpper();
    return CString("IDU_") + name;
}
