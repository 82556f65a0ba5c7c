// CIniFile: reads an INI-style text file line by line and finds its section headers. The form
// file header reader uses it on downloaded files, so nothing in a line can overrun anything:
// a line longer than kMaxIniLine bytes is cut there (on a character boundary) and the rest
// of it is skipped.
#ifndef QX_UTIL_INIFILE_H
#define QX_UTIL_INIFILE_H

#include "archive/file.h"

// Longest line text kept, in bytes.
constexpr int kMaxIniLine = 1023;

class CIniFile : public CFile
{
    DECLARE_DYNAMIC(CIniFile)
public:
    // Reads through its own file (CFile::Open).
    CIniFile();
    // Reads through an open file that stays the caller's; bytes are taken one at a time, so
    // the file stands right after the last line read.
    explicit CIniFile(CFile* attached);
    ~CIniFile() override;

    // From the attached file when there is one, else from the own file.
    UINT Read(void* buffer, UINT count) override;

    // Reads the next line into line, trimmed of blanks. A line ends at CR LF or LF CR; a single
    // CR or LF stays in the line. FALSE at the end of the file: text after the last line end is
    // not a line. A line beginning with "[" is a section header: its name (blanks after "["
    // skipped, up to "]", trimmed on the right) becomes the section name and the section flag
    // is set; any other line clears the flag.
    BOOL ParseSection(CString& line);
    // Reads lines until a section header of that name (case ignored): TRUE; or the end: FALSE.
    BOOL FindSection(LPCTSTR name);
    BOOL IsSectionLine() const { return m_sectionLine; }
    // The name of the section header read last.
    const CString& GetSectionName() const { return m_sectionName; }
    // TRUE when the last line read was longer than kMaxIniLine and was cut.
    BOOL WasLineCut() const { return m_lineCut; }

private:
    CFile* m_attached = nullptr;
    CString m_sectionName;
    bool m_sectionLine = false;
    bool m_lineCut = false;
};

#endif
