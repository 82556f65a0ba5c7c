// The tag field of the controls' property pages: a browse combo listing every tag of the station
// file's station, and a tree of its groups and tags behind the "..." button.
#ifndef QX_PELLINX_TAGSELECTCTL_H
#define QX_PELLINX_TAGSELECTCTL_H

#include "tagbrowser/browsecombo.h"
#include "tagbrowser/tagrecords.h"

struct ITagBrowser;
class CDataExchange;

constexpr UINT IDS_TAG_COLUMN_DESCRIPTION = 5001;
constexpr UINT IDS_TAG_COLUMN_ADDRESS = 5002;
constexpr UINT IDS_TAG_NAME_INVALID = 5003;
constexpr UINT IDS_TAGS_NO_DOCUMENT = 5511;

class CTagSelectCtl2 : public QMCStationComboBase
{
public:
    using TagFilter = BOOL (*)(QMCTag* tag);
    using NameValidator = BOOL (*)(const CString& name);

    CTagSelectCtl2();
    ~CTagSelectCtl2() override;

    virtual BOOL Initialize(UINT id, CWnd* parent, BOOL strict = TRUE, TagFilter filter = nullptr,
                            NameValidator validator = &CTagSelectCtl2::ValidateName);
    virtual void LoadTags(QMCTreeItemList& root);

    void SetTagFilter(TagFilter filter) { m_tagFilter = filter; }
    void SetNameValidator(NameValidator validator) { m_nameValidator = validator; }
    void SetSource(const CString& stationFile, const CString& currentName);
    // 1 with the tag filled when a tag is designated (or, in free mode, a name typed), else 0.
    int FindTag(QMCTag& tag, CDataExchange* dx);

    // In the form viewer the form's tags sit under a "Tags" folder of the tree, named with their
    // station ("North.Temp"). The tag of a name given without its station: the tag node at any
    // depth under such a folder (its name compared without regard to case) named the default
    // station's name, a dot and the name, or the name alone, case ignored; null when there is
    // none. Raises string 5511 when the tree holds nothing (no document was listed).
    const QMCTag* FindViewerTag(const CString& defaultStation, const CString& name) const;

    // The default validator: a C identifier, else message 5003.
    static BOOL ValidateName(const CString& name);

    BOOL IsCurrentItem(QMCTreeItem* node) override;

protected:
    void LoadStationTags(ITagBrowser* browser, QMCTreeItemList& children);

    TagFilter m_tagFilter = nullptr;
    NameValidator m_nameValidator = &CTagSelectCtl2::ValidateName;
    CString m_currentName;
};

// A tree node for a tag: its image by the tag kind, its description and address as columns.
QMCTreeItem* MakeTagNode(QMCTag* tag);

#endif
