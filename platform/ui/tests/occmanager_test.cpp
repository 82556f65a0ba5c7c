// The application's manager of hosted controls: the site it makes is the one a hosted control
// gets, and a class it refuses is never created.
#include "testcontrol/registration.h"
#include "uitest.h"

#include "ui/olecontrol.h"

#include <gtest/gtest.h>

namespace {

// A site whose type shows who made it.
class CCountedSite : public COleControlSite
{
public:
    using COleControlSite::COleControlSite;
};

class CTestOccManager : public COccManager
{
public:
    COleControlSite* CreateSite(CWnd* parent) override
    {
        ++sites;
        return new CCountedSite(parent);
    }
    BOOL IsCreatable(REFCLSID clsid) override { return !IsEqualCLSID(clsid, refused); }

    int sites = 0;
    CLSID refused = CLSID_QxTestPlainObject;
};

TEST(OccManager, TheInstalledManagerMakesEverySiteAndMayRefuseAClass)
{
    ASSERT_TRUE(CTestControlLibrary::Get().Registered());
    CWnd container;
    ASSERT_TRUE(
        container.CreateEx(0, nullptr, "container", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200, nullptr, nullptr));
    CTestOccManager manager;
    AfxEnableControlContainer(&manager);
    EXPECT_EQ(AfxGetOccManager(), &manager);
    {
        CWnd host;
        ASSERT_TRUE(
            host.CreateControl(CLSID_QxTestControl, nullptr, WS_CHILD, CRect(0, 0, 50, 50), &container, 1));
        EXPECT_NE(dynamic_cast<CCountedSite*>(host.GetControlSite()), nullptr);
        EXPECT_EQ(manager.sites, 1);

        // A refused class is not even created: no site, no window, no object in its library.
        manager.refused = CLSID_QxTestControl;
        const long live = CTestControlLibrary::Get().LiveObjects();
        CWnd refused;
        EXPECT_FALSE(refused.CreateControl(CLSID_QxTestControl, nullptr, WS_CHILD, CRect(0, 0, 50, 50),
                                           &container, 2));
        EXPECT_EQ(refused.m_hWnd, nullptr);
        EXPECT_EQ(refused.GetControlSite(), nullptr);
        EXPECT_EQ(manager.sites, 1);
        EXPECT_EQ(CTestControlLibrary::Get().LiveObjects(), live);
        host.DestroyWindow();
    }
    AfxEnableControlContainer(nullptr);
    // The plain manager again: a plain site.
    CWnd host;
    ASSERT_TRUE(
        host.CreateControl(CLSID_QxTestControl, nullptr, WS_CHILD, CRect(0, 0, 50, 50), &container, 3));
    EXPECT_EQ(dynamic_cast<CCountedSite*>(host.GetControlSite()), nullptr);
    host.DestroyWindow();
    container.DestroyWindow();
}

} // namespace
