#include "framework/tagvalueformatting.h"

IMPLEMENT_SERIAL(CTagValueFormatting, CObject, VERSIONABLE_SCHEMA | 1)

CTagValueFormatting::CTagValueFormatting(const CTagValueFormatting& other)
    : CObject(), m_falseText(other.m_falseText), m_trueText(other.m_trueText), m_scaling(other.m_scaling),
      m_decimals(other.m_decimals), m_offset(other.m_offset), m_factor(other.m_factor)
{
}

CTagValueFormatting& CTagValueFormatting::operator=(const CTagValueFormatting& other)
{
    m_falseText = other.m_falseText;
    m_trueText = other.m_trueText;
    m_scaling = other.m_scaling;
    m_decimals = other.m_decimals;
    m_offset = other.m_offset;
    m_factor = other.m_factor;
    return *this;
}

void CTagValueFormatting::Serialize(CArchive& ar)
{
    if (ar.IsStoring()) {
        ar << m_falseText << m_trueText;
        StoreFlag(ar, m_scaling != 0);
        ar << m_decimals << m_offset << m_factor;
    } else {
        ar >> m_falseText >> m_trueText;
        m_scaling = LoadFlag(ar) ? 1 : 0;
        ar >> m_decimals >> m_offset >> m_factor;
    }
}

bool CTagValueFormatting::operator==(const CTagValueFormatting& other) const
{
    return m_falseText == other.m_falseText && m_trueText == other.m_trueText &&
           (m_scaling != 0) == (other.m_scaling != 0) && m_decimals == other.m_decimals &&
           m_offset == other.m_offset && m_factor == other.m_factor;
}

double CTagValueFormatting::Scale(double raw) const
{
    if (!m_scaling)
        return raw;
    return double(m_factor) * raw + double(m_offset);
}

bool CTagValueFormatting::Unscale(double shown, double& raw) const
{
    if (!m_scaling) {
        raw = shown;
        return true;
    }
    if (m_factor == 0.0f)
        return false;
    raw = (shown - double(m_offset)) / double(m_factor);
    return true;
}

void StoreFlag(CArchive& ar, bool value)
{
    ar << BYTE(value ? 1 : 0);
}

bool LoadFlag(CArchive& ar)
{
    BYTE value = 0;
    ar >> value;
    return value != 0;
}
