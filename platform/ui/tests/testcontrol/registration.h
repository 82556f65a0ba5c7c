// The test control's library registered once per test program: copied into a private folder
// (the component layer loads only libraries that no one else may replace) and entered in a
// registry store of its own, which the program uses from then on. The build gives the
// library's path as QX_TEST_CONTROL.
#ifndef QX_UI_TESTS_TESTCONTROL_REGISTRATION_H
#define QX_UI_TESTS_TESTCONTROL_REGISTRATION_H

#include "olectlcontrol.h"
#include "testcontrol.h"

#include "com/comserver.h"

#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <string>
#include <unistd.h>

class CTestControlLibrary
{
public:
    static CTestControlLibrary& Get()
    {
        static CTestControlLibrary library;
        return library;
    }
    // TRUE when the classes are registered.
    bool Registered() const { return m_registered; }
    // The control objects alive in the library (0 before it is loaded).
    long LiveObjects() const
    {
        void* handle = dlopen(m_path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
        if (!handle)
            return 0;
        auto count = reinterpret_cast<QxTestControlObjectsProc>(dlsym(handle, QX_TESTCONTROL_OBJECTS_EXPORT));
        const long live = count ? count() : -1;
        dlclose(handle);
        return live;
    }

    // What the library's DllCanUnloadNow answers (S_OK when it is not loaded).
    HRESULT CanUnloadNow() const
    {
        void* handle = dlopen(m_path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
        if (!handle)
            return S_OK;
        auto canUnload = reinterpret_cast<HRESULT (*)()>(dlsym(handle, "DllCanUnloadNow"));
        const HRESULT answer = canUnload ? canUnload() : S_FALSE;
        dlclose(handle);
        return answer;
    }

private:
    CTestControlLibrary()
    {
        namespace fs = std::filesystem;
        std::string pattern = (fs::temp_directory_path() / "qxtestcontrol-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            return;
        m_folder = pattern;
        const std::string store = m_folder + "/store";
        fs::create_directory(store);
        setenv("QX_REGISTRY_DIR", store.c_str(), 1);
        m_path = m_folder + "/testcontrol.so";
        std::error_code error;
        fs::copy_file(QX_TEST_CONTROL, m_path, fs::copy_options::overwrite_existing, error);
        fs::permissions(m_path, fs::perms(0755), error);
        m_registered = !error &&
                       RegisterComClass(CLSID_QxTestControl, QX_TESTCONTROL_PROGID, nullptr, "Test Control",
                                        "Apartment", m_path.c_str()) == S_OK &&
                       RegisterComClass(CLSID_QxTestPlainObject, QX_TESTCONTROL_PLAIN_PROGID, nullptr,
                                        "Test Plain Object", "Apartment", m_path.c_str()) == S_OK &&
                       RegisterComClass(CLSID_QxTestOleCtl, QX_TESTOLECTL_PROGID, nullptr,
                                        "Test Framework Control", "Apartment", m_path.c_str()) == S_OK;
    }
    ~CTestControlLibrary()
    {
        std::error_code ignored;
        if (!m_folder.empty())
            std::filesystem::remove_all(m_folder, ignored);
    }

    std::string m_folder;
    std::string m_path;
    bool m_registered = false;
};

#endif
