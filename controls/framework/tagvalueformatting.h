// How a tag's value is shown: the texts of a boolean, the scaling of a number and its
// decimals. The unit delivers one with every tag description of the HTTP exchange, and the
// value controls keep one per tag.
#ifndef QX_PELLINX_TAGVALUEFORMATTING_H
#define QX_PELLINX_TAGVALUEFORMATTING_H

#include "archive/archive.h"
#include "archive/cstring.h"
#include "archive/object.h"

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

    // factor * raw + offset in double precision when scaling is on; the raw value otherwise.
    double Scale(double raw) const;
    // The raw value a shown one was scaled from; false for a factor of 0, which shows every raw
    // value alike.
    bool Unscale(double shown, double& raw) const;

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
