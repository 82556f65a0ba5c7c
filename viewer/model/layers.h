// Layers of a form page. Every object names its layer by id; a hidden layer hides its objects
// and a locked one makes them count as hidden or locked. The page owns one CLayerFmt.
#ifndef QX_MODEL_LAYERS_H
#define QX_MODEL_LAYERS_H

#include "model/listfmt.h"

// Name of a new layer.
constexpr UINT IDS_NEW_LAYER_NAME = 27456;

class CLayerOb : public CObject
{
    DECLARE_DYNCREATE(CLayerOb)
public:
    CLayerOb();
    ~CLayerOb() override;

    // Record (no version tag): id (WORD), name (archive string), visible, locked (32-bit each).
    void Serialize(CArchive& ar) override;
    virtual void CopyFrom(const CLayerOb& other);
    // Same name and flags; the id is not compared.
    virtual BOOL IsEqual(const CLayerOb& other) const;

    LONG m_id = 0; // 16 bits in the record
    CString m_name;
    LONG m_visible = 0;
    LONG m_locked = 0;
};

class CLayerFmt : public CHyperListOf<CLayerOb>
{
    DECLARE_SERIAL(CLayerFmt)
public:
    CLayerFmt();
    ~CLayerFmt() override;

    // Record: version tag 1, current layer index (WORD), next id (WORD, only behind a tag),
    // only-current-editable flag (BYTE, version 1 on), then the list of layers. Loading
    // empties the list first and brings the current index within the list.
    void Serialize(CArchive& ar) override;

    // Elements come from CreateElement, which derived lists change.
    CObject* NewElement() const override;

    // The layers and the three members.
    virtual void CopyFrom(const CLayerFmt& other);
    // A new empty layer.
    virtual CLayerOb* CreateElement() const;
    // Appends a visible, unlocked layer named by string 27456 with the next id.
    CLayerOb* AddLayer();

    // The visible flag of FindLayer's layer, 0 when there is none.
    LONG IsLayerVisible(LONG id) const;
    LONG IsLayerObVisible(const CLayerOb* layer) const { return layer->m_visible; }
    // 1 when only the current layer is editable and this is not it; else the locked flag of
    // FindLayer's layer, 0 when there is none.
    LONG IsLayerLocked(LONG id) const;
    LONG IsLayerObLocked(const CLayerOb* layer) const;
    // The id of the layer at the current index; 0 when the list is empty.
    LONG GetCurrentLayerId() const;
    // Index of the first layer with that id, -1 when none.
    int IndexOfId(LONG id) const;
    // A negative id: the current layer; 0: the first layer; else the layer with that id.
    CLayerOb* FindLayer(LONG id) const;
    CLayerOb* GetLayer(INT_PTR index) const { return GetEntry(index); }

    BOOL m_onlyCurrentEditable = FALSE;
    int m_currentLayer = 0;
    LONG m_nextId = 0;

private:
    CLayerOb* GetCurrentLayer() const;
};

#endif
