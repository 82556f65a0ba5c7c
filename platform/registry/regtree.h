// The in-memory form of one store file: a tree of keys holding typed values.
#ifndef QX_REGISTRY_REGTREE_H
#define QX_REGISTRY_REGTREE_H

#include "base/wintypes.h"

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Key and value names compare without case: ASCII and the common European letters
// (Latin-1, Latin Extended-A, Greek, Cyrillic) fold to lower case; other bytes compare as they are.
QX_EXPORT std::string FoldName(std::string_view name);
QX_EXPORT bool SameName(std::string_view a, std::string_view b);

struct CRegValue
{
    std::string name; // case as first written; "" is the default value
    std::string folded;
    DWORD type = 0;
    std::vector<BYTE> data;
};

class QX_EXPORT CRegNode
{
public:
    std::string m_name;                                          // case as first written
    std::vector<CRegValue> m_values;                             // in the order first written
    std::map<std::string, std::unique_ptr<CRegNode>> m_children; // by folded name

    const CRegValue* FindValue(std::string_view name) const;
    // Replaces the data of a value, keeping its place and the case of its name, or appends it.
    void SetValue(std::string_view name, DWORD type, std::vector<BYTE> data);
    bool RemoveValue(std::string_view name);

    const CRegNode* Child(std::string_view name) const;
    CRegNode* Child(std::string_view name);
    // The child of that name, made when missing (made tells which).
    CRegNode& ChildOrNew(std::string_view name, bool* made = nullptr);
    bool RemoveChild(std::string_view name);

    // The node at a path below this one, nullptr when a part is missing.
    const CRegNode* Find(const std::vector<std::string>& path) const;
    CRegNode* Find(const std::vector<std::string>& path);

    std::unique_ptr<CRegNode> Clone() const;
};

#endif
