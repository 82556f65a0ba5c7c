// A language bundle's window resources and strings as a resource module of the window layer,
// for tests that show a module's dialogs and menus without starting the module.
#ifndef QX_UTIL_UI_TESTING_BUNDLEMODULE_H
#define QX_UTIL_UI_TESTING_BUNDLEMODULE_H

#include "bundleresources.h"
#include "language.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

class CBundleResourceModule : public IResourceModule
{
public:
    // From a bundle's text; Loaded() tells whether it was one.
    explicit CBundleResourceModule(const char* text)
    {
        m_parsed = text && ParseBundleResources(text, m_resources);
        SLanguageBundle bundle;
        CString error;
        if (m_parsed && ParseLanguageBundle(text, bundle, error))
            m_strings = bundle.strings;
    }
    bool Loaded() const { return m_parsed && m_strings; }
    // What the bundle's resources had that was refused, one line each.
    const std::vector<std::string>& Problems() const { return m_resources.problems; }
    const std::shared_ptr<CResourceStringTable>& Strings() const { return m_strings; }

    const SDialogTemplate* FindDialog(UINT id) const override { return Find(m_resources.dialogs, id); }
    const SMenuTemplate* FindMenu(UINT id) const override { return Find(m_resources.menus, id); }
    const std::vector<ACCEL>* FindAccelerators(UINT id) const override
    {
        return Find(m_resources.accelerators, id);
    }
    bool FindCursor(UINT, QImage&, POINT&) const override { return false; }
    bool FindString(UINT id, std::string& text) const override
    {
        const CString* found = m_strings ? m_strings->Find(id) : nullptr;
        if (found)
            text = found->GetString();
        return found != nullptr;
    }

private:
    template <typename T> static const T* Find(const std::map<UINT, T>& table, UINT id)
    {
        auto found = table.find(id);
        return found == table.end() ? nullptr : &found->second;
    }

    bool m_parsed = false;
    SBundleResources m_resources;
    std::shared_ptr<CResourceStringTable> m_strings;
};

// Makes a module the window layer's resource handle for the scope's time.
class CResourceHandleScope
{
public:
    explicit CResourceHandleScope(IResourceModule* module)
        : m_instance(RegisterResourceModule(module)), m_saved(AfxGetResourceHandle())
    {
        AfxSetResourceHandle(m_instance);
    }
    ~CResourceHandleScope()
    {
        AfxSetResourceHandle(m_saved);
        UnregisterResourceModule(m_instance);
    }
    CResourceHandleScope(const CResourceHandleScope&) = delete;
    CResourceHandleScope& operator=(const CResourceHandleScope&) = delete;

private:
    HINSTANCE m_instance;
    HINSTANCE m_saved;
};

#endif
