// The caption alignment that texts, frames and connectors store: 0 left, 2 right (the values of
// the drawing layer's text-align flags), anything else centred. A value from a form or a script
// never reaches DrawText as raw flags.
#ifndef QX_OBJECTS_TEXTALIGN_H
#define QX_OBJECTS_TEXTALIGN_H

#include "gdi/dc.h"

enum : LONG { kAlignLeft = 0, kAlignRight = 2, kAlignCentre = 6 };

inline UINT DrawTextAlignOf(LONG alignment)
{
    switch (alignment) {
    case kAlignLeft:
        return DT_LEFT;
    case kAlignRight:
        return DT_RIGHT;
    default:
        return DT_CENTER;
    }
}

#endif
