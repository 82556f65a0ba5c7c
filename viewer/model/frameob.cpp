#include "model/frameob.h"

IMPLEMENT_DYNAMIC(CHyperFrameOb, CHyperBaseOb)

CHyperFrameOb::CHyperFrameOb() = default;
CHyperFrameOb::~CHyperFrameOb() = default;

int CHyperFrameOb::GetCategory() const
{
    return CategoryFrame;
}

UINT CHyperFrameOb::GetVariableBase() const
{
    return m_variableBase;
}
