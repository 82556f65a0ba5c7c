/*
 * Keeps a LOGFONT and moves it to and from an archive and to and from a comma-separated text of
 * thirteen numbers followed by the face name. Reset zeroes the font, and both Serialize's loading
 * and Parse call it first, so fields they do not read stay zero. Every read of the face name goes
 * through FaceName, which stops at the field's end when no terminator is there.
 */
#include "model/extlf.h"

#include "model/versioninfo.h"
#include "resstring.h"

#include "base/textconv.h"

#include <cctype>
#include <cstring>
#include <limits>

IMPLEMENT_DYNAMIC(CExtLF, CObject)

namespace {

// The face name up to its terminator or the end of the field, whichever comes first.
CString FaceName(const LOGFONT& lf)
{
    return CString(lf.lfFaceName, int(strnlen(lf.lfFaceName, LF_FACESIZE)));
}

// One "%d" or "%u" conversion as the C runtime reads it: blanks skipped, a sign, decimal
// digits, the value saturated at the ends of a 64-bit integer and stored in 32 bits. No text can
// make the reading undefined.
bool ScanNumber(const char*& p, uint32_t& value)
{
    const char* s = p;
    while (std::isspace(static_cast<unsigned char>(*s)))
        ++s;
    bool negative = false;
    if (*s == '+' || *s == '-')
        negative = *s++ == '-';
    // With no digit the call fails and p is left where it was.
    if (!std::isdigit(static_cast<unsigned char>(*s)))
        return false;
    constexpr uint64_t limit = uint64_t(std::numeric_limits<int64_t>::max());
    uint64_t magnitude = 0;
    for (; std::isdigit(static_cast<unsigned char>(*s)); ++s)
        magnitude = magnitude > (limit - 9) / 10 ? limit + 1 : magnitude * 10 + uint64_t(*s - '0');
    int64_t number;
    if (negative)
        number = magnitude > limit ? std::numeric_limits<int64_t>::min() : -int64_t(magnitude);
    else
        number = magnitude > limit ? std::numeric_limits<int64_t>::max() : int64_t(magnitude);
    // Only the low 32 bits are kept: "-1" gives 0xFFFFFFFF, which is later stored as LONG -1 or
    // BYTE 255. A number past the 64-bit range saturates, giving 0xFFFFFFFF when positive and 0
    // when negative.
    value = static_cast<uint32_t>(static_cast<uint64_t>(number));
    p = s;
    return true;
}

} // namespace

CExtLF::CExtLF()
{
    Reset();
}

CExtLF::CExtLF(const LOGFONT& font) : m_logFont(font)
{
    // A font handed in from elsewhere may fill the field without a terminator.
    SetFaceName(FaceName(font));
}

CExtLF::~CExtLF() = default;

void CExtLF::Reset()
{
    std::memset(&m_logFont, 0, sizeof m_logFont);
}

BOOL CExtLF::IsEmpty() const
{
    // A font with height 0, as Reset leaves it, counts as empty.
    return m_logFont.lfHeight == 0;
}

void CExtLF::SetFaceName(LPCTSTR name)
{
    // The whole field is cleared first so no bytes of an earlier name remain after the copy; a
    // null name writes an empty one.
    std::memset(m_logFont.lfFaceName, 0, sizeof m_logFont.lfFaceName);
    CopyUtf8(m_logFont.lfFaceName, sizeof m_logFont.lfFaceName, name ? name : "");
}

void CExtLF::Serialize(CArchive& ar)
{
    CVersionInfo version(ar, this, 0);
    LOGFONT& lf = m_logFont;
    if (ar.IsStoring()) {
        version.WriteTag();
        // Loading reads the same fields in this order; width, escapement, orientation and
        // strike-out are not stored.
        ar << lf.lfHeight << lf.lfWeight << lf.lfItalic << lf.lfUnderline << lf.lfPitchAndFamily
           << FaceName(lf) << lf.lfCharSet << lf.lfOutPrecision << lf.lfClipPrecision << lf.lfQuality;
        return;
    }
    Reset();
    const BOOL tagged = version.ReadTag();
    CString face;
    ar >> lf.lfHeight >> lf.lfWeight >> lf.lfItalic >> lf.lfUnderline >> lf.lfPitchAndFamily >> face;
    SetFaceName(face);
    // The last four fields are read only from tagged data or where CSchemaTest finds
    // kLegacyMarker2; otherwise they stay zero from Reset.
    if (tagged || CSchemaTest(ar, kLegacyMarker2).IsPresent())
        ar >> lf.lfCharSet >> lf.lfOutPrecision >> lf.lfClipPrecision >> lf.lfQuality;
}

BOOL CExtLF::Parse(LPCTSTR text)
{
    Reset();
    if (text == nullptr)
        return FALSE;
    LOGFONT& lf = m_logFont;
    LONG* const longs[] = {&lf.lfHeight, &lf.lfWidth, &lf.lfEscapement, &lf.lfOrientation, &lf.lfWeight};
    BYTE* const bytes[] = {&lf.lfItalic,       &lf.lfUnderline,     &lf.lfStrikeOut, &lf.lfCharSet,
                           &lf.lfOutPrecision, &lf.lfClipPrecision, &lf.lfQuality,   &lf.lfPitchAndFamily};
    int fields = 0;
    const char* p = text;
    for (int i = 0; i < 13; ++i) {
        if (i > 0) {
            if (*p != ',')
                break;
            ++p;
        }
        uint32_t value = 0;
        if (!ScanNumber(p, value))
            break;
        if (i < 5)
            *longs[i] = static_cast<LONG>(value);
        else
            *bytes[i - 5] = static_cast<BYTE>(value);
        ++fields;
    }
    // The face name is whatever follows the last comma in the whole text.
    // "12,0,0,0,400,0,0,0,0,0,0,0,0,Arial" gives 13 numbers and the face, 14 fields, the only
    // count that succeeds. A failed parse keeps whatever it read before it stopped.
    const char* lastComma = std::strrchr(text, ',');
    if (lastComma != nullptr && lastComma > text) {
        SetFaceName(lastComma + 1);
        ++fields;
    }
    return fields == 14;
}

BOOL CExtLF::LoadString(UINT id)
{
    CString text;
    if (!LoadResourceString(id, text))
        return FALSE;
    return Parse(text);
}

CString CExtLF::Format(const LOGFONT& lf)
{
    CString text;
    // The trailing comma after the thirteenth number is the one Parse's last-comma search finds
    // before the face name.
    text.Format("%d,%d,%d,%d,%d,%u,%u,%u,%u,%u,%u,%u,%u,", int(lf.lfHeight), int(lf.lfWidth),
                int(lf.lfEscapement), int(lf.lfOrientation), int(lf.lfWeight), unsigned(lf.lfItalic),
                unsigned(lf.lfUnderline), unsigned(lf.lfStrikeOut), unsigned(lf.lfCharSet),
                unsigned(lf.lfOutPrecision), unsigned(lf.lfClipPrecision), unsigned(lf.lfQuality),
                unsigned(lf.lfPitchAndFamily));
    text += FaceName(lf);
    // Text longer than kFontTextSize - 1 is cut to the length Utf8CutLength gives for that limit.
    if (text.GetLength() > kFontTextSize - 1)
        text = text.Left(int(Utf8CutLength(text.Str(), kFontTextSize - 1)));
    return text;
}

BOOL CExtLF::IsEqual(const CExtLF& other) const
{
    const LOGFONT& a = m_logFont;
    const LOGFONT& b = other.m_logFont;
    // Only the fields Serialize keeps are compared, and the face name is compared without regard
    // to case.
    return a.lfHeight == b.lfHeight && a.lfWeight == b.lfWeight && a.lfItalic == b.lfItalic &&
           a.lfCharSet == b.lfCharSet && a.lfOutPrecision == b.lfOutPrecision &&
           a.lfClipPrecision == b.lfClipPrecision && a.lfQuality == b.lfQuality &&
           a.lfPitchAndFamily == b.lfPitchAndFamily && FaceName(a).CompareNoCase(FaceName(b)) == 0;
}
