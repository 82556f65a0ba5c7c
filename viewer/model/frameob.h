// The frame object of a form document, as far as the first floor needs it: the base of
// relative variable ids that the form's local lists reserve while the form runs. The frame's
// record, window and automation come with the page and frame objects.
#ifndef QX_MODEL_FRAMEOB_H
#define QX_MODEL_FRAMEOB_H

#include "model/baseob.h"

class CHyperFrameOb : public CHyperBaseOb
{
    DECLARE_DYNAMIC(CHyperFrameOb)
public:
    CHyperFrameOb();
    ~CHyperFrameOb() override;

    int GetCategory() const override;
    UINT GetVariableBase() const override;
    // The local lists give the frame the first id of the block they reserved.
    void SetVariableBase(UINT base) { m_variableBase = base; }

private:
    UINT m_variableBase = 0;
};

#endif
