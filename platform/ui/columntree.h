// A tree control with extra columns: each item has a text and an image in the tree column and
// texts in the columns after it, item data, and children that show while it is expanded. It
// draws itself (header row when the columns have titles, lines, buttons, images, texts), scrolls
// by its scroll bar, the wheel and the keys, selects by click and arrow keys, and tells its
// parent by WM_NOTIFY: CTN_SELCHANGED after the selection changed, NM_DBLCLK on a double click.
#ifndef QX_UI_COLUMNTREE_H
#define QX_UI_COLUMNTREE_H

#include "ui/imagelist.h"
#include "ui/wnd.h"

#include "archive/cstring.h"

#include <memory>
#include <vector>

struct SColumnTreeItem;
using HCTITEM = SColumnTreeItem*;
#define CTI_ROOT (reinterpret_cast<HCTITEM>(-0x10000))

constexpr UINT CTN_SELCHANGED = 0xFFFFF010u;

// Styles of the tree (the common tree's): buttons, lines, lines at the root.
enum : DWORD { CTS_HASBUTTONS = 0x1, CTS_HASLINES = 0x2, CTS_LINESATROOT = 0x20 };

struct NMCOLUMNTREE
{
    NMHDR hdr;
    HCTITEM oldItem;
    HCTITEM newItem;
};

class QX_EXPORT CColumnTreeCtrl : public CWnd
{
    DECLARE_DYNAMIC(CColumnTreeCtrl)

public:
    CColumnTreeCtrl();
    ~CColumnTreeCtrl() override;

    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    // Takes the place, id, style and tab position of a dialog item, which it destroys.
    BOOL CreateOver(UINT id, CWnd* parent);

    static constexpr int RowHeight = 18;
    static constexpr int Indent = 19;

    // Columns: column 0 is the tree's own; a new one goes at `column` (1 and up), left-aligned.
    int InsertColumn(int column, LPCSTR title, int width);
    int GetColumnCount() const { return int(m_columns.size()); }
    int GetColumnWidth(int column) const;
    BOOL SetColumnWidth(int column, int width);
    CString GetColumnTitle(int column) const;
    // Widens or narrows column 0 to its widest shown text (indent and image included).
    int FitTreeColumn();
    // Widens a column after the tree's (1 and up) to its whole title, with the margins it is
    // drawn with; never narrows it. Answers the width.
    int FitColumnToTitle(int column);

    DWORD GetTreeStyle() const { return m_treeStyle; }
    void SetTreeStyle(DWORD style);
    DWORD GetExtendedStyle() const { return m_exStyle; }
    void ModifyExtendedStyle(DWORD remove, DWORD add) { m_exStyle = (m_exStyle & ~remove) | add; }
    // Whether the header row shows (the column titles are drawn only with it).
    void ShowHeader(BOOL show);
    BOOL HasHeader() const { return m_header; }

    void SetImageList(CImageList* images);
    CImageList* GetImageList() const { return m_images; }

    // Adds an item as the last child of `parent` (CTI_ROOT or null for the top level).
    HCTITEM InsertItem(LPCSTR text, int image, HCTITEM parent = CTI_ROOT);
    void DeleteAllItems();
    BOOL SetSubItemText(HCTITEM item, int column, LPCSTR text);
    CString GetItemText(HCTITEM item, int column = 0) const;
    BOOL SetItemImage(HCTITEM item, int image, int selectedImage);
    int GetItemImage(HCTITEM item) const;
    BOOL SetItemData(HCTITEM item, DWORD_PTR data);
    DWORD_PTR GetItemData(HCTITEM item) const;

    HCTITEM GetRootItem() const;
    HCTITEM GetChildItem(HCTITEM item) const;
    HCTITEM GetNextSiblingItem(HCTITEM item) const;
    HCTITEM GetParentItem(HCTITEM item) const;
    int GetCount() const;

    BOOL Expand(HCTITEM item, BOOL expand);
    BOOL IsExpanded(HCTITEM item) const;
    // Selects the item (null: none), telling the parent when the selection changed.
    BOOL SelectItem(HCTITEM item);
    HCTITEM GetSelectedItem() const { return m_selected; }
    // Expands the item's ancestors and scrolls so that its row shows.
    BOOL EnsureVisible(HCTITEM item);
    // The row rectangle of a shown item in client coordinates; FALSE when it does not show.
    BOOL GetItemRect(HCTITEM item, RECT* rect) const;
    // The item whose row holds the point, or null.
    HCTITEM HitTest(POINT point) const;
    // The first row shown (rows scrolled off the top).
    int GetScrollRow() const { return m_scroll; }
    // Items in the order they show (expanded items' children after them).
    std::vector<HCTITEM> VisibleItems() const;

protected:
    afx_msg void OnPaint();
    afx_msg void OnLButtonDown(UINT flags, CPoint point);
    afx_msg void OnLButtonDblClk(UINT flags, CPoint point);
    afx_msg void OnKeyDown(UINT key, UINT repeat, UINT flags);
    afx_msg UINT OnGetDlgCode();
    afx_msg void OnSize(UINT type, int cx, int cy);
    afx_msg void OnVScroll(UINT code, UINT position, CScrollBar* bar);
    afx_msg BOOL OnMouseWheel(UINT flags, short delta, CPoint point);
    DECLARE_MESSAGE_MAP()

private:
    struct SColumn
    {
        CString title;
        int width;
    };
    static const char* ClassName();
    bool Owns(HCTITEM item) const;
    void Notify(UINT code, HCTITEM oldItem, HCTITEM newItem);
    // After any change: the scroll position kept within the rows, the scroll bar and the picture
    // brought up to date.
    void Changed();
    void ScrollTo(int row);
    int Top() const { return m_header ? RowHeight : 0; }
    int RowsShown() const;
    void DrawItemRow(CDC& dc, HCTITEM item, int row, const RECT& client);

    std::vector<std::unique_ptr<SColumnTreeItem>> m_top;
    std::vector<SColumn> m_columns;
    CImageList* m_images = nullptr;
    HCTITEM m_selected = nullptr;
    int m_scroll = 0; // rows scrolled off the top
    DWORD m_treeStyle = 0;
    DWORD m_exStyle = 0;
    BOOL m_header = FALSE;
};

struct SColumnTreeItem
{
    CString text;
    int image = -1;
    int selectedImage = -1;
    DWORD_PTR data = 0;
    bool expanded = false;
    SColumnTreeItem* parent = nullptr;
    std::vector<CString> columns; // columns 1, 2, ...
    std::vector<std::unique_ptr<SColumnTreeItem>> children;
};

#endif
