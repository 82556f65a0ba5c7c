/* A grid cell's properties. A cell keeps only what was set on it; the grid fills the rest from
 * the column's default cell, then from the grid's default cell (the headings from the heading
 * default), so one colour set on the grid reaches every cell that does not set its own. */
#ifndef QX_GRIDCTL_UGCELL_H
#define QX_GRIDCTL_UGCELL_H

#include "gdi/wingdi.h"

#include <memory>
#include <string>

// Border bits: one-pixel lines in the cell's text colour.
constexpr int UG_BDR_LEFT = 1;
constexpr int UG_BDR_TOP = 2;
constexpr int UG_BDR_RIGHT = 4;
constexpr int UG_BDR_BOTTOM = 8;

// Alignment flags (one horizontal and one vertical).
constexpr short UG_ALIGNLEFT = 1;
constexpr short UG_ALIGNRIGHT = 2;
constexpr short UG_ALIGNCENTER = 4;
constexpr short UG_ALIGNTOP = 8;
constexpr short UG_ALIGNBOTTOM = 16;
constexpr short UG_ALIGNVCENTER = 32;

// Cell types: an in-cell edit, or a drop-down list of the cell's list items.
constexpr int UG_CELLTYPE_NORMAL = 0;
constexpr int UG_CELLTYPE_DROPLIST = 1;
// Cell type option of a drop-down list: its button shows on the current cell only.
constexpr long UG_DROPLIST_HIDEBUTTON = 0x200;
// Cell type notification codes: a list is about to open, an item was chosen.
constexpr long UG_DROPLIST_START = 100;
constexpr long UG_DROPLIST_SELECT = 101;

// Data kinds, for sorting: text, and the kinds compared as numbers.
constexpr int UG_DATA_TEXT = 1;
constexpr int UG_DATA_NUMBER = 2;
constexpr int UG_DATA_INTEGER = 3;
constexpr int UG_DATA_CURRENCY = 5;

// Bounds on what a cell holds: a form decides these texts.
constexpr size_t kUGMaxText = 4096;
constexpr size_t kUGMaxMask = 1024;
constexpr size_t kUGMaxListText = 65536;

class QX_EXPORT CUGCell
{
public:
    // Which properties a cell sets.
    enum : unsigned {
        kText = 1u << 0,
        kBackColor = 1u << 1,
        kTextColor = 1u << 2,
        kBorder = 1u << 3,
        kAlignment = 1u << 4,
        kMask = 1u << 5,
        kCellType = 1u << 6,
        kCellTypeEx = 1u << 7,
        kListItems = 1u << 8,
        kDataType = 1u << 9,
    };

    CUGCell() = default;
    CUGCell(const CUGCell& other);
    CUGCell& operator=(const CUGCell& other);
    CUGCell(CUGCell&&) noexcept = default;
    CUGCell& operator=(CUGCell&&) noexcept = default;

    // Forgets every property.
    void ClearAll() { *this = CUGCell(); }
    unsigned GetPropertyFlags() const { return m_set; }
    BOOL IsPropertySet(unsigned property) const { return (m_set & property) != 0; }
    // Copies the properties set in `other` over this cell's.
    void CopyInfoFrom(const CUGCell& other);

    // Texts are cut at their bound, never inside a UTF-8 character.
    void SetText(LPCSTR text);
    LPCSTR GetText() const { return m_text.c_str(); }
    void SetBackColor(COLORREF color) { m_back = color, m_set |= kBackColor; }
    COLORREF GetBackColor() const { return m_back; }
    void SetTextColor(COLORREF color) { m_fore = color, m_set |= kTextColor; }
    COLORREF GetTextColor() const { return m_fore; }
    void SetBorder(int bits) { m_border = bits & 0xF, m_set |= kBorder; }
    int GetBorder() const { return m_border; }
    void SetAlignment(short flags) { m_alignment = short(flags & 0x3F), m_set |= kAlignment; }
    short GetAlignment() const { return m_alignment; }
    // An entry mask: '&' any character, '9' a digit, '#' a digit or a sign, anything else itself;
    // an entry is no longer than its mask. Empty: no mask.
    void SetMask(LPCSTR mask);
    LPCSTR GetMask() const { return m_extra ? m_extra->mask.c_str() : ""; }
    void SetCellType(int type) { m_cellType = type, m_set |= kCellType; }
    int GetCellType() const { return m_cellType; }
    void SetCellTypeEx(long options) { m_cellTypeEx = options, m_set |= kCellTypeEx; }
    long GetCellTypeEx() const { return m_cellTypeEx; }
    // A drop-down list's items, each followed by a line feed.
    void SetListItems(LPCSTR items);
    LPCSTR GetListItems() const { return m_extra ? m_extra->list.c_str() : ""; }
    void SetDataType(int kind) { m_dataType = kind, m_set |= kDataType; }
    int GetDataType() const { return m_dataType; }

private:
    // What few cells have: kept apart, so that a grid of many cells stays small.
    struct Extra
    {
        std::string mask;
        std::string list;
    };
    void SetExtra(std::string Extra::*field, std::string value);

    unsigned m_set = 0;
    COLORREF m_back = RGB(255, 255, 255);
    COLORREF m_fore = RGB(0, 0, 0);
    int m_border = 0;
    short m_alignment = UG_ALIGNLEFT | UG_ALIGNVCENTER;
    int m_cellType = UG_CELLTYPE_NORMAL;
    long m_cellTypeEx = 0;
    int m_dataType = UG_DATA_TEXT;
    std::string m_text;
    std::unique_ptr<Extra> m_extra;
};

// Whether `text` fits `mask` (see CUGCell::SetMask); every text fits an empty mask.
QX_EXPORT bool UGMaskAccepts(const std::string& mask, const std::string& text);

#endif
