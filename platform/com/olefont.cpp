// The OLE font object.
#include "com/olefont.h"

#include <mutex>
#include <string>
#include <string_view>

namespace {

// The whole value of a font. The defaulted == compares every field, which is what IsEqual uses.
struct SFontState
{
    std::u16string name;
    // Example: 12 points is stored as 120000.
    LONGLONG size = 0; // points times 10000
    SHORT weight = 400;
    SHORT charset = 0;
    bool italic = false;
    bool underline = false;
    bool strike = false;

    bool operator==(const SFontState&) const = default;
};

constexpr LONGLONG kCyUnit = 10000;

bool BadName(BSTR name)
{
    return SysStringLen(name) > kMaxFontNameLength;
}

// All state lives in m_state under m_lock, and each IFont accessor locks once. The automation
// wrappers call those accessors rather than locking themselves.
class COleFont : public CComObjectRoot<CDispatchImpl<COleFont, IFontDisp>, IFont>
{
public:
    // Takes no lock; it is called only on a freshly created object, before it is handed out
    // (Clone, OleCreateFontIndirect).
    void Init(const SFontState& state) { m_state = state; }
    // Returns a copy taken under the lock, so callers compare or copy one consistent snapshot.
    SFontState State()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_state;
    }

    HRESULT get_Name(BSTR* name) override
    {
        if (!name)
            return E_POINTER;
        std::lock_guard<std::mutex> guard(m_lock);
        *name = SysAllocStringLen(m_state.name.data(), UINT(m_state.name.size()));
        // An empty name still allocates an empty string, so a null result means the allocation
        // failed.
        return *name ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT put_Name(BSTR name) override
    {
        // Length is checked before locking, and the name stays unchanged on failure.
        if (BadName(name))
            return E_INVALIDARG;
        std::lock_guard<std::mutex> guard(m_lock);
        m_state.name.assign(name ? name : u"", SysStringLen(name));
        return S_OK;
    }
    HRESULT get_Size(CY* size) override
    {
        if (!size)
            return E_POINTER;
        std::lock_guard<std::mutex> guard(m_lock);
        size->int64 = m_state.size;
        return S_OK;
    }
    HRESULT put_Size(CY size) override
    {
        // Zero and negative sizes are refused, and the state keeps its old size.
        if (size.int64 <= 0)
            return E_INVALIDARG;
        std::lock_guard<std::mutex> guard(m_lock);
        m_state.size = size.int64;
        return S_OK;
    }
    HRESULT get_Bold(BOOL* bold) override
    {
        // Bold is derived from the weight: for example 600 reads as bold and 500 does not.
        return Get(bold, [](const SFontState& s) { return s.weight > 550; });
    }
    HRESULT put_Bold(BOOL bold) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Any other weight is lost: a weight of 600 followed by put_Bold(TRUE) becomes 700.
        m_state.weight = bold ? 700 : 400;
        return S_OK;
    }
    HRESULT get_Italic(BOOL* italic) override
    {
        return Get(italic, [](const SFontState& s) { return s.italic; });
    }
    HRESULT put_Italic(BOOL italic) override { return Set(&SFontState::italic, italic); }
    HRESULT get_Underline(BOOL* underline) override
    {
        return Get(underline, [](const SFontState& s) { return s.underline; });
    }
    HRESULT put_Underline(BOOL underline) override { return Set(&SFontState::underline, underline); }
    HRESULT get_Strikethrough(BOOL* strike) override
    {
        return Get(strike, [](const SFontState& s) { return s.strike; });
    }
    HRESULT put_Strikethrough(BOOL strike) override { return Set(&SFontState::strike, strike); }
    HRESULT get_Weight(SHORT* weight) override
    {
        if (!weight)
            return E_POINTER;
        std::lock_guard<std::mutex> guard(m_lock);
        *weight = m_state.weight;
        return S_OK;
    }
    HRESULT put_Weight(SHORT weight) override
    {
        // The same 0..1000 range that OleCreateFontIndirect enforces.
        if (weight < 0 || weight > 1000)
            return E_INVALIDARG;
        std::lock_guard<std::mutex> guard(m_lock);
        m_state.weight = weight;
        return S_OK;
    }
    HRESULT get_Charset(SHORT* charset) override
    {
        if (!charset)
            return E_POINTER;
        std::lock_guard<std::mutex> guard(m_lock);
        *charset = m_state.charset;
        return S_OK;
    }
    HRESULT put_Charset(SHORT charset) override
    {
        // Any SHORT is stored here, while the automation path limits the value to 0..255.
        std::lock_guard<std::mutex> guard(m_lock);
        m_state.charset = charset;
        return S_OK;
    }
    // The new object gets a snapshot of this one and shares no state with it. On failure *font
    // stays null and the creation error is returned.
    HRESULT Clone(IFont** font) override
    {
        if (!font)
            return E_POINTER;
        *font = nullptr;
        IFont* made = nullptr;
        const HRESULT hr = CreateComObject<COleFont>(IID_IFont, reinterpret_cast<void**>(&made));
        if (SUCCEEDED(hr)) {
            // State() locks this font's mutex, not the new one's, which no one else can reach yet.
            static_cast<COleFont*>(made)->Init(State());
            *font = made;
        }
        return hr;
    }
    // Works through the IFont interface, so another implementation can be compared. Bold is
    // covered through the weight.
    HRESULT IsEqual(IFont* other) override
    {
        if (!other)
            return E_POINTER;
        // Another implementation is compared through its interface.
        SFontState theirs;
        BSTR name = nullptr;
        CY size{};
        BOOL italic = FALSE, underline = FALSE, strike = FALSE;
        // The failure of any getter means "not equal" rather than an error, and the name is freed
        // on this path too.
        if (FAILED(other->get_Name(&name)) || FAILED(other->get_Size(&size)) ||
            FAILED(other->get_Weight(&theirs.weight)) || FAILED(other->get_Charset(&theirs.charset)) ||
            FAILED(other->get_Italic(&italic)) || FAILED(other->get_Underline(&underline)) ||
            FAILED(other->get_Strikethrough(&strike))) {
            SysFreeString(name);
            return S_FALSE;
        }
        theirs.name.assign(name ? name : u"", SysStringLen(name));
        SysFreeString(name);
        theirs.size = size.int64;
        theirs.italic = italic != FALSE;
        theirs.underline = underline != FALSE;
        theirs.strike = strike != FALSE;
        // All seven fields must match exactly, including the size in CY units and the raw weight.
        return State() == theirs ? S_OK : S_FALSE;
    }

    // ---- Automation: the size in points as a double.
    HRESULT GetSizePoints(double* points)
    {
        // Divides the CY value by kCyUnit: 120000 gives 12.0 points.
        std::lock_guard<std::mutex> guard(m_lock);
        *points = double(m_state.size) / kCyUnit;
        return S_OK;
    }
    HRESULT PutSizePoints(double points)
    {
        // !(points > 0) also rejects NaN. The 1e6 upper bound keeps points*10000 far inside
        // LONGLONG.
        if (!(points > 0) || points > 1e6)
            return E_INVALIDARG;
        CY size;
        // Rounds to the nearest unit: 12.34567 points gives 123456.7 + 0.5, which is stored as
        // 123457.
        size.int64 = LONGLONG(points * kCyUnit + 0.5);
        return put_Size(size);
    }
    HRESULT GetBoldV(VARIANT_BOOL* value) { return GetV(value, &COleFont::get_Bold); }
    // The bool converts to a BOOL of 0 or 1 for put_Bold; the other PutxxxV wrappers do the same.
    HRESULT PutBoldV(bool value) { return put_Bold(value); }
    HRESULT GetItalicV(VARIANT_BOOL* value) { return GetV(value, &COleFont::get_Italic); }
    HRESULT PutItalicV(bool value) { return put_Italic(value); }
    HRESULT GetUnderlineV(VARIANT_BOOL* value) { return GetV(value, &COleFont::get_Underline); }
    HRESULT PutUnderlineV(bool value) { return put_Underline(value); }
    HRESULT GetStrikeV(VARIANT_BOOL* value) { return GetV(value, &COleFont::get_Strikethrough); }
    HRESULT PutStrikeV(bool value) { return put_Strikethrough(value); }
    HRESULT GetWeightV(LONG* value)
    {
        SHORT weight = 0;
        // The result is ignored; get_Weight fails only for a null pointer, and this one is not
        // null.
        get_Weight(&weight);
        *value = weight;
        return S_OK;
    }
    HRESULT PutWeightV(LONG value)
    {
        // The range is checked on the LONG before narrowing, so 70000 is rejected instead of
        // wrapping to a SHORT.
        return value < 0 || value > 1000 ? E_INVALIDARG : put_Weight(SHORT(value));
    }
    HRESULT GetCharsetV(LONG* value)
    {
        SHORT charset = 0;
        get_Charset(&charset);
        *value = charset;
        return S_OK;
    }
    HRESULT PutCharsetV(LONG value)
    {
        return value < 0 || value > 255 ? E_INVALIDARG : put_Charset(SHORT(value));
    }

    // The member table served through CDispatchImpl, built once on first call. Each property
    // appears twice, once as getter and once as putter, under one name and DISPID. Size goes
    // through the points wrappers, and the Bold-style getters pass VT_BOOL.
    static std::span<const CDispatchMember> DispatchMembers()
    {
        using T = COleFont;
        static const CDispatchMember s_members[] = {
            DispGet<T, &T::get_Name>("Name", DISPID_FONT_NAME),
            DispPut<T, &T::put_Name>("Name", DISPID_FONT_NAME),
            DispGet<T, &T::GetSizePoints>("Size", DISPID_FONT_SIZE),
            DispPut<T, &T::PutSizePoints>("Size", DISPID_FONT_SIZE),
            DispGet<T, &T::GetBoldV>("Bold", DISPID_FONT_BOLD, VT_BOOL),
            DispPut<T, &T::PutBoldV>("Bold", DISPID_FONT_BOLD),
            DispGet<T, &T::GetItalicV>("Italic", DISPID_FONT_ITAL, VT_BOOL),
            DispPut<T, &T::PutItalicV>("Italic", DISPID_FONT_ITAL),
            DispGet<T, &T::GetUnderlineV>("Underline", DISPID_FONT_UNDER, VT_BOOL),
            DispPut<T, &T::PutUnderlineV>("Underline", DISPID_FONT_UNDER),
            DispGet<T, &T::GetStrikeV>("Strikethrough", DISPID_FONT_STRIKE, VT_BOOL),
            DispPut<T, &T::PutStrikeV>("Strikethrough", DISPID_FONT_STRIKE),
            DispGet<T, &T::GetWeightV>("Weight", DISPID_FONT_WEIGHT),
            DispPut<T, &T::PutWeightV>("Weight", DISPID_FONT_WEIGHT),
            DispGet<T, &T::GetCharsetV>("Charset", DISPID_FONT_CHARSET),
            DispPut<T, &T::PutCharsetV>("Charset", DISPID_FONT_CHARSET),
        };
        return s_members;
    }

private:
    // The lambda reads the state under the lock, and its truth value becomes exactly TRUE or
    // FALSE.
    template <class F> HRESULT Get(BOOL* out, F read)
    {
        if (!out)
            return E_POINTER;
        std::lock_guard<std::mutex> guard(m_lock);
        *out = read(m_state) ? TRUE : FALSE;
        return S_OK;
    }
    // Any nonzero BOOL is stored as true in the selected bool field.
    HRESULT Set(bool SFontState::*member, BOOL value)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_state.*member = value != FALSE;
        return S_OK;
    }
    // Calls the IFont getter through the member pointer and maps its BOOL to VARIANT_TRUE or
    // VARIANT_FALSE.
    HRESULT GetV(VARIANT_BOOL* out, HRESULT (COleFont::*get)(BOOL*))
    {
        BOOL value = FALSE;
        (this->*get)(&value);
        *out = value ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }

    std::mutex m_lock;
    SFontState m_state;
};

} // namespace

HRESULT OleCreateFontIndirect(const FONTDESC* desc, REFIID iid, void** font)
{
    if (!font)
        return E_POINTER;
    *font = nullptr;
    if (!desc)
        return E_POINTER;
    // The struct size must match exactly, the size must be positive and the weight must lie in
    // 0..1000. The charset is taken as given. Everything is validated before the object exists.
    if (desc->cbSizeofstruct != sizeof(FONTDESC) || desc->cySize.int64 <= 0 || desc->sWeight < 0 ||
        desc->sWeight > 1000)
        return E_INVALIDARG;
    SFontState state;
    // A null lpstrName leaves the name empty.
    if (desc->lpstrName) {
        std::u16string_view name(desc->lpstrName);
        // The length is counted up to the terminator, in UTF-16 units.
        if (name.size() > kMaxFontNameLength)
            return E_INVALIDARG;
        state.name = name;
    }
    state.size = desc->cySize.int64;
    state.weight = desc->sWeight;
    state.charset = desc->sCharset;
    state.italic = desc->fItalic != FALSE;
    state.underline = desc->fUnderline != FALSE;
    state.strike = desc->fStrikethrough != FALSE;
    IFont* made = nullptr;
    HRESULT hr = CreateComObject<COleFont>(IID_IFont, reinterpret_cast<void**>(&made));
    if (FAILED(hr))
        return hr;
    // Described before anyone else can see the object.
    static_cast<COleFont*>(made)->Init(state);
    // Release drops the reference from creation, so on success the caller holds only the reference
    // QueryInterface added for iid. For an iid the font lacks, hr is QueryInterface's failure.
    hr = made->QueryInterface(iid, font);
    made->Release();
    return hr;
}
