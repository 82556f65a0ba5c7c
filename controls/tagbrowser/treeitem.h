// The nodes of a selection control's tree: stations, groups and folders (structure nodes, kind 0)
// and the tags and logged tags a designer can choose (kind 1), each with the record it stands for.
#ifndef QX_PELLINX_TREEITEM_H
#define QX_PELLINX_TREEITEM_H

#include "archive/cstring.h"
#include "ui/columntree.h"
#include "ui/imagelist.h"

#include <memory>
#include <vector>

// What a node's data points at: a station, a tag or a logged tag record. The selection controls
// delete it with the node.
class QMCRecord
{
public:
    virtual ~QMCRecord() = default;
};

class QMCTreeItem;

// An ordered list of nodes; the root of a combo's tree also has the column titles, their widths
// and the image list (owned).
class QMCTreeItemList
{
public:
    std::vector<QMCTreeItem*> m_items;
    std::vector<CString> m_columnTitles;
    std::vector<int> m_columnWidths;
    std::unique_ptr<CImageList> m_images;

    bool IsEmpty() const { return m_items.empty(); }
    size_t GetCount() const { return m_items.size(); }
    void AddHead(QMCTreeItem* item) { m_items.insert(m_items.begin(), item); }
    void AddTail(QMCTreeItem* item) { m_items.push_back(item); }
    void AddColumn(const CString& title, int width)
    {
        m_columnTitles.push_back(title);
        m_columnWidths.push_back(width);
    }
};

class QMCTreeItem
{
public:
    QMCTreeItem(const CString& text, int image, int kind, const CString& columnOwner, QMCRecord* data)
        : m_text(text), m_image(image), m_columnOwner(columnOwner), m_data(data), m_kind(kind)
    {
    }
    // Neither the children nor the data: the combo's clearing deletes them in its order.
    virtual ~QMCTreeItem() = default;
    virtual int GetKind() const { return m_kind; }

    CString m_text;
    int m_image;
    CString m_columnOwner;
    QMCRecord* m_data;
    int m_kind;
    QMCTreeItemList m_children;
    std::vector<CString> m_columns;
    HCTITEM m_treeHandle = nullptr;
    int m_listIndex = -1;
};

#endif
