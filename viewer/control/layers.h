// The viewer's layers: each carries a rights mask, and a layer is shown only when the user's
// access rights share a bit with it. A viewer form has three standard layers, masks 1, 2 and 4.
#ifndef QX_CONTROL_LAYERS_H
#define QX_CONTROL_LAYERS_H

#include "model/layers.h"

class CHyperViewOb;

// Names of the three standard layers.
enum : UINT {
    IDS_LAYER_SECOND = 3022,
    IDS_LAYER_FIRST = 3023,
    IDS_LAYER_THIRD = 3024,
};

class CGMLayerOb : public CLayerOb
{
    DECLARE_DYNCREATE(CGMLayerOb)
public:
    // The layer's record, then the mask (32-bit).
    void Serialize(CArchive& ar) override;
    void CopyFrom(const CLayerOb& other) override;
    BOOL IsEqual(const CLayerOb& other) const override;

    DWORD m_mask = 4;
};

class CGMLayerFmt : public CLayerFmt
{
    DECLARE_SERIAL(CGMLayerFmt)
public:
    // The list's record; after a read the first three layers get the masks 1, 2 and 4 whatever
    // the file held (the standard layers' rights are the viewer's, not the form's).
    void Serialize(CArchive& ar) override;
    CLayerOb* CreateElement() const override;
    // Appends the three standard layers with the list's next ids.
    void CreateStandardLayers();
    // With apply set, shows each layer of the page whose mask shares a bit with the rights and
    // hides the others.
    void ApplyRights(CHyperViewOb& page, DWORD rights, BOOL apply) const;
};

#endif
