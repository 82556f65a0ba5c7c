// The page's by-reference events of a value and a cancel flag, as the label and the grid fire
// them before a write.
#ifndef QX_PELLINX_VALUE_CANCELEVENT_H
#define QX_PELLINX_VALUE_CANCELEVENT_H

#include "com/variant.h"

// Fires through `fire(valueRef, cancelRef)`; true when the page cancelled. The page may change
// the value.
template <class Fire> bool FireCancellable(VARIANT& value, Fire fire)
{
    VARIANT cancel;
    VariantInit(&cancel);
    cancel.vt = VT_BOOL;
    cancel.boolVal = VARIANT_FALSE;
    VARIANT valueRef;
    VARIANT cancelRef;
    VariantInit(&valueRef);
    VariantInit(&cancelRef);
    valueRef.vt = VT_BYREF | VT_VARIANT;
    valueRef.pvarVal = &value;
    cancelRef.vt = VT_BYREF | VT_VARIANT;
    cancelRef.pvarVal = &cancel;
    fire(valueRef, cancelRef);
    VARIANT flag;
    VariantInit(&flag);
    const bool cancelled =
        SUCCEEDED(VariantChangeType(&flag, &cancel, 0, VT_BOOL)) && flag.boolVal != VARIANT_FALSE;
    VariantClear(&cancel);
    return cancelled;
}

#endif
