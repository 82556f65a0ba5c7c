// CExtLF: the font of a form object, page or group. A LOGFONT kept by value, its record in the
// form file and its one-line text form, which the Font properties of objects show and accept
// and which string resources use for default fonts.
#ifndef QX_MODEL_EXTLF_H
#define QX_MODEL_EXTLF_H

#include "archive/archive.h"
#include "base/windefs.h"

// Longest face name a LOGFONT holds (bytes of UTF-8 text, its terminator excluded).
constexpr int kMaxFaceNameLength = LF_FACESIZE - 1;
// The text form is made in a buffer of this many characters, terminator included.
constexpr int kFontTextSize = 241;

class CExtLF : public CObject
{
    DECLARE_DYNAMIC(CExtLF)
public:
    // The zero font.
    CExtLF();
    explicit CExtLF(const LOGFONT& font);
    ~CExtLF() override;

    // Record: version tag 0, height, weight (LONG), italic, underline, pitch and family (BYTE),
    // face name (archive string), character set, output precision, clip precision, quality
    // (BYTE). Without a tag: the first six, then the last four only behind the marker
    // 0x22222222. A load zero-fills the font first, so width, escapement, orientation and
    // strike-out are 0 after every load; a face name longer than 31 bytes is cut.
    void Serialize(CArchive& ar) override;

    // The string resource parsed as the text form; FALSE when it is missing or does not parse.
    virtual BOOL LoadString(UINT id);
    // Parses "h,w,esc,orient,weight,italic,underline,strike,charset,out,clip,quality,pitch,face":
    // thirteen numbers (each byte field keeps its low 8 bits), then everything after the last
    // comma as the face name (cut to 31 bytes). TRUE when all fourteen fields were read; the
    // font is zero-filled first, so a bad text leaves it partly filled.
    virtual BOOL Parse(LPCTSTR text);
    // Zero-fills the font.
    virtual void Reset();
    // TRUE when lfHeight is 0.
    virtual BOOL IsEmpty() const;

    void AssignLogFont(const CExtLF& other) { m_logFont = other.m_logFont; }
    // The text form of a font (at most 240 characters).
    static CString Format(const LOGFONT& font);
    CString Format() const { return Format(m_logFont); }
    // Height, weight, italic, character set, precisions, quality, pitch and family and the
    // face name (without regard to case) equal; width, escapement, orientation, underline and
    // strike-out take no part.
    BOOL IsEqual(const CExtLF& other) const;
    BOOL IsDifferent(const CExtLF& other) const { return !IsEqual(other); }

    // Copies a face name into the font, cut to 31 bytes on a character boundary.
    void SetFaceName(LPCTSTR name);

    LOGFONT m_logFont;
};

#endif
