/* Fonts: the GDI font object over a Qt font, the face map from the usual Windows faces to the
 * installed DejaVu faces, and the metrics GDI reports. Internal to the drawing layer. Text
 * needs a Qt application object (QGuiApplication) in the process. */
#ifndef QX_GDI_FONTS_H
#define QX_GDI_FONTS_H

#include "gdi/gdiobjects.h"

#include <QFont>
#include <QFontMetrics>

#include <array>
#include <atomic>
#include <map>
#include <mutex>
#include <string>

namespace qxgdi {

/* A font made for one device height: the Qt font and the metrics GDI gives for it. */
struct RealisedFont {
    QFont font;
    TEXTMETRICA metrics{};
    int underlinePos = 0; // below the baseline, device pixels
    int strikeOutPos = 0; // above the baseline
    int lineWidth = 1;
    // The advances of the printable ASCII characters (0x20 to 0x7E), as QFontMetricsF gives
    // them: asked once here instead of at every DrawText that measures a paragraph.
    std::array<qreal, 0x80> asciiAdvance{};
    // This realised font among all there have been (never reused), for caches of its measures.
    unsigned long long serial = 0;
};

class GdiFont : public GdiObject
{
public:
    DWORD Type() const override { return OBJ_FONT; }
    /* The font at a height in device pixels with the sign of lfHeight (negative: character
     * height, positive: cell height, 0: the default height) and a width (0: natural). */
    const RealisedFont& Realise(int deviceHeight, int deviceWidth, bool antialias);
    /* Whether the face is drawn through a symbol table (MapFace), found once. */
    bool Symbol() const;

    LOGFONTA m_log{};

private:
    mutable std::atomic<int> m_symbol{-1}; // unknown yet
    std::mutex m_lock;
    std::map<long long, RealisedFont> m_realised;
};

/* The installed family a face name is drawn with, and whether it is condensed. */
struct FaceMapping {
    const char* family;
    bool condensed;
    bool symbol; // 8-bit symbol codes, drawn through the symbol table
};
FaceMapping MapFace(const char* faceName, BYTE pitchAndFamily);

/* Whether a face name (any case) is one of Windows' raster faces, which draw level whatever
 * the escapement and report neither TMPF_VECTOR nor TMPF_TRUETYPE. */
bool IsRasterFace(const char* faceName);

/* The Unicode character a symbol font draws for an 8-bit code. */
char16_t SymbolCharacter(const char* faceName, unsigned char code);

} // namespace qxgdi

#endif
