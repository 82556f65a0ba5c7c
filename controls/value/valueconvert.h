// What the label and the grid share in reading a tag: a polled register as the tag's type holds
// it, one variant type for each kind of number, when a value counts as changed, and the viewer's
// demand-sampling switch.
#ifndef QX_PELLINX_VALUE_VALUECONVERT_H
#define QX_PELLINX_VALUE_VALUECONVERT_H

#include "com/variant.h"
#include "ui/olestock.h"
struct IOleClientSite;

// The register's raw value as a variant of the address type; VT_EMPTY for a type without one.
VARIANT RawToVariant(DWORD raw, LONG type);

// VT_UI1 and VT_UI2 widen to signed types, VT_UI4 to VT_I4 when it fits, else VT_R8, so that
// a value compares and formats alike whichever way it came.
void NormaliseVariant(VARIANT& value);

// Whether two normalised values are the same, so that a control need not show the second again:
// alike to the byte, texts by their characters, and a NaN the same as any other NaN (a NaN is
// never equal to itself, and a register holding one would otherwise be shown again at every
// poll). Used by the label and the grid alike.
bool SameTagValue(const VARIANT& a, const VARIANT& b);

// Whether an OLE colour names a colour: an RGB value, a palette entry or a system colour the
// drawing layer knows. Anything else (-2, 0x8000FFFF) would be drawn black, whatever the other
// colours: the value controls' colour puts refuse it, and a stored one loads as the default.
bool IsOleColor(OLE_COLOR color);
// The stored colour, or the default when it names none.
OLE_COLOR StoredColor(OLE_COLOR stored, OLE_COLOR fallback);

// Whether the viewer behind the site asks for demand sampling ("DemandSamplingInSorvik").
bool ReadDemandSampling(IOleClientSite* site);

#endif
