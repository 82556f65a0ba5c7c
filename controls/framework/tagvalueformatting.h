// How a tag's value is shown: the texts of a boolean, the scaling of a number and its
// decimals. The unit delivers one with every tag description of the HTTP exchange, and the
// value controls keep one per tag.
#ifndef QX_PELLINX_TAGVALUEFORMATTING_H
#define QX_PELLINX_TAGVALUEFORMATTING_H

#include "archive/archive.h"
#include "archive/cstring.h"
#include "archive/object.h"
#include "com/variant.h"

#include <string>

enum : UINT {
    IDS_WRITE_BETWEEN_SCALED = 5597, // %1 the entry, %2 and %3 the nearest values the tag takes
};

class CTagValueFormatting : public CObject
{
    DECLARE_SERIAL(CTagValueFormatting)

public:
    CTagValueFormatting() = default;
    CTagValueFormatting(const CTagValueFormatting& other);
    CTagValueFormatting& operator=(const CTagValueFormatting& other);

    // False text, true text, scaling flag, decimals, offset, factor; no class tag.
    void Serialize(CArchive& ar) override;

    bool operator==(const CTagValueFormatting& other) const;
    bool operator!=(const CTagValueFormatting& other) const { return !(*this == other); }

    // The factor and the offset as the decimal numbers the unit gave: the unit keeps them as
    // floats, and 0.1 means 0.1, not the float nearest it.
    double Factor() const;
    double Offset() const;
    // factor * raw + offset when scaling is on, to 15 significant digits (what the decimals the
    // unit gave stand for, without the binary tail: 0.1 * 1001 is 100.1); the raw value otherwise.
    double Scale(double raw) const;
    // The raw value a shown one was scaled from, in double; false for a factor of 0, which shows
    // every raw value alike.
    bool Unscale(double shown, double& raw) const;
    // The scaled value as the controls show it: the tag's decimals, the operator's decimal sign.
    CString ScaledText(double raw, bool isFloat) const;
    // An operator's entry in the units shown, read as the raw value a tag of the type index holds:
    // a Float's float; a whole-number type's nearest whole number when the entry names it within
    // the arithmetic's precision, else refused naming the two nearest values it can take; then the
    // type's range, told in the units shown. `shown` gets the entry's number for a range check.
    HRESULT ReadEntry(const std::string& text, int type, double& shown, double& raw, CString& why) const;

    CString m_falseText;
    CString m_trueText;
    BYTE m_scaling = 0;
    BYTE m_decimals = 2;
    float m_offset = 0.0f;
    float m_factor = 1.0f;
};

// The archive forms the exchange's records share: a boolean is one byte, written 0 or 1 and
// read as true when it is not 0.
void StoreFlag(CArchive& ar, bool value);
bool LoadFlag(CArchive& ar);

#endif
