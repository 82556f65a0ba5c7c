// What the page tests inside the form viewer share: a form project whose tags the stand-in tag
// browser lists, and that component registered in the test's registry store.
#ifndef QX_PELLINX_VALUE_TESTS_VIEWERFORM_H
#define QX_PELLINX_VALUE_TESTS_VIEWERFORM_H

#include "com/hresult.h"
#include "registry/registry.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace viewerform {

// A form of the viewer (station file format of the stand-in): its tags under "Tags", named with
// their station, one in a group; a tag of the station outside that folder.
constexpr const char* kForm = "station North\n"
                              "group Tags\n"
                              "    tag \"North.Temp\" address=0x20 type=4\n"
                              "    group Pumps\n"
                              "        tag \"North.Flow\" address=0x22 type=0x12\n"
                              "    end\n"
                              "end\n"
                              "tag \"North.Loose\" address=0x30 type=2\n";

// Registers the stand-in component ("Dellora.TagBrowser") in the current registry store.
inline void RegisterStandInTagBrowser()
{
    void* library = dlopen(QX_TAGBROWSE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_TRUE(library) << dlerror();
    auto reg = reinterpret_cast<HRESULT (*)()>(dlsym(library, "DllRegisterServer"));
    ASSERT_TRUE(reg);
    ASSERT_EQ(reg(), S_OK);
}

// The viewer's form project for a test: the stand-in registered as the tag browser of "gmk"
// projects in the current registry store, and kForm written as "form.gmk" in a directory of the
// test's own, removed with it.
class CViewerFormProject
{
public:
    ~CViewerFormProject()
    {
        if (dir.empty())
            return;
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }

    // `prefix` names the directory (the process's id follows it).
    void Make(const std::string& prefix)
    {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, "Quillmark.TagBrowsers\\gmk", 0, nullptr, 0, KEY_ALL_ACCESS,
                                  nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        const char progId[] = "Dellora.TagBrowser";
        RegSetValueExA(key, "", 0, REG_SZ, reinterpret_cast<const BYTE*>(progId), DWORD(sizeof progId));
        RegCloseKey(key);
        RegisterStandInTagBrowser();
        dir = std::filesystem::temp_directory_path() / (prefix + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
        form = (dir / "form.gmk").string();
        std::ofstream(form) << kForm;
    }

    std::filesystem::path dir;
    std::string form;
};

} // namespace viewerform

#endif
