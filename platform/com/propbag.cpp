// The ready-made property bag.
#include "com/propbag.h"

#include <mutex>
#include <string>
#include <new>

namespace {

// Folds only ASCII A to Z to lower case; any other character must match exactly. Both ends must be
// reached together, so u"Caption" matches "CAPTION" but not "Captions".
bool SameName(const std::u16string& a, LPCOLESTR b)
{
    size_t i = 0;
    for (; i < a.size() && b[i]; ++i) {
        char16_t x = a[i], y = b[i];
        if (x >= u'A' && x <= u'Z')
            x = char16_t(x - u'A' + u'a');
        if (y >= u'A' && y <= u'Z')
            y = char16_t(y - u'A' + u'a');
        if (x != y)
            return false;
    }
    return i == a.size() && !b[i];
}

// Values stay in write order in m_values, with m_uses beside them recording what readers did.
// m_lock guards both vectors in every method that touches them.
class CPropertyBag : public CComObjectRoot<IPropertyBag>
{
public:
    // What its readers did with a value: asked for it, and took it as the type they asked.
    struct SUse
    {
        bool asked = false;
        bool taken = false;
    };

    ~CPropertyBag() override
    {
        for (auto& entry : m_values)
            VariantClear(&entry.second);
    }

    HRESULT Read(LPCOLESTR name, VARIANT* value, IErrorLog*) override
    {
        if (!name || !value)
            return E_POINTER;
        // The caller's vt names the wanted type; value is emptied before the lookup so that any
        // failure leaves it VT_EMPTY.
        const VARTYPE wanted = value->vt;
        VariantInit(value);
        std::lock_guard<std::mutex> guard(m_lock);
        for (size_t i = 0; i < m_values.size(); ++i) {
            auto& entry = m_values[i];
            if (!SameName(entry.first, name))
                continue;
            HRESULT hr;
            if (wanted == VT_EMPTY) {
                hr = VariantCopy(value, &entry.second);
            } else {
                VARIANT changed;
                VariantInit(&changed);
                // Converting into a separate variant keeps value empty on failure; on success the
                // plain copy moves ownership of the result to the caller.
                hr = VariantChangeType(&changed, &entry.second, 0, wanted);
                if (SUCCEEDED(hr))
                    *value = changed;
            }
            m_uses[i].asked = true;
            // Once any read converts, taken stays set; only Refused or a rewrite of the value
            // clears it.
            m_uses[i].taken = m_uses[i].taken || SUCCEEDED(hr);
            return hr;
        }
        // No value under that name.
        return E_INVALIDARG;
    }

    HRESULT Write(LPCOLESTR name, VARIANT* value) override
    {
        if (!name || !value)
            return E_POINTER;
        VARIANT copy;
        VariantInit(&copy);
        // The copy is made before locking, so a failed copy leaves the bag unchanged.
        HRESULT hr = VariantCopy(&copy, value);
        if (FAILED(hr))
            return hr;
        std::lock_guard<std::mutex> guard(m_lock);
        for (size_t i = 0; i < m_values.size(); ++i) {
            auto& entry = m_values[i];
            if (SameName(entry.first, name)) {
                VariantClear(&entry.second);
                entry.second = copy;
                // A rewritten value counts as unread again.
                m_uses[i] = SUse();
                return S_OK;
            }
        }
        // Only a new name counts toward the cap; replacing an existing value never fails here.
        if (m_values.size() >= kMaxPropertyBagValues) {
            VariantClear(&copy);
            return E_OUTOFMEMORY;
        }
        try {
            // Reserving first means the m_uses append below cannot throw once m_values has grown,
            // so both vectors keep the same length.
            m_uses.reserve(m_values.size() + 1);
            m_values.emplace_back(std::u16string(name), copy);
            m_uses.emplace_back();
        } catch (const std::bad_alloc&) {
            VariantClear(&copy);
            return E_OUTOFMEMORY;
        }
        return S_OK;
    }

    void Refused(LPCOLESTR name)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        for (size_t i = 0; i < m_values.size(); ++i) {
            if (SameName(m_values[i].first, name)) {
                m_uses[i].asked = true;
                m_uses[i].taken = false;
                return;
            }
        }
    }

    // Values never taken go to refused if some reader asked for them, and to unread otherwise.
    void Report(SBagReadReport& report)
    {
        report = SBagReadReport();
        std::lock_guard<std::mutex> guard(m_lock);
        for (size_t i = 0; i < m_values.size(); ++i) {
            if (m_uses[i].taken)
                continue;
            BSTR name = SysAllocString(m_values[i].first.c_str());
            (m_uses[i].asked ? report.refused : report.unread).push_back(Utf8FromBstr(name));
            SysFreeString(name);
        }
    }

private:
    std::mutex m_lock;
    std::vector<std::pair<std::u16string, VARIANT>> m_values;
    // Beside m_values, one for each.
    std::vector<SUse> m_uses;
};

} // namespace

IPropertyBag* CreatePropertyBag(const std::vector<std::pair<std::string, std::string>>& values)
{
    IPropertyBag* bag = nullptr;
    if (FAILED(CreateComObject<CPropertyBag>(IID_IPropertyBag, reinterpret_cast<void**>(&bag))))
        return nullptr;
    for (const auto& [name, text] : values) {
        BSTR wideName = BstrFromUtf8(name);
        VARIANT value;
        VariantInit(&value);
        value.vt = VT_BSTR;
        value.bstrVal = BstrFromUtf8(text);
        // A failed name allocation counts as out of memory; Write keeps its own copy, so the local
        // value is cleared either way.
        const HRESULT hr = wideName ? bag->Write(wideName, &value) : E_OUTOFMEMORY;
        VariantClear(&value);
        SysFreeString(wideName);
        // A single failed write drops the whole bag and gives nullptr.
        if (FAILED(hr)) {
            bag->Release();
            return nullptr;
        }
    }
    return bag;
}

bool GetBagReadReport(IPropertyBag* bag, SBagReadReport& report)
{
    report = SBagReadReport();
    // Only bags made by CreatePropertyBag pass this cast; any other bag gives false with an empty
    // report.
    auto* own = dynamic_cast<CPropertyBag*>(bag);
    if (!own)
        return false;
    own->Report(report);
    return true;
}

void NoteBagValueRefused(IPropertyBag* bag, LPCOLESTR name)
{
    if (auto* own = dynamic_cast<CPropertyBag*>(bag); own && name)
        own->Refused(name);
}

bool ReadBagText(IPropertyBag* bag, const char* name, std::string& text)
{
    if (!bag || !name)
        return false;
    BSTR wideName = BstrFromUtf8(name);
    VARIANT value;
    VariantInit(&value);
    // Asking for VT_BSTR makes Read convert the stored value to text, and on success the value
    // counts as taken.
    value.vt = VT_BSTR;
    const HRESULT hr = wideName ? bag->Read(wideName, &value, nullptr) : E_OUTOFMEMORY;
    SysFreeString(wideName);
    if (FAILED(hr) || value.vt != VT_BSTR) {
        VariantClear(&value);
        return false;
    }
    text = Utf8FromBstr(value.bstrVal);
    VariantClear(&value);
    return true;
}
