// The ready-made property bag.
#include "com/propbag.h"

#include <mutex>
#include <string>
#include <new>

namespace {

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

class CPropertyBag : public CComObjectRoot<IPropertyBag>
{
public:
    ~CPropertyBag() override
    {
        for (auto& entry : m_values)
            VariantClear(&entry.second);
    }

    HRESULT Read(LPCOLESTR name, VARIANT* value, IErrorLog*) override
    {
        if (!name || !value)
            return E_POINTER;
        const VARTYPE wanted = value->vt;
        VariantInit(value);
        std::lock_guard<std::mutex> guard(m_lock);
        for (auto& entry : m_values) {
            if (!SameName(entry.first, name))
                continue;
            if (wanted == VT_EMPTY)
                return VariantCopy(value, &entry.second);
            VARIANT changed;
            VariantInit(&changed);
            const HRESULT hr = VariantChangeType(&changed, &entry.second, 0, wanted);
            if (SUCCEEDED(hr))
                *value = changed;
            return hr;
        }
        return E_INVALIDARG;
    }

    HRESULT Write(LPCOLESTR name, VARIANT* value) override
    {
        if (!name || !value)
            return E_POINTER;
        VARIANT copy;
        VariantInit(&copy);
        HRESULT hr = VariantCopy(&copy, value);
        if (FAILED(hr))
            return hr;
        std::lock_guard<std::mutex> guard(m_lock);
        for (auto& entry : m_values) {
            if (SameName(entry.first, name)) {
                VariantClear(&entry.second);
                entry.second = copy;
                return S_OK;
            }
        }
        if (m_values.size() >= kMaxPropertyBagValues) {
            VariantClear(&copy);
            return E_OUTOFMEMORY;
        }
        try {
            m_values.emplace_back(std::u16string(name), copy);
        } catch (const std::bad_alloc&) {
            VariantClear(&copy);
            return E_OUTOFMEMORY;
        }
        return S_OK;
    }

private:
    std::mutex m_lock;
    std::vector<std::pair<std::u16string, VARIANT>> m_values;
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
        const HRESULT hr = wideName ? bag->Write(wideName, &value) : E_OUTOFMEMORY;
        VariantClear(&value);
        SysFreeString(wideName);
        if (FAILED(hr)) {
            bag->Release();
            return nullptr;
        }
    }
    return bag;
}

bool ReadBagText(IPropertyBag* bag, const char* name, std::string& text)
{
    if (!bag || !name)
        return false;
    BSTR wideName = BstrFromUtf8(name);
    VARIANT value;
    VariantInit(&value);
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
