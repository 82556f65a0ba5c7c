/*
 * Gives the registry tree case-insensitive names. FoldName lowers ASCII letters and the two-byte
 * UTF-8 letters FoldCodePoint maps, and every CRegNode lookup compares these folded forms. Values
 * sit in a vector searched linearly by their stored folded name; children sit in a map keyed by
 * folded name, so a name occurs at most once per node and children come out in folded order. The
 * case a name shows is the case it had when first created. Clone copies a whole subtree.
 */
#include "registry/regtree.h"

namespace {

// Lower case of the letters whose case pairs a user is likely to type in a key name.
char32_t FoldCodePoint(char32_t c)
{
    if (c >= 'A' && c <= 'Z')
        return c + 32;
    if (c < 0x80)
        return c;
    // Latin-1 À to Þ (except ×), Greek Α to Ϋ (except the unassigned 0x3A2) and Cyrillic А to Я
    // sit 32 above their lower case. Ѐ to Џ sit 80 above theirs.
    if ((c >= 0xC0 && c <= 0xDE && c != 0xD7) || (c >= 0x391 && c <= 0x3AB && c != 0x3A2) ||
        (c >= 0x410 && c <= 0x42F))
        return c + 32;
    if (c >= 0x400 && c <= 0x40F)
        return c + 80;
    // Latin Extended-A pairs alternate: the upper case is even in 0x100 to 0x137 and 0x14A to
    // 0x177, and odd in 0x139 to 0x148. For example, 0x100 folds to 0x101. Ÿ (0x178) pairs with
    // Latin-1 ÿ.
    if (c >= 0x100 && c <= 0x137 && (c % 2) == 0)
        return c + 1;
    if (c >= 0x139 && c <= 0x148 && (c % 2) == 1)
        return c + 1;
    if (c >= 0x14A && c <= 0x177 && (c % 2) == 0)
        return c + 1;
    if (c == 0x178)
        return 0xFF;
    if ((c == 0x179 || c == 0x17B || c == 0x17D))
        return c + 1;
    return c;
}

// Encodes a code point as 1 to 4 UTF-8 bytes by range. Folded letters stay below 0x800, so they
// take two bytes; for example, 0x3B1 gives 0xCE 0xB1.
void PutUtf8(char32_t c, std::string& out)
{
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

} // namespace

std::string FoldName(std::string_view name)
{
    std::string out;
    out.reserve(name.size());
    size_t i = 0;
    while (i < name.size()) {
        unsigned char b = static_cast<unsigned char>(name[i]);
        if (b < 0x80) {
            out += char(b >= 'A' && b <= 'Z' ? b + 32 : b);
            ++i;
            continue;
        }
        // Only two-byte sequences hold letters that fold; anything else is copied as it is.
        if ((b & 0xE0) == 0xC0 && i + 1 < name.size() &&
            (static_cast<unsigned char>(name[i + 1]) & 0xC0) == 0x80) {
            // For example, bytes 0xC3 0x89 decode to 0xC9 (É), which folds to 0xE9 and is written
            // as 0xC3 0xA9.
            char32_t c = (char32_t(b & 0x1F) << 6) | (static_cast<unsigned char>(name[i + 1]) & 0x3F);
            // A lead byte of 0xC0 or 0xC1 gives c below 0x80. Such a sequence is not folded; its
            // bytes are copied one at a time below.
            if (c >= 0x80) {
                PutUtf8(FoldCodePoint(c), out);
                i += 2;
                continue;
            }
        }
        // Lead bytes of longer sequences, stray continuation bytes and cut-off sequences are
        // copied one byte per pass.
        out += char(b);
        ++i;
    }
    return out;
}

// Both names are folded in full on every call.
bool SameName(std::string_view a, std::string_view b)
{
    return FoldName(a) == FoldName(b);
}

const CRegValue* CRegNode::FindValue(std::string_view name) const
{
    std::string folded = FoldName(name);
    for (const CRegValue& v : m_values) {
        if (v.folded == folded)
            return &v;
    }
    return nullptr;
}

// A match keeps its position and the case of its first name: SetValue("PATH") over "Path" leaves
// the name "Path".
void CRegNode::SetValue(std::string_view name, DWORD type, std::vector<BYTE> data)
{
    std::string folded = FoldName(name);
    for (CRegValue& v : m_values) {
        if (v.folded == folded) {
            v.type = type;
            v.data = std::move(data);
            return;
        }
    }
    m_values.push_back(CRegValue{std::string(name), std::move(folded), type, std::move(data)});
}

bool CRegNode::RemoveValue(std::string_view name)
{
    std::string folded = FoldName(name);
    for (auto it = m_values.begin(); it != m_values.end(); ++it) {
        if (it->folded == folded) {
            m_values.erase(it);
            return true;
        }
    }
    return false;
}

const CRegNode* CRegNode::Child(std::string_view name) const
{
    auto it = m_children.find(FoldName(name));
    return it == m_children.end() ? nullptr : it->second.get();
}

CRegNode* CRegNode::Child(std::string_view name)
{
    auto it = m_children.find(FoldName(name));
    return it == m_children.end() ? nullptr : it->second.get();
}

// operator[] inserts an empty slot when the name is new. made is true only then, and the given
// case is stored only then.
CRegNode& CRegNode::ChildOrNew(std::string_view name, bool* made)
{
    std::unique_ptr<CRegNode>& slot = m_children[FoldName(name)];
    if (made)
        *made = !slot;
    if (!slot) {
        slot = std::make_unique<CRegNode>();
        slot->m_name = std::string(name);
    }
    return *slot;
}

bool CRegNode::RemoveChild(std::string_view name)
{
    return m_children.erase(FoldName(name)) != 0;
}

// An empty path gives this node itself.
const CRegNode* CRegNode::Find(const std::vector<std::string>& path) const
{
    const CRegNode* node = this;
    for (const std::string& part : path) {
        node = node->Child(part);
        if (!node)
            return nullptr;
    }
    return node;
}

// Reuses the const version; the const is removed again because this object is not const.
CRegNode* CRegNode::Find(const std::vector<std::string>& path)
{
    return const_cast<CRegNode*>(static_cast<const CRegNode*>(this)->Find(path));
}

// A deep copy: each child is cloned recursively under the same folded key.
std::unique_ptr<CRegNode> CRegNode::Clone() const
{
    auto copy = std::make_unique<CRegNode>();
    copy->m_name = m_name;
    copy->m_values = m_values;
    for (const auto& [folded, child] : m_children)
        copy->m_children.emplace(folded, child->Clone());
    return copy;
}
