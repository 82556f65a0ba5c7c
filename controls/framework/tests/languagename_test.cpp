// The engine control's LanguageName: the module's language by its native name, chosen among the
// bundles that lie beside the module (this program's: pellinx_framework_testsENU.xml), saved in
// the module's profile; an unknown name is refused and changes nothing.
#include "fakecontainer.h"
#include "modulehelpers_settings.h"

#include "framework/enginectrl.h"

#include "language.h"

#include "com/bstr.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string LanguageName(CCommEngineCtrl& control)
{
    BSTR name = nullptr;
    EXPECT_EQ(control.GetLanguageName(&name), S_OK);
    const std::string text = Utf8FromBstr(name);
    SysFreeString(name);
    return text;
}

HRESULT SetLanguageName(CCommEngineCtrl& control, const char* name)
{
    BSTR text = BstrFromUtf8(name);
    const HRESULT hr = control.SetLanguageName(text);
    SysFreeString(text);
    return hr;
}

using fakecontainer::SHeld;
using PellinxLanguageName = CUserSettingsTest;

TEST_F(PellinxLanguageName, ANameBesideTheModuleIsChosenWithoutCaseAndSaved)
{
    ASSERT_TRUE(LoadLanguageDll(1033));
    SHeld<CCommEngineCtrl> control;
    EXPECT_EQ(LanguageName(*control), "English");
    ASSERT_EQ(GetLanguageId(), -1);

    EXPECT_EQ(SetLanguageName(*control, "eNGLISH"), S_OK);
    EXPECT_EQ(GetLanguageId(), 1033);
    EXPECT_EQ(GetCurrentLanguageId(), 1033);
    EXPECT_EQ(LanguageName(*control), "English");
}

TEST_F(PellinxLanguageName, AnUnknownNameIsRefusedAndLeavesTheLanguageAsItWas)
{
    ASSERT_TRUE(LoadLanguageDll(1033));
    SHeld<CCommEngineCtrl> control;
    // No bundle of these lies beside the module: French is a language, but not one of ours.
    for (const char* name : {"Klingon", "", "Français", "ENU"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(SetLanguageName(*control, name), CTL_E_INVALIDPROPERTYVALUE);
        EXPECT_EQ(GetLanguageId(), -1);
        EXPECT_EQ(GetCurrentLanguageId(), 1033);
    }
}

} // namespace
