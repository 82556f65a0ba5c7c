// CRadioOb: a group of radio buttons in one object, one button window per item of its choice
// list, stacked in equal rows; the object's value is the value of the checked item. CRadioRt:
// the same following and writing an integer variable of the data server.
#ifndef QX_OBJECTS_RADIOOB_H
#define QX_OBJECTS_RADIOOB_H

#include "objects/bmpbtnob.h"

#include "model/locallists.h"

#include <memory>
#include <vector>

// Kind ids of the run view, also the string ids of the type names.
enum : UINT {
    IDS_TYPE_RADIORT = 60460,
    IDS_TYPE_CHECKRT = 60466,
};

class CRadioOb : public CBmpBtnOb
{
    DECLARE_SERIAL(CRadioOb)
public:
    enum {
        DISPID_VALUE_RADIO = 1329,
        DISPID_INDEX = 1330,
        DISPID_ALIGNTEXTLEFT = 1331,
        DISPID_RUNCHANGE = 1332,
    };
    enum { kVersion = 0 };
    // Value of a group with no item checked.
    static constexpr LONG kNoValue = LONG(0xCDCDCDCD);
    // The most items that get a window and a row: more would be rows of no height.
    enum { kMaxItemWindows = 256 };

    CRadioOb();
    ~CRadioOb() override;

    // Tag 0, the CBmpBtnOb share, AlignTextLeft, the choice list. Without the tag (old records):
    // the CHyperCtrl share, AlignTextLeft, BackColor, ForeColor, the font, the choice list, and
    // the button style behind the marker 0x22222222.
    void Serialize(CArchive& ar) override;
    void CopyFrom(const CHyperBaseOb* other) override;
    CString GetTypeName() const override;
    void Invalidate(int recalculate, CDC* dc) override;
    void BindScripts() override;
    // Form start: a window per item, in its row; form end: the windows go.
    void RegisterName(BOOL remove) override;
    // A click on an item window (BN_CLICKED, BN_DOUBLECLICKED); ids that name no item of this
    // object are left alone.
    void Execute(UINT controlId, LPARAM notification) override;
    void SetRect(const RECT& rect) override;
    void Draw(CDC* dc) override;
    void SetText(LPCTSTR text) override;
    int GetTextList(CStringList& texts) override;
    void SetTextList(const CStringList& texts) override;
    INT_PTR CollectAccelerators(CWordArray& keys) override;
    DWORD GetWndStyle() override;
    CFont* SelectFont(CDC* dc, CFont& font) override;

    virtual LONG GetValue() { return m_value; }
    // The Value setter: only with windows; the matching items become checked and every other
    // one unchecked; the view hears of a change of the value only.
    void SetValue(LONG value);
    // Index of the first item whose value is Value; -1 when none.
    int GetIndex() const;
    void SetIndex(LONG index);
    virtual void DrawItem(CDC* dc, int index, const CRect& row);

    INT_PTR GetItemCount() const { return m_choices.GetSize(); }
    CChoiceOb* GetItem(INT_PTR index) const { return static_cast<CChoiceOb*>(m_choices.GetAt(index)); }
    // The item of a window's control id, -1 for none.
    int FindItemOfId(UINT id) const;
    // The item windows, the first being the control window.
    int GetItemWindowCount() const;
    CWnd* GetItemWindow(int index) const;
    const std::vector<CRect>& GetItemRects() const { return m_itemRects; }

    CChoiceFmt m_choices;
    LONG m_value = kNoValue;
    DWORD m_alignTextLeft = 0;
    // The height of a line in the object's font, at the last font selection.
    int m_textHeight = 0;

protected:
    void GetDispatchMap(std::vector<CDispatchMapPart>& parts) override;
    // Each item window checked exactly when its item's value is Value; TRUE when any changed.
    BOOL SyncItemChecks();
    void InvalidateItemWindows();
    // Enables every item window after the first.
    void EnableOtherItemWindows(BOOL enable);
    // Items that get a window and a row.
    int GetShownItemCount() const;
    // The item rows of a rectangle (logical units).
    void LayoutRows(const CRect& rect);

    std::vector<CRect> m_itemRects;
    std::vector<std::unique_ptr<CHyperButton>> m_itemWindows; // after the first
    std::vector<UINT> m_itemIds;

private:
    HRESULT GetValueProperty(LONG* value);
    HRESULT SetValueProperty(LONG value);
    HRESULT GetIndexProperty(LONG* index);
    HRESULT SetIndexProperty(LONG index);
    HRESULT DispRunChange();
    void DestroyItemWindows();
};

class CRadioRt : public CRadioOb
{
    DECLARE_SERIAL(CRadioRt)
public:
    enum { DISPID_VALUEID = 1345 };
    enum { kVersion = 0 };

    CRadioRt();
    ~CRadioRt() override;

    // The CRadioOb record, then tag 0 (read when there), Value and ValueID.
    void Serialize(CArchive& ar) override;
    void CopyFrom(const CHyperBaseOb* other) override;
    // Pull: with a variable, Value becomes its integer value and the matching item is checked;
    // without one the operator's choice stays.
    void BindScripts() override;
    void RegisterName(BOOL remove) override;
    // Push: a changed Value goes to an integer variable; its store mask.
    LONG RefreshState(CDataExchange* dx) override;

    LONG m_valueId = 0;
    IVarGet* m_variable = nullptr;

protected:
    void GetDispatchMap(std::vector<CDispatchMapPart>& parts) override;

private:
    HRESULT SetValueIdProperty(LONG value);
};

#endif
