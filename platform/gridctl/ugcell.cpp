// Cell properties and the entry mask.
#include "gridctl/ugcell.h"

#include "base/textconv.h"

#include <cctype>
#include <memory>
#include <string_view>
#include <vector>

namespace {
// A null text reads as empty. Utf8CutLength gives the kept length, and the cut never splits a
// UTF-8 character.
std::string Bounded(LPCSTR text, size_t maxBytes)
{
    std::string_view view = text ? std::string_view(text) : std::string_view();
    return std::string(view.substr(0, Utf8CutLength(view, maxBytes)));
}

// The characters of a UTF-8 text, each as its bytes.
std::vector<std::string_view> Characters(const std::string& text)
{
    std::vector<std::string_view> out;
    for (size_t i = 0; i < text.size();) {
        size_t n = 1;
        // A byte of the form 10xxxxxx continues the character before it, so a two-byte character
        // gives one view of both bytes. A stray continuation byte at the start, or a sequence cut
        // short at the end, still yields one unit.
        while (i + n < text.size() && (static_cast<unsigned char>(text[i + n]) & 0xC0) == 0x80)
            ++n;
        out.push_back(std::string_view(text).substr(i, n));
        i += n;
    }
    return out;
}
} // namespace

// Extra is copied deeply, so a copy never shares its mask or list with the source.
CUGCell::CUGCell(const CUGCell& other)
    : m_set(other.m_set), m_back(other.m_back), m_fore(other.m_fore), m_border(other.m_border),
      m_alignment(other.m_alignment), m_cellType(other.m_cellType), m_cellTypeEx(other.m_cellTypeEx),
      m_dataType(other.m_dataType), m_text(other.m_text),
      m_extra(other.m_extra ? std::make_unique<Extra>(*other.m_extra) : nullptr)
{
}

CUGCell& CUGCell::operator=(const CUGCell& other)
{
    // Builds a temporary copy and moves it in. The self check skips a needless copy.
    if (this != &other)
        *this = CUGCell(other);
    return *this;
}

void CUGCell::SetExtra(std::string Extra::*field, std::string value)
{
    // An empty text needs no room of its own.
    if (!m_extra && value.empty())
        return;
    if (!m_extra)
        m_extra = std::make_unique<Extra>();
    (*m_extra).*field = std::move(value);
}

// Only the properties flagged in other are copied, and their flags are added to this cell's.
// Properties that this cell set and other did not keep their values.
void CUGCell::CopyInfoFrom(const CUGCell& other)
{
    unsigned set = other.m_set;
    if (set & kText)
        m_text = other.m_text;
    if (set & kBackColor)
        m_back = other.m_back;
    if (set & kTextColor)
        m_fore = other.m_fore;
    if (set & kBorder)
        m_border = other.m_border;
    if (set & kAlignment)
        m_alignment = other.m_alignment;
    if (set & kMask)
        SetExtra(&Extra::mask, other.GetMask());
    if (set & kCellType)
        m_cellType = other.m_cellType;
    if (set & kCellTypeEx)
        m_cellTypeEx = other.m_cellTypeEx;
    if (set & kListItems)
        SetExtra(&Extra::list, other.GetListItems());
    if (set & kDataType)
        m_dataType = other.m_dataType;
    m_set |= set;
}

void CUGCell::SetText(LPCSTR text)
{
    m_text = Bounded(text, kUGMaxText);
    // The flag is set even for an empty text, so an empty text still hides the text of the
    // defaults.
    m_set |= kText;
}

void CUGCell::SetMask(LPCSTR mask)
{
    SetExtra(&Extra::mask, Bounded(mask, kUGMaxMask));
    m_set |= kMask;
}

void CUGCell::SetListItems(LPCSTR items)
{
    SetExtra(&Extra::list, Bounded(items, kUGMaxListText));
    m_set |= kListItems;
}

// Mask and text are compared character by character. For example, mask "99-99" accepts "12-3",
// which is shorter, but rejects "12a", since 'a' must equal '-'. '9' and '#' take only ASCII
// digits, and a multibyte character matches only the same character in the mask.
bool UGMaskAccepts(const std::string& mask, const std::string& text)
{
    if (mask.empty())
        return true;
    std::vector<std::string_view> rules = Characters(mask), chars = Characters(text);
    if (chars.size() > rules.size())
        return false;
    for (size_t i = 0; i < chars.size(); ++i) {
        std::string_view rule = rules[i], c = chars[i];
        bool digit = c.size() == 1 && std::isdigit(static_cast<unsigned char>(c[0]));
        if (rule == "&")
            continue;
        if (rule == "9" ? !digit : rule == "#" ? !(digit || c == "+" || c == "-") : rule != c)
            return false;
    }
    return true;
}
