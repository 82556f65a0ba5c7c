#include "inifile.h"

#include "base/trace.h"

#include <string>

IMPLEMENT_DYNAMIC(CIniFile, CFile)

namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::string Trimmed(const std::string& text)
{
    size_t first = 0;
    size_t last = text.size();
    while (first < last && IsBlank(text[first]))
        ++first;
    while (last > first && IsBlank(text[last - 1]))
        --last;
    return text.substr(first, last - first);
}

// The name of a header line "[ name ]": blanks after "[" skipped, up to "]" (or the end of
// the line when there is none), blanks on the right dropped.
std::string SectionName(const std::string& line)
{
    size_t pos = 1;
    while (pos < line.size() && IsBlank(line[pos]))
        ++pos;
    size_t end = line.find(']', pos);
    if (end == std::string::npos)
        end = line.size();
    std::string name = line.substr(pos, end - pos);
    while (!name.empty() && IsBlank(name.back()))
        name.pop_back();
    return name;
}

// The length without a multibyte character that the cut left incomplete at the end.
size_t CompleteLength(const std::string& text)
{
    size_t start = text.size();
    while (start > 0 && text.size() - start < 4 &&
           (static_cast<unsigned char>(text[start - 1]) & 0xC0) == 0x80)
        --start;
    if (start == 0)
        return text.size();
    auto lead = static_cast<unsigned char>(text[start - 1]);
    size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    return text.size() - (start - 1) < need ? start - 1 : text.size();
}

} // namespace

CIniFile::CIniFile() = default;

CIniFile::CIniFile(CFile* attached) : m_attached(attached) {}

CIniFile::~CIniFile() = default;

UINT CIniFile::Read(void* buffer, UINT count)
{
    if (m_attached != nullptr)
        return m_attached->Read(buffer, count);
    return CFile::Read(buffer, count);
}

BOOL CIniFile::ParseSection(CString& line)
{
    // The line grows only up to its limit: what a downloaded file holds never decides how much
    // is kept. The rest of a longer line is read and dropped, so the next line starts right.
    // A character is held back until the next one shows it is not the first half of a line end.
    std::string text;
    bool cut = false;
    char pending = '\0';
    bool havePending = false;
    for (;;) {
        char c = '\0';
        if (Read(&c, 1) != 1)
            return FALSE; // the end: what was read after the last line end is not a line
        if (havePending && ((pending == '\r' && c == '\n') || (pending == '\n' && c == '\r')))
            break;
        if (havePending) {
            if (text.size() < size_t(kMaxIniLine))
                text += pending;
            else
                cut = true;
        }
        pending = c;
        havePending = true;
    }
    if (cut) {
        text.resize(CompleteLength(text));
        Trace("util", "QMUtilities: line longer than %d bytes cut", kMaxIniLine);
    }
    m_lineCut = cut;
    std::string trimmed = Trimmed(text);
    line = CString(trimmed);
    if (!trimmed.empty() && trimmed[0] == '[') {
        m_sectionName = CString(SectionName(trimmed));
        m_sectionLine = true;
    } else {
        m_sectionLine = false;
    }
    return TRUE;
}

BOOL CIniFile::FindSection(LPCTSTR name)
{
    CString line;
    while (ParseSection(line)) {
        if (m_sectionLine && m_sectionName.CompareNoCase(name ? name : "") == 0)
            return TRUE;
    }
    return FALSE;
}
