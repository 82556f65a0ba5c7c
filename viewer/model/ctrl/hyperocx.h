// Hosted controls on a form: CExtOcx, the control's saved state as an opaque block, and
// CHyperOcx, the window-backed object base that hosts a control and keeps that block. The
// control gets its state through IPersistStreamInit from a memory stream over the block, and
// gives it back the same way.
#ifndef QX_MODEL_CTRL_HYPEROCX_H
#define QX_MODEL_CTRL_HYPEROCX_H

#include "model/ctrl/hyperctrl.h"

#include "com/objidl.h"

#include <vector>

// The type name of hosted controls.
constexpr UINT IDS_HOSTED_CONTROL_TYPENAME = 60469;

class CExtOcx : public CObject
{
    DECLARE_DYNCREATE(CExtOcx)
public:
    CExtOcx() = default;
    ~CExtOcx() override = default;

    // Version tag 0, the byte count (DWORD), the bytes. Without a tag nothing is read and the
    // block stays as it was. A count beyond what the file still holds is a file cut short (the
    // archive's end-of-file exception), before anything is allocated.
    void Serialize(CArchive& ar) override;

    virtual void CopyFrom(const CExtOcx& other) { m_bytes = other.m_bytes; }
    virtual BOOL IsEqual(const CExtOcx& other) const { return m_bytes == other.m_bytes; }
    virtual BOOL IsDifferent(const CExtOcx& other) const { return !IsEqual(other); }

    DWORD GetSize() const { return DWORD(m_bytes.size()); }
    BOOL IsEmpty() const { return m_bytes.empty(); }

    std::vector<BYTE> m_bytes;
};

class CHyperOcx : public CHyperCtrl
{
    DECLARE_SERIAL(CHyperOcx)
public:
    CHyperOcx() = default;
    ~CHyperOcx() override = default;

    // The CHyperCtrl record, then the state block's.
    void Serialize(CArchive& ar) override;
    void CopyFrom(const CHyperBaseOb* other) override;
    CString GetTypeName() const override;
    // The hosted control's IUnknown (wantUnknown) or IDispatch, with a reference for the
    // caller; none without a control.
    LPUNKNOWN GetControlInterface(BOOL wantUnknown) override;
    BOOL CreateCtrlWindow() override { return CreateWnd(0, 0); }
    // The imitation is all the object draws: the control's window shows itself.
    BOOL PaintsItself() override { return FALSE; }
    // The control draws itself (IViewObject) in a design view and when printing; the framed
    // imitation without a control.
    void DrawImitation(CDC* dc) override;

    // The window object that carries the control; none here.
    virtual CWnd* CreateControlWnd() { return nullptr; }

    // The control's IPersistStreamInit (with a reference) and a new empty memory stream in
    // *stream; none (and no stream) when the control has no such interface.
    IPersistStreamInit* QueryPersistStream(IStream** stream);
    // The control's state into block (the object's own when none), its dirty flag cleared;
    // FALSE when it cannot be saved.
    BOOL SaveControlState(CExtOcx* block = nullptr);
    // A stream over the block's bytes at position 0 (with a reference); none when the block is
    // empty.
    IStream* GetStateStream();
    // Loads the control from block (the object's own when none) and places its window; TRUE at
    // once for an empty block, FALSE when the control refuses it or cannot load.
    BOOL LoadControlState(CExtOcx* block = nullptr);

    CExtOcx m_extOcx;

protected:
    // The hosted control's IUnknown (no reference added); none without a control.
    LPUNKNOWN GetControlUnknown() const;
};

#endif
