// A property page test's frame: the module's English bundle, a parent window, and pages opened
// on a control as a property frame opens them (objects set, then activated); TearDown closes them.
#ifndef QX_PELLINX_TESTS_PAGEFIXTURE_H
#define QX_PELLINX_TESTS_PAGEFIXTURE_H

#include "bundleresources.h"
#include "language.h"

#include "ui/olectl.h"
#include "ui/olepropage.h"
#include "ui/wnd.h"

#include <gtest/gtest.h>

#include <vector>

// A page made by its class factory over `object`, active in `parent`, as a property frame opens
// it; null when the factory or the page fails. The caller deactivates and releases it.
inline IPropertyPage* OpenPageFromFactory(HRESULT (*factory)(REFIID, void**), IUnknown* object, HWND parent)
{
    IClassFactory* classFactory = nullptr;
    EXPECT_EQ(factory(IID_IClassFactory, reinterpret_cast<void**>(&classFactory)), S_OK);
    if (!classFactory)
        return nullptr;
    IPropertyPage* page = nullptr;
    classFactory->CreateInstance(nullptr, IID_IPropertyPage, reinterpret_cast<void**>(&page));
    classFactory->Release();
    if (!page)
        return nullptr;
    EXPECT_EQ(page->SetObjects(1, &object), S_OK);
    RECT area{0, 0, 400, 300};
    EXPECT_EQ(page->Activate(parent, &area, TRUE), S_OK);
    return page;
}

class PropertyPageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(LoadLanguageDll(1033));
        ReloadModuleResources();
        ASSERT_TRUE(
            m_parent.CreateEx(0, nullptr, "frame", WS_OVERLAPPEDWINDOW, 0, 0, 400, 300, nullptr, nullptr));
    }
    void TearDown() override
    {
        for (COlePropertyPage* page : m_pages) {
            CComPtr<IPropertyPage> face = QueryPage(*page);
            face->Deactivate();
            face->SetObjects(0, nullptr);
            face.Release();
            page->InternalRelease();
        }
        m_parent.DestroyWindow();
    }
    static CComPtr<IPropertyPage> QueryPage(COlePropertyPage& page)
    {
        CComPtr<IPropertyPage> face;
        IPropertyPage* raw = nullptr;
        if (SUCCEEDED(page.ExternalQueryInterface(IID_IPropertyPage, reinterpret_cast<void**>(&raw))))
            face.Attach(raw);
        return face;
    }
    template <class Page> Page* Open(COleControl& control)
    {
        auto* page = new Page;
        m_pages.push_back(page);
        CComPtr<IPropertyPage> face = QueryPage(*page);
        IUnknown* object = nullptr;
        control.ExternalQueryInterface(IID_IUnknown, reinterpret_cast<void**>(&object));
        EXPECT_EQ(face->SetObjects(1, &object), S_OK);
        object->Release();
        RECT area{0, 0, 300, 200};
        EXPECT_EQ(face->Activate(m_parent.m_hWnd, &area, TRUE), S_OK);
        return page;
    }

    CWnd m_parent;
    std::vector<COlePropertyPage*> m_pages;
};

#endif
