/* Fonts over Qt: the face map and GDI's height rule and metrics. */
#include "gdi/fonts.h"

#include <QFontMetricsF>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <strings.h>

namespace qxgdi {

namespace {

// FaceEntry pairs a Windows face name with the mapping MapFace hands back for it. MapFace scans
// kFaces in order with a case-insensitive compare, so the first row that matches wins.
struct FaceEntry {
    const char* face;
    FaceMapping mapping;
};

/* The usual Windows faces and the installed face each is drawn with. Proportional faces of
 * the forms' age (MS Sans Serif, Arial, Tahoma, Times New Roman) are narrower than DejaVu's
 * regular widths; their condensed cuts keep texts inside the boxes their authors drew. */
const FaceEntry kFaces[] = {
    {"MS Sans Serif", {"DejaVu Sans", true, false}},
    {"Microsoft Sans Serif", {"DejaVu Sans", true, false}},
    {"MS Shell Dlg", {"DejaVu Sans", true, false}},
    {"MS Shell Dlg 2", {"DejaVu Sans", true, false}},
    {"Arial", {"DejaVu Sans", true, false}},
    {"Arial Narrow", {"DejaVu Sans", true, false}},
    {"Helvetica", {"DejaVu Sans", true, false}},
    {"Tahoma", {"DejaVu Sans", true, false}},
    {"Segoe UI", {"DejaVu Sans", true, false}},
    {"Small Fonts", {"DejaVu Sans", true, false}},
    {"System", {"DejaVu Sans", false, false}},
    {"Verdana", {"DejaVu Sans", false, false}},
    {"Trebuchet MS", {"DejaVu Sans", false, false}},
    {"Lucida Sans Unicode", {"DejaVu Sans", false, false}},
    {"Calibri", {"DejaVu Sans", true, false}},
    {"Times New Roman", {"DejaVu Serif", true, false}},
    {"Times", {"DejaVu Serif", true, false}},
    {"MS Serif", {"DejaVu Serif", true, false}},
    {"Georgia", {"DejaVu Serif", false, false}},
    {"Book Antiqua", {"DejaVu Serif", false, false}},
    {"Garamond", {"DejaVu Serif", true, false}},
    {"Roman", {"DejaVu Serif", false, false}},
    {"Courier New", {"DejaVu Sans Mono", false, false}},
    {"Courier", {"DejaVu Sans Mono", false, false}},
    {"Lucida Console", {"DejaVu Sans Mono", false, false}},
    {"Consolas", {"DejaVu Sans Mono", false, false}},
    {"Fixedsys", {"DejaVu Sans Mono", false, false}},
    {"Terminal", {"DejaVu Sans Mono", false, false}},
    {"Modern", {"DejaVu Sans Mono", false, false}},
    {"Wingdings", {"DejaVu Sans", false, true}},
    {"Webdings", {"DejaVu Sans", false, true}},
    {"Symbol", {"DejaVu Sans", false, true}},
    {"Marlett", {"DejaVu Sans", false, true}},
};

/* The faces Windows kept as bitmaps of fixed sizes: they cannot be turned. */
const char* const kRasterFaces[] = {"MS Sans Serif", "MS Serif", "Courier",    "System",
                                    "Fixedsys",      "Terminal", "Small Fonts"};

} // namespace

// The compare ignores case, so "system" counts as raster just as "System" does. A null name is
// never raster. Realise uses the answer to clear the TrueType and vector bits it reports.
bool IsRasterFace(const char* faceName)
{
    if (!faceName)
        return false;
    for (const char* face : kRasterFaces) {
        if (strcasecmp(face, faceName) == 0)
            return true;
    }
    return false;
}

// A known face name decides alone. A null name, an empty name or an unknown name falls through to
// the pitch-and-family byte. For example, "Foo" with FF_ROMAN | VARIABLE_PITCH (0x12) has pitch
// bits 2 and family bits 0x10, so it maps to condensed DejaVu Serif.
FaceMapping MapFace(const char* faceName, BYTE pitchAndFamily)
{
    if (faceName && *faceName) {
        for (const FaceEntry& e : kFaces) {
            if (strcasecmp(e.face, faceName) == 0) return e.mapping;
        }
    }
    // The low two bits hold the pitch and the high nibble holds the family. Fixed pitch is tested
    // first, so FIXED_PITCH | FF_ROMAN still maps to the monospace face.
    if ((pitchAndFamily & 0x03) == FIXED_PITCH || (pitchAndFamily & 0xF0) == FF_MODERN) {
        return {"DejaVu Sans Mono", false, false};
    }
    if ((pitchAndFamily & 0xF0) == FF_ROMAN) return {"DejaVu Serif", true, false};
    return {"DejaVu Sans", true, false};
}

// Turns a single-byte code drawn in a symbol face into a Unicode character. The Symbol face has
// its own table. Every other name, null included, shares the second table of shapes and arrows.
char16_t SymbolCharacter(const char* faceName, unsigned char code)
{
    if (faceName && strcasecmp(faceName, "Symbol") == 0) {
        // Latin letters stand for the Greek ones of the same sound.
        static const char16_t upper[26] = {u'Α', u'Β', u'Χ', u'Δ', u'Ε', u'Φ', u'Γ', u'Η', u'Ι', u'ϑ', u'Κ', u'Λ', u'Μ',
                                           u'Ν', u'Ο', u'Π', u'Θ', u'Ρ', u'Σ', u'Τ', u'Υ', u'ς', u'Ω', u'Ξ', u'Ψ', u'Ζ'};
        static const char16_t lower[26] = {u'α', u'β', u'χ', u'δ', u'ε', u'φ', u'γ', u'η', u'ι', u'ϕ', u'κ', u'λ', u'μ',
                                           u'ν', u'ο', u'π', u'θ', u'ρ', u'σ', u'τ', u'υ', u'ϖ', u'ω', u'ξ', u'ψ', u'ζ'};
        // The letter's offset indexes the table. For example, 'D' - 'A' = 3 gives upper[3], Δ.
        if (code >= 'A' && code <= 'Z') return upper[code - 'A'];
        if (code >= 'a' && code <= 'z') return lower[code - 'a'];
        switch (code) {
        case 0xA3: return u'≤';
        case 0xA5: return u'∞';
        case 0xB0: return u'°';
        case 0xB1: return u'±';
        case 0xB3: return u'≥';
        case 0xB4: return u'×';
        case 0xB8: return u'÷';
        case 0xB9: return u'≠';
        case 0xBB: return u'≈';
        case 0xD6: return u'√';
        default: return code;
        }
    }
    // Any code with no entry comes back as the same code point, so 0x41 is drawn as 'A'.
    switch (code) {
    case 0x6C: return u'●';
    case 0x6E: return u'■';
    case 0x6F: return u'□';
    case 0xA1: return u'○';
    case 0xE7: return u'←';
    case 0xE8: return u'→';
    case 0xE9: return u'↑';
    case 0xEA: return u'↓';
    case 0xFB: return u'✗';
    case 0xFC: return u'✓';
    case 0xFD: return u'☒';
    case 0xFE: return u'☑';
    default: return code;
    }
}

// Builds a Qt font, with its metrics, for one device height, width and antialias choice. Each
// result is stored in m_realised under that key, so later calls with the same values return the
// stored entry without building it again.
const RealisedFont& GdiFont::Realise(int deviceHeight, int deviceWidth, bool antialias)
{
    // The height sits in the upper 32 bits, the width is shifted left by one, and bit 0 holds the
    // antialias flag.
    long long key = (static_cast<long long>(deviceHeight) << 32) ^ (static_cast<long long>(deviceWidth) << 1) ^ (antialias ? 1 : 0);
    // The lock covers both the lookup and the build. Two threads that ask for the same key
    // therefore build the entry once.
    std::lock_guard<std::mutex> hold(m_lock);
    auto it = m_realised.find(key);
    if (it != m_realised.end()) return it->second;

    FaceMapping face = MapFace(m_log.lfFaceName, m_log.lfPitchAndFamily);
    QFont font(QString::fromLatin1(face.family));
    font.setStretch(face.condensed ? QFont::SemiCondensed : QFont::Unstretched);
    // A weight of 0 means FW_NORMAL, as in GDI. Other weights are clamped to 1..1000 before the
    // cast.
    font.setWeight(QFont::Weight(std::clamp(m_log.lfWeight == 0 ? FW_NORMAL : int(m_log.lfWeight), 1, 1000)));
    font.setItalic(m_log.lfItalic != 0);
    font.setUnderline(m_log.lfUnderline != 0);
    font.setStrikeOut(m_log.lfStrikeOut != 0);
    font.setHintingPreference(QFont::PreferFullHinting);
    font.setKerning(false); // GDI's TextOut does not kern
    // Smoothing needs both the caller's request and a log font that does not ask for
    // NONANTIALIASED_QUALITY.
    bool smooth = antialias && m_log.lfQuality != NONANTIALIASED_QUALITY;
    font.setStyleStrategy(smooth ? QFont::PreferAntialias : QFont::NoAntialias);

    // Negative: the character (em) height. Positive: the cell height, ascent plus descent.
    int emPixels;
    // A positive height is a cell height, so it is divided by the face's cell-to-em ratio,
    // measured at 1000 px. For example, a cell of 16 with ascent plus descent of 1164 gives a
    // ratio of 1.164 and 16 / 1.164 ≈ 13.7, which rounds to 14 px. A height of 0 uses a 16-pixel
    // cell. A ratio that is not positive falls back to 1.
    if (deviceHeight < 0) {
        emPixels = -deviceHeight;
    } else {
        int cell = deviceHeight == 0 ? 16 : deviceHeight;
        QFont probe(font);
        probe.setPixelSize(1000);
        QFontMetricsF pm(probe);
        double ratio = (pm.ascent() + pm.descent()) / 1000.0;
        emPixels = int(std::lround(cell / (ratio > 0 ? ratio : 1.0)));
    }
    font.setPixelSize(std::max(1, emPixels));
    // The stretch already set is scaled by the requested width over the natural average width, and
    // the width's sign is ignored. For example, width 5, average 7.0 and SemiCondensed (87) give
    // 100 × 5 / 7 × 87 / 100 ≈ 62.
    if (deviceWidth != 0) {
        QFontMetricsF natural(font);
        double average = natural.averageCharWidth();
        if (average > 0) font.setStretch(std::clamp(int(std::lround(100.0 * std::abs(deviceWidth) / average * font.stretch() / 100.0)), 1, 4000));
    }

    RealisedFont r;
    r.font = font;
    QFontMetrics fm(font);
    TEXTMETRICA& tm = r.metrics;
    tm.tmAscent = fm.ascent();
    tm.tmDescent = fm.descent();
    tm.tmHeight = tm.tmAscent + tm.tmDescent;
    // The internal leading is whatever of the cell lies above the em. For example, ascent 13 +
    // descent 4 against a 14 px em gives 3. It never goes below 0.
    tm.tmInternalLeading = std::max(0, int(tm.tmHeight) - std::max(1, emPixels));
    tm.tmExternalLeading = std::max(0, fm.leading());
    tm.tmAveCharWidth = fm.averageCharWidth();
    tm.tmMaxCharWidth = fm.maxWidth();
    tm.tmWeight = m_log.lfWeight == 0 ? FW_NORMAL : m_log.lfWeight;
    tm.tmOverhang = 0;
    // The aspect figures and the character range below are fixed and do not depend on the face.
    tm.tmDigitizedAspectX = 96;
    tm.tmDigitizedAspectY = 96;
    tm.tmFirstChar = 0x1E;
    tm.tmLastChar = 0xFF;
    tm.tmDefaultChar = 0x1F;
    tm.tmBreakChar = 0x20;
    // GDI reports these flags as 0xFF when set and 0 when clear.
    tm.tmItalic = m_log.lfItalic ? 0xFF : 0;
    tm.tmUnderlined = m_log.lfUnderline ? 0xFF : 0;
    tm.tmStruckOut = m_log.lfStrikeOut ? 0xFF : 0;
    BYTE family = std::strcmp(face.family, "DejaVu Sans Mono") == 0 ? FF_MODERN
                  : std::strcmp(face.family, "DejaVu Serif") == 0 ? FF_ROMAN
                                                                   : FF_SWISS;
    // The installed faces are all outlines, but a form drawn with a raster face was made with
    // its text level whatever the escapement; TextOut keeps it so, and callers that ask the
    // metrics whether a face may turn get the same answer.
    BYTE outline = IsRasterFace(m_log.lfFaceName) ? 0 : TMPF_TRUETYPE | TMPF_VECTOR;
    // As in GDI, the TMPF_FIXED_PITCH bit marks a proportional face. It is therefore set for the
    // sans and serif families and left clear for the monospace one.
    tm.tmPitchAndFamily = BYTE(family | outline | (family == FF_MODERN ? 0 : TMPF_FIXED_PITCH));
    // A symbol mapping always reports SYMBOL_CHARSET. DEFAULT_CHARSET is reported as ANSI_CHARSET,
    // and any other requested charset passes through unchanged.
    tm.tmCharSet = face.symbol ? SYMBOL_CHARSET : (m_log.lfCharSet == DEFAULT_CHARSET ? ANSI_CHARSET : m_log.lfCharSet);
    r.underlinePos = fm.underlinePos();
    r.strikeOutPos = fm.strikeOutPos();
    // The line width is at least 1, so underline and strike-out strokes always have thickness.
    r.lineWidth = std::max(1, fm.lineWidth());
    const QFontMetricsF advances(font);
    // Advances are cached for printable ASCII, 0x20..0x7E. They are float values taken with
    // kerning off, matching what the font draws.
    for (char16_t c = 0x20; c < 0x7F; ++c)
        r.asciiAdvance[c] = advances.horizontalAdvance(QChar(c));
    // One counter is shared by every GdiFont. Realise calls on different fonts hold different
    // locks, so the counter must be atomic. Serials start at 1 and each realisation gets the next
    // number.
    static std::atomic<unsigned long long> serials{0};
    r.serial = ++serials;
    return m_realised.emplace(key, std::move(r)).first->second;
}

// m_symbol caches the answer, and a negative value means it has not been worked out yet. Relaxed
// ordering is enough because every thread computes the same value.
bool GdiFont::Symbol() const
{
    int symbol = m_symbol.load(std::memory_order_relaxed);
    if (symbol < 0) {
        // The face name does not change once the font is made: threads that meet here find
        // the same answer.
        symbol = MapFace(m_log.lfFaceName, m_log.lfPitchAndFamily).symbol ? 1 : 0;
        m_symbol.store(symbol, std::memory_order_relaxed);
    }
    return symbol != 0;
}

} // namespace qxgdi
