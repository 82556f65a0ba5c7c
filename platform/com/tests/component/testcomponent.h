// The interface of the tests' component library, shared by the library and the tests.
#ifndef QX_COM_TESTCOMPONENT_H
#define QX_COM_TESTCOMPONENT_H

#include "com/dispatch.h"

// {6B1F0C52-3A4D-4E8B-9C21-0D5E7A8F9B10}
DEFINE_GUID(CLSID_QxTestAdder, 0x6B1F0C52, 0x3A4D, 0x4E8B, 0x9C, 0x21, 0x0D, 0x5E, 0x7A, 0x8F, 0x9B, 0x10);
// {6B1F0C52-3A4D-4E8B-9C21-0D5E7A8F9B11}: registered, not creatable.
DEFINE_GUID(CLSID_QxTestHidden, 0x6B1F0C52, 0x3A4D, 0x4E8B, 0x9C, 0x21, 0x0D, 0x5E, 0x7A, 0x8F, 0x9B, 0x11);
// {6B1F0C52-3A4D-4E8B-9C21-0D5E7A8F9B12}
DEFINE_GUID(IID_IQxTestAdder, 0x6B1F0C52, 0x3A4D, 0x4E8B, 0x9C, 0x21, 0x0D, 0x5E, 0x7A, 0x8F, 0x9B, 0x12);
// {6B1F0C52-3A4D-4E8B-9C21-0D5E7A8F9B13}
DEFINE_GUID(LIBID_QxTestLib, 0x6B1F0C52, 0x3A4D, 0x4E8B, 0x9C, 0x21, 0x0D, 0x5E, 0x7A, 0x8F, 0x9B, 0x13);

#define QX_TEST_PROGID "QxTest.Adder.1"
#define QX_TEST_VI_PROGID "QxTest.Adder"
#define QX_TEST_HIDDEN_PROGID "QxTest.Hidden.1"

// A member's own failure code, to see it travel through Invoke.
#define QX_TEST_E_REFUSED ((HRESULT)0x80040001L)

struct IQxTestAdder : public IDispatch
{
    QX_INTERFACE(IQxTestAdder, IDispatch, IID_IQxTestAdder)

    virtual HRESULT Add(LONG a, LONG b, LONG* sum) = 0;
    virtual HRESULT get_Name(BSTR* name) = 0;
    virtual HRESULT put_Name(BSTR name) = 0;
    virtual HRESULT Refuse() = 0;
    virtual HRESULT Scale(double value, SHORT factor, double* result) = 0;
    virtual HRESULT get_Positive(LONG value, VARIANT_BOOL* positive) = 0;
    virtual HRESULT AddVia(IQxTestAdder* other, LONG a, LONG b, LONG* sum) = 0;
};

// DISPIDs of the members.
enum { kDispAdd = 1, kDispName = 2, kDispRefuse = 3, kDispScale = 4, kDispPositive = 5, kDispAddVia = 6 };

#endif
