// The interfaces between a data-bound control and its container: what the form viewer's control
// site offers a hosted control (its document's stations, tags and communication manager), and
// what every data-bound control offers the viewer (its tags, its station, the start of its
// communication). The method order is the binary contract with the viewer: each declaration
// names its slot, counted from 0 with IUnknown's three first.
#ifndef QX_PELLINX_CONTAINERINTERFACES_H
#define QX_PELLINX_CONTAINERINTERFACES_H

#include "glimmarviewdoc.h"
#include "quorixdata.h"

#include "com/bstr.h"
#include "com/dispatch.h"
#include "com/guid.h"
#include "com/unknwn.h"

DEFINE_GUID(IID_IGMEComponent2, 0x478B9F7A, 0x6437, 0x4813, 0xAF, 0x01, 0xE7, 0xDC, 0xA1, 0xFB, 0x6D, 0x4C);
DEFINE_GUID(IID_IUsedQuorixData, 0x9902C12A, 0x4B3F, 0x4D08, 0xA4, 0x00, 0xCB, 0xA7, 0x92, 0xEA, 0x4D, 0x74);
// The communication manager's dual interface (the viewer's), whose property gets the controls
// read their connection from.
DEFINE_GUID(IID_IPellinxComManager, 0x5FFB1183, 0xF598, 0x11D3, 0x89, 0xD9, 0x00, 0x40, 0x05, 0x6E, 0x0E,
            0xB0);

// The communication manager's settings as the controls read them: slots 3 to 6 are IDispatch's,
// then a put and a get per property.
struct IPellinxComManager : public IDispatch
{
    QX_INTERFACE(IPellinxComManager, IDispatch, IID_IPellinxComManager)
    virtual HRESULT put_Baudrate(LONG value) = 0;              // 7
    virtual HRESULT get_Baudrate(LONG* value) = 0;             // 8
    virtual HRESULT put_Parity(LONG value) = 0;                // 9
    virtual HRESULT get_Parity(LONG* value) = 0;               // 10
    virtual HRESULT put_PortName(BSTR value) = 0;              // 11
    virtual HRESULT get_PortName(BSTR* value) = 0;             // 12
    virtual HRESULT put_CommMode(SHORT value) = 0;             // 13
    virtual HRESULT get_CommMode(SHORT* value) = 0;            // 14
    virtual HRESULT put_Type(LONG value) = 0;                  // 15
    virtual HRESULT get_Type(LONG* value) = 0;                 // 16
    virtual HRESULT put_TcpIpAddress(BSTR value) = 0;          // 17
    virtual HRESULT get_TcpIpAddress(BSTR* value) = 0;         // 18
    virtual HRESULT put_DefaultSorvikStation(BSTR value) = 0;  // 19
    virtual HRESULT get_DefaultSorvikStation(BSTR* value) = 0; // 20
};

// The logged tags of a chart control.
struct IGMEComponent2 : public IUnknown
{
    QX_INTERFACE(IGMEComponent2, IUnknown, IID_IGMEComponent2)
    virtual HRESULT GetLoggedTagCount(LONG* count) = 0;          // 3
    virtual HRESULT GetLoggedTagIds(LONG* count, LONG* ids) = 0; // 4
};

namespace UsedQuorixData {

// The unit addresses and databases a control uses.
struct IUsedQuorixData : public IUnknown
{
    QX_INTERFACE(IUsedQuorixData, IUnknown, IID_IUsedQuorixData)
    virtual HRESULT GetUsedAddressCount(LONG* count) = 0;                // 3
    virtual HRESULT GetUsedAddresses(LONG* count, IUnknown** items) = 0; // 4
    virtual HRESULT GetUsedDataBaseCount(LONG* count) = 0;               // 5
    virtual HRESULT GetUsedDataBases(LONG* count, IUnknown** items) = 0; // 6
    virtual HRESULT GetExtraCount1(LONG* count) = 0;                     // 7
    virtual HRESULT GetExtraCount2(LONG* count) = 0;                     // 8
};

} // namespace UsedQuorixData

#endif
