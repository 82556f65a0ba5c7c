/*
 * Lists the contents of a station file as COM objects. Open takes an immutable model from the
 * per-process cache, and SetFilter turns the station, the current group's members or the logged
 * tags into a listing. GetNextItem then hands that listing out one item at a time. Every object
 * holds a shared_ptr to the same model, so it outlives the browser and any later Open. ChangeGroup
 * moves m_current, the group whose members SetFilter lists for the tags mask. A station object
 * keeps the selection its HasTag makes, and GetTag reads it, so HasTag must come before GetTag.
 */
#include "browser.h"
#include "stationcache.h"

#include "com/quorixdata.h"

#include "base/trace.h"
#include "com/bstr.h"
#include "com/variant.h"

#include <cstdio>

namespace tagbrowse {

namespace {

using DataPtr = std::shared_ptr<const CStationData>;

// A null result from BstrFromUtf8 is taken as an allocation failure.
HRESULT OutText(BSTR* out, const std::string& text)
{
    if (!out)
        return E_POINTER;
    *out = BstrFromUtf8(text);
    return *out ? S_OK : E_OUTOFMEMORY;
}

// An absent value answers E_NOTIMPL rather than an empty string, so a caller can tell "not in the
// file" apart from "empty in the file".
HRESULT OutOptionalText(BSTR* out, const std::optional<std::string>& text)
{
    if (!out)
        return E_POINTER;
    if (!text)
        return E_NOTIMPL;
    return OutText(out, *text);
}

// For fields the model always has, so the only failure is a null out-pointer.
template <class T> HRESULT OutValue(T* out, T value)
{
    if (!out)
        return E_POINTER;
    *out = value;
    return S_OK;
}

// Leaves *out untouched when the file has no value.
HRESULT OutOptional(LONG* out, const std::optional<LONG>& value)
{
    if (!out)
        return E_POINTER;
    if (!value)
        return E_NOTIMPL;
    *out = *value;
    return S_OK;
}

// The browser's objects are read-only views of the file: every setter and every slot the file
// has nothing for answers E_NOTIMPL.
class CStationObject : public CComObjectRoot<IStation, ITagGroup, IProperty>
{
public:
    // m_path is what GetStationFile reports: the path exactly as Open converted it to UTF-8.
    CStationObject(DataPtr data, std::string path) : m_data(std::move(data)), m_path(std::move(path)) {}

    // IStation and ITagGroup
    HRESULT GetName(BSTR* name) override { return OutText(name, m_data->station.name); }
    // The interface types the slot as void*, so the pointer is taken to be a BSTR*.
    HRESULT Reserved4(void* text) override
    {
        return OutOptionalText(static_cast<BSTR*>(text), m_data->station.text1);
    }
    HRESULT Reserved5(void* text) override
    {
        return OutOptionalText(static_cast<BSTR*>(text), m_data->station.text2);
    }
    // Selects the tags of that name (ASCII case ignored) in the whole file, in file order, when
    // the kind mask asks for tags; holds is how many. The name is a tag's own, as the tag field
    // of the pages keeps it: a name that two groups use selects both, the first in file order
    // being number 0.
    HRESULT HasTag(BSTR name, LONG kinds, LONG* holds) override;
    // The selected tag of that number (0 first), answering ITag; E_INVALIDARG past the last.
    HRESULT GetTag(LONG number, IUnknown** tag) override;
    HRESULT Reserved8(void*) override { return E_NOTIMPL; }
    HRESULT GetSlaveAddress(LONG* address) override { return OutOptional(address, m_data->station.slave); }
    HRESULT GetSecondAddress(LONG* address) override { return OutOptional(address, m_data->station.second); }
    HRESULT GetAddressWord(LONG*) override { return E_NOTIMPL; }
    HRESULT GetFlags(LONG*) override { return E_NOTIMPL; }
    HRESULT GetStationFile(BSTR* path) override { return OutText(path, m_path); }
    HRESULT GetId(LONG* id) override { return OutOptional(id, m_data->station.id); }
    HRESULT SetName(BSTR) override { return E_NOTIMPL; }
    HRESULT Reserved16(LONG) override { return E_NOTIMPL; }
    HRESULT Reserved17(LONG) override { return E_NOTIMPL; }
    HRESULT Reserved18(LONG) override { return E_NOTIMPL; }
    HRESULT Reserved19(LONG) override { return E_NOTIMPL; }
    HRESULT Reserved20(LONG) override { return E_NOTIMPL; }
    HRESULT SetSlaveAddress(LONG) override { return E_NOTIMPL; }
    HRESULT SetSecondAddress(LONG) override { return E_NOTIMPL; }
    HRESULT SetAddressWord(LONG) override { return E_NOTIMPL; }
    HRESULT SetFlags(LONG) override { return E_NOTIMPL; }
    HRESULT SetStationFile(BSTR) override { return E_NOTIMPL; }

    // IProperty: "StationId" only.
    HRESULT GetProperty(BSTR name, VARIANT* value) override
    {
        if (!value)
            return E_POINTER;
        // A null name is an invalid argument, not a pointer error; the value pointer is checked
        // first.
        if (!name || !SameName(Utf8FromBstr(name), "StationId"))
            return E_INVALIDARG;
        // With no station id, *value is not touched, not even initialised.
        if (!m_data->station.id)
            return E_NOTIMPL;
        VariantInit(value);
        value->vt = VT_I4;
        value->lVal = *m_data->station.id;
        return S_OK;
    }
    HRESULT SetProperty(BSTR, VARIANT) override { return E_NOTIMPL; }

private:
    DataPtr m_data;
    std::string m_path;
    // Indices into m_data->tags that HasTag fills and GetTag reads; each HasTag replaces the
    // previous selection.
    std::vector<int> m_selected;
};

// A group answers only its name; m_group indexes m_data->groups without a bounds check.
class CGroupObject : public CComObjectRoot<ITagGroup>
{
public:
    CGroupObject(DataPtr data, int group) : m_data(std::move(data)), m_group(group) {}
    HRESULT GetName(BSTR* name) override { return OutText(name, m_data->groups[m_group].name); }

private:
    DataPtr m_data;
    int m_group;
};

// Each call builds a new station object, so two calls give distinct objects with separate tag
// selections.
HRESULT MakeStation(const DataPtr& data, const std::string& path, IUnknown** out)
{
    return CreateComObject<CStationObject>(IID_IUnknown, reinterpret_cast<void**>(out), data, path);
}

// A tag answers ITerminalInfo (from ITag slot 8 and by QueryInterface) only when the file gives
// it a terminal number, as the viewer's tags do. The terminal part shares the tag's identity.
class CTagObject : public CComObjectRoot<ITag, ITextTagInfo>
{
public:
    // m_tag binds to an entry of the model that m_data keeps alive for this object's whole life.
    CTagObject(DataPtr data, std::string path, int tag)
        : m_data(std::move(data)), m_path(std::move(path)), m_tag(m_data->tags[tag])
    {
        // Routes the embedded terminal part's reference counting and QueryInterface to this
        // object, so both parts share one count.
        m_terminal.m_outer = this;
    }

    // ITag
    HRESULT GetName(BSTR* name) override { return OutText(name, m_tag.name); }
    HRESULT Reserved4(void* description) override
    {
        return OutOptionalText(static_cast<BSTR*>(description), m_tag.description);
    }
    // Uppercase hex without a prefix, e.g. address 255 gives "FF"; a negative address gives empty
    // text. 16 bytes holds any 8-digit value plus its terminator.
    HRESULT GetAddressText(BSTR* text) override
    {
        char hex[16] = "";
        if (m_tag.address >= 0)
            snprintf(hex, sizeof hex, "%X", static_cast<unsigned>(m_tag.address));
        return OutText(text, hex);
    }
    HRESULT GetAddress(LONG* address) override { return OutValue(address, m_tag.address); }
    HRESULT GetTypeWord(LONG* type) override { return OutValue(type, m_tag.type); }
    // A tag without a terminal number still succeeds, with a null result.
    HRESULT GetTextCompanion(IUnknown** terminal) override
    {
        if (!terminal)
            return E_POINTER;
        *terminal = nullptr;
        if (!m_tag.terminal)
            return S_OK;
        *terminal = &m_terminal;
        // The embedded part has no count of its own, so the reference handed out is counted on
        // this object.
        AddRef();
        return S_OK;
    }
    HRESULT GetId(LONG*) override { return E_NOTIMPL; }
    HRESULT GetStation(IUnknown** station) override
    {
        if (!station)
            return E_POINTER;
        return MakeStation(m_data, m_path, station);
    }
    HRESULT GetUnavailable(SHORT*) override { return E_NOTIMPL; }
    HRESULT SetName(BSTR) override { return E_NOTIMPL; }
    HRESULT Reserved13(LONG) override { return E_NOTIMPL; }
    HRESULT SetAddress(LONG) override { return E_NOTIMPL; }
    HRESULT SetTypeWord(LONG) override { return E_NOTIMPL; }

    // ITextTagInfo: a text tag's length as the file gives it; without one the reader keeps
    // its default.
    HRESULT GetStringLength(LONG* length) override
    {
        if (!length)
            return E_POINTER;
        // The low three bits of the type word select text tags, e.g. 0x0D passes (0x0D & 7 = 5)
        // and 0x0E fails with E_FAIL.
        if ((m_tag.type & 7) != 5)
            return E_FAIL;
        return OutOptional(length, m_tag.textLength);
    }
    HRESULT SetStringLength(LONG) override { return E_NOTIMPL; }

protected:
    // The pointer handed out is the embedded part, so releasing it releases this object.
    HRESULT QueryOtherInterface(REFIID iid, void** object) override
    {
        if (!m_tag.terminal || !IsEqualIID(iid, IID_ITerminalInfo))
            return E_NOINTERFACE;
        *object = static_cast<ITerminalInfo*>(&m_terminal);
        AddRef();
        return S_OK;
    }

private:
    // Lives inside CTagObject and forwards identity and lifetime to it, so its address stays valid
    // exactly as long as the outer object.
    struct XTerminalInfo : public ITerminalInfo
    {
        CTagObject* m_outer = nullptr;

        HRESULT QueryInterface(REFIID iid, void** object) override
        {
            return m_outer->QueryInterface(iid, object);
        }
        ULONG AddRef() override { return m_outer->AddRef(); }
        ULONG Release() override { return m_outer->Release(); }

        HRESULT GetTerminalNumber(LONG* number) override
        {
            return OutOptional(number, m_outer->m_tag.terminal);
        }
        HRESULT Reserved4(void*) override { return E_NOTIMPL; }
        HRESULT Reserved5(void*) override { return E_NOTIMPL; }
        HRESULT Reserved6(void*) override { return E_NOTIMPL; }
        HRESULT Reserved7(void*) override { return E_NOTIMPL; }
        HRESULT Reserved8(void*) override { return E_NOTIMPL; }
        HRESULT Reserved9(void*) override { return E_NOTIMPL; }
        HRESULT Reserved10(void*) override { return E_NOTIMPL; }
        HRESULT Reserved11(void*) override { return E_NOTIMPL; }
        HRESULT Reserved12(void*) override { return E_NOTIMPL; }
        HRESULT Reserved13(void*) override { return E_NOTIMPL; }
        HRESULT Reserved14(void*) override { return E_NOTIMPL; }
        HRESULT Reserved15(void*) override { return E_NOTIMPL; }
        HRESULT GetNumericCompanion(IUnknown**) override { return E_NOTIMPL; }
        // The stored terminal address: the terminal number above 0xC600.
        HRESULT GetAddress(LONG* address) override
        {
            if (!address)
                return E_POINTER;
            if (!m_outer->m_tag.terminal)
                return E_NOTIMPL;
            *address = 0xC600 + *m_outer->m_tag.terminal;
            return S_OK;
        }
        HRESULT SetTerminalNumber(LONG) override { return E_NOTIMPL; }
        HRESULT Reserved19(LONG) override { return E_NOTIMPL; }
        HRESULT Reserved20(LONG) override { return E_NOTIMPL; }
        HRESULT Reserved21(LONG) override { return E_NOTIMPL; }
        HRESULT Reserved22(LONG) override { return E_NOTIMPL; }
        HRESULT Reserved23(LONG) override { return E_NOTIMPL; }
        HRESULT Reserved24(LONG) override { return E_NOTIMPL; }
        HRESULT Reserved25(LONG) override { return E_NOTIMPL; }
        HRESULT Reserved26(LONG) override { return E_NOTIMPL; }
        HRESULT Reserved27(LONG) override { return E_NOTIMPL; }
        HRESULT Reserved28(LONG) override { return E_NOTIMPL; }
        HRESULT Reserved29(LONG) override { return E_NOTIMPL; }
        HRESULT Reserved30(LONG) override { return E_NOTIMPL; }
        HRESULT SetAddress(LONG) override { return E_NOTIMPL; }
    };

    DataPtr m_data;
    std::string m_path;
    // m_data must stay declared before m_tag: the constructor binds m_tag through m_data after the
    // move.
    const CTagEntry& m_tag;
    XTerminalInfo m_terminal;
};

HRESULT CStationObject::HasTag(BSTR name, LONG kinds, LONG* holds)
{
    if (!holds)
        return E_POINTER;
    // Cleared first, so a mask without the tags bit leaves an empty selection rather than the
    // previous one.
    m_selected.clear();
    // A null name is looked up as the empty name.
    const std::string wanted = name ? Utf8FromBstr(name) : std::string();
    if ((kinds & kTagBrowseTags) != 0) {
        const std::span<const int> named = TagsNamed(*m_data, wanted);
        m_selected.assign(named.begin(), named.end());
    }
    *holds = static_cast<LONG>(m_selected.size());
    return S_OK;
}

HRESULT CStationObject::GetTag(LONG number, IUnknown** tag)
{
    if (!tag)
        return E_POINTER;
    *tag = nullptr;
    // *tag is already null for a rejected number.
    if (number < 0 || static_cast<size_t>(number) >= m_selected.size())
        return E_INVALIDARG;
    return CreateComObject<CTagObject>(IID_IUnknown, reinterpret_cast<void**>(tag), m_data, m_path,
                                       m_selected[static_cast<size_t>(number)]);
}

class CLoggedObject : public CComObjectRoot<IDataLoggingTag>
{
public:
    // m_logged binds through m_data, so m_data must stay declared first here too.
    CLoggedObject(DataPtr data, std::string path, int logged)
        : m_data(std::move(data)), m_path(std::move(path)), m_logged(m_data->logged[logged])
    {
    }

    // Builds a fresh tag object for the logged entry's source tag on every call.
    HRESULT GetTag(IUnknown** tag) override
    {
        if (!tag)
            return E_POINTER;
        return CreateComObject<CTagObject>(IID_IUnknown, reinterpret_cast<void**>(tag), m_data, m_path,
                                           m_logged.sourceTag);
    }
    HRESULT GetName(BSTR* text) override { return OutOptionalText(text, m_logged.text); }
    HRESULT GetKindWord(LONG* kind) override { return OutValue(kind, static_cast<LONG>(m_logged.flags)); }
    HRESULT GetNumber(LONG* number) override { return OutValue(number, m_logged.table); }
    HRESULT GetStation(IUnknown** station) override
    {
        if (!station)
            return E_POINTER;
        return MakeStation(m_data, m_path, station);
    }
    HRESULT GetShortValue(SHORT* status) override { return OutValue(status, m_logged.status); }
    // Accepts and ignores any value, answering S_OK unlike the setters.
    HRESULT Reserved9(LONG_PTR) override { return S_OK; }
    HRESULT SetNumber(LONG) override { return E_NOTIMPL; }
    HRESULT SetKindWord(LONG) override { return E_NOTIMPL; }

private:
    DataPtr m_data;
    std::string m_path;
    const CLoggedEntry& m_logged;
};

// A null filter becomes empty, which SetFilter treats as "list everything".
std::string FilterText(BSTR filter)
{
    return filter ? Utf8FromBstr(filter) : std::string();
}

// Only A to Z fold; every other byte, including those of multibyte UTF-8, compares as it is.
char Lower(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

} // namespace

// Trace "AB12" against "a*2": 'a' matches 'A', '*' records starF=1 and starN=1, and '2' fails on
// 'B' and on '1'. Each failure moves starN one byte on, until '2' matches '2' and f ends at 3, so
// the answer is true. An empty filter matches only an empty name.
bool MatchesFilter(std::string_view name, std::string_view filter)
{
    // Greedy with one back-track point: linear in practice, never exponential.
    size_t n = 0, f = 0, starF = std::string_view::npos, starN = 0;
    while (n < name.size()) {
        if (f < filter.size() && filter[f] == '*') {
            starF = f++;
            starN = n;
        } else if (f < filter.size() && (filter[f] == '?' || Lower(filter[f]) == Lower(name[n]))) {
            ++f;
            ++n;
        } else if (starF != std::string_view::npos) {
            // The star absorbs one more name byte, and the rest of the filter is retried from
            // there.
            f = starF + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    // Trailing stars match nothing, e.g. "AB" against "AB**" is true.
    while (f < filter.size() && filter[f] == '*')
        ++f;
    return f == filter.size();
}

// State is reset first, so a failed Open leaves no file open: GetStation fails and SetFilter lists
// nothing.
HRESULT CTagBrowser::Open(BSTR path)
{
    m_data.reset();
    m_path.clear();
    m_current = 0;
    m_listing.clear();
    m_next = 0;
    if (!path) {
        m_openError = "no station file";
        // A null path still sets the error text that GetOpenError reports.
        return E_POINTER;
    }
    std::string file = Utf8FromBstr(path);
    std::string error;
    // Every control bound by name opens the file: it is read once while it stays as it is.
    DataPtr data = CStationFileCache::Process().Read(file, error);
    if (!data) {
        m_openError = file + ": " + error;
        Trace("tagbrowse", "%s", m_openError.c_str());
        return E_FAIL;
    }
    m_openError.clear();
    m_data = std::move(data);
    m_path = std::move(file);
    return S_OK;
}

HRESULT CTagBrowser::GetOpenError(BSTR* text)
{
    if (!text)
        return E_POINTER;
    *text = BstrFromUtf8(m_openError);
    // An empty message may come back as a null BSTR, which is not counted as a failure.
    return *text || m_openError.empty() ? S_OK : E_OUTOFMEMORY;
}

HRESULT CTagBrowser::GetStation(IUnknown** station)
{
    if (!station)
        return E_POINTER;
    *station = nullptr;
    if (!m_data)
        return E_FAIL;
    return MakeStation(m_data, m_path, station);
}

// Returns 1 when m_current moved and 0 otherwise. Leaving from group 0 (the root) and any unknown
// direction return 0.
LONG CTagBrowser::ChangeGroup(LONG direction, BSTR name)
{
    if (!m_data)
        return 0;
    if (direction == kTagBrowseLeaveGroup) {
        if (m_current == 0)
            return 0;
        // The parent index is taken from the model without checking.
        m_current = m_data->groups[m_current].parent;
        return 1;
    }
    if (direction != kTagBrowseEnterGroup)
        return 0;
    const std::string wanted = FilterText(name);
    // Only direct members of the current group are searched, and the first group member whose name
    // matches wins; tags of that name are skipped.
    for (const CGroupEntry::CMember& member : m_data->groups[m_current].members) {
        if (member.isGroup && SameName(m_data->groups[member.index].name, wanted)) {
            m_current = member.index;
            return 1;
        }
    }
    return 0;
}

// Rebuilds the listing and rewinds m_next; unread items of the previous listing are released by
// the clear. The mask branches are exclusive and tried in order, so a mask with both logged and
// station bits lists only logged tags.
LONG CTagBrowser::SetFilter(BSTR filterText, LONG mask)
{
    m_listing.clear();
    m_next = 0;
    if (!m_data)
        return 0;
    const std::string filter = FilterText(filterText);
    // The object by reference: each call below fills it in the same call that hands it here,
    // and the order in which a call's arguments are evaluated is the compiler's.
    auto add = [&](HRESULT hr, IUnknown*& object) {
        // A failed creation is skipped without affecting the count.
        if (SUCCEEDED(hr) && object) {
            CComPtr<IUnknown> held;
            // Attach takes over the creation's reference without a further AddRef, so the listing
            // owns exactly one.
            held.Attach(object);
            m_listing.push_back(std::move(held));
        }
    };
    IUnknown* object = nullptr;
    if (mask & 0xF300) {
        // Logged tags of the whole file by their source tag's name (all for an empty name). A
        // logged tag's source is the first tag of its name: the one the name selects first.
        auto addLogged = [&](int logged) {
            add(CreateComObject<CLoggedObject>(IID_IUnknown, reinterpret_cast<void**>(&object), m_data,
                                               m_path, logged),
                object);
        };
        // Empty filter: every logged tag in file order. Otherwise the name goes to TagsNamed, not
        // to MatchesFilter, so '*' and '?' get no wildcard treatment in this branch.
        if (filter.empty()) {
            for (size_t i = 0; i < m_data->logged.size(); ++i)
                addLogged(static_cast<int>(i));
        } else if (const std::span<const int> named = TagsNamed(*m_data, filter); !named.empty()) {
            for (int logged : LoggedTagsOf(*m_data, named.front()))
                addLogged(logged);
        }
    } else if (mask & 0x10) { // the stations' bit: 15 shares 0x08 with 24
        // The station is listed at most once.
        if (filter.empty() || MatchesFilter(m_data->station.name, filter))
            add(MakeStation(m_data, m_path, &object), object);
    } else if (mask & kTagBrowseTags) {
        // Lists only the current group's members, groups and tags together in member order.
        for (const CGroupEntry::CMember& member : m_data->groups[m_current].members) {
            if (member.isGroup) {
                if (filter.empty() || MatchesFilter(m_data->groups[member.index].name, filter))
                    add(CreateComObject<CGroupObject>(IID_IUnknown, reinterpret_cast<void**>(&object), m_data,
                                                      member.index),
                        object);
            } else if (filter.empty() || MatchesFilter(m_data->tags[member.index].name, filter)) {
                add(CreateComObject<CTagObject>(IID_IUnknown, reinterpret_cast<void**>(&object), m_data,
                                                m_path, member.index),
                    object);
            }
        }
    }
    // Counts only the objects actually created.
    return static_cast<LONG>(m_listing.size());
}

// A nonzero reserved value returns null without advancing.
IUnknown* CTagBrowser::GetNextItem(LONG reserved)
{
    if (reserved != 0 || m_next >= m_listing.size())
        return nullptr;
    // Detach hands the listing's reference to the caller, who must release it; each item is given
    // out once.
    return m_listing[m_next++].Detach();
}

} // namespace tagbrowse
