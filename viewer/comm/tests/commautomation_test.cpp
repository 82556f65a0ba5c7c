// The communication manager's automation: the dispatch properties by name and the dual
// interface's slots over the same settings.
#include "comm/commautomation.h"

#include "com/bstr.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Converts the BSTR to UTF-8 and frees it, so each getter's string is released as soon as it is
// read.
std::string Take(BSTR text)
{
    std::string utf8 = Utf8FromBstr(text);
    SysFreeString(text);
    return utf8;
}

TEST(CommAutomation, DualInterfaceSlots)
{
    CComManager manager;
    auto* automation = new CComManagerAutomation(manager);
    IDualComManager* dual = automation->GetDualInterface();
    ASSERT_NE(dual, nullptr);
    automation->ExternalRelease(); // the interface holds the object now

    LONG value = 0;
    SHORT mode = 0;
    // The values read first are the manager's defaults: a baud rate of 9600 and mode 1.
    EXPECT_EQ(dual->get_Baudrate(&value), S_OK);
    EXPECT_EQ(value, 9600);
    EXPECT_EQ(dual->get_CommMode(&mode), S_OK);
    EXPECT_EQ(mode, 1);
    // A null out-pointer is refused with E_POINTER.
    EXPECT_EQ(dual->get_Baudrate(nullptr), E_POINTER);

    BSTR address = BstrFromUtf8("10.0.0.7:8080");
    EXPECT_EQ(dual->put_TcpIpAddress(address), S_OK);
    SysFreeString(address);
    EXPECT_EQ(dual->put_Type(kCommTypeHttp), S_OK);
    EXPECT_EQ(dual->put_CommMode(0), S_OK);
    EXPECT_EQ(dual->put_Parity(0), S_OK);
    // The setters write straight into manager.m_settings, which these checks read with no further
    // call.
    EXPECT_EQ(std::string(manager.m_settings.m_address), "10.0.0.7:8080");
    EXPECT_EQ(manager.m_settings.m_type, kCommTypeHttp);
    EXPECT_EQ(manager.m_settings.m_mode, 0);
    EXPECT_EQ(manager.m_settings.m_parity, 0);

    manager.SetDefaultSorvikStation("Boiler");
    BSTR station = nullptr;
    EXPECT_EQ(dual->get_DefaultSorvikStation(&station), S_OK);
    EXPECT_EQ(Take(station), "Boiler");

    // The same object through IDispatch, by name.
    LPOLESTR name = const_cast<LPOLESTR>(u"PortName");
    DISPID id = 0;
    // PortName has DISPID 3, and DISPID 1 below reads the baud rate, so the dual slots and
    // IDispatch reach the same settings.
    ASSERT_EQ(dual->GetIDsOfNames(IID_NULL, &name, 1, 0, &id), S_OK);
    EXPECT_EQ(id, 3);
    VARIANT text;
    VariantInit(&text);
    text.vt = VT_BSTR;
    text.bstrVal = BstrFromUtf8("COM4");
    DISPID named = DISPID_PROPERTYPUT;
    // A property put passes its value with the single named argument DISPID_PROPERTYPUT, as
    // IDispatch requires. VariantClear frees the BSTR once Invoke has returned.
    DISPPARAMS put = {&text, &named, 1, 1};
    EXPECT_EQ(dual->Invoke(3, IID_NULL, 0, DISPATCH_PROPERTYPUT, &put, nullptr, nullptr, nullptr), S_OK);
    VariantClear(&text);
    EXPECT_EQ(std::string(manager.m_settings.m_portName), "COM4");
    VARIANT result;
    VariantInit(&result);
    DISPPARAMS none = {nullptr, nullptr, 0, 0};
    EXPECT_EQ(dual->Invoke(1, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr), S_OK);
    EXPECT_EQ(result.vt, VT_I4);
    EXPECT_EQ(result.lVal, 9600);

    IUnknown* dispatch = nullptr;
    // QueryInterface for the dispatch interface adds a reference. Releasing it and then dual gives
    // back both references this test holds.
    EXPECT_EQ(dual->QueryInterface(IID_DComManager, reinterpret_cast<void**>(&dispatch)), S_OK);
    ASSERT_NE(dispatch, nullptr);
    dispatch->Release();
    dual->Release();
}

} // namespace
