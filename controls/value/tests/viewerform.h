// What the page tests inside the form viewer share: a form project whose tags the stand-in tag
// browser lists, and that component registered in the test's registry store.
#ifndef QX_PELLINX_VALUE_TESTS_VIEWERFORM_H
#define QX_PELLINX_VALUE_TESTS_VIEWERFORM_H

#include "com/hresult.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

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

} // namespace viewerform

#endif
