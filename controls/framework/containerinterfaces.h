// The interfaces between a data-bound control and its container: what the form viewer's control
// site offers a hosted control (its document's stations, tags and communication manager), and
// what every data-bound control offers the viewer (its tags, its station, the start of its
// communication). The method order is the binary contract with the viewer: each declaration
// names its slot, counted from 0 with IUnknown's three first.
#ifndef QX_PELLINX_CONTAINERINTERFACES_H
#define QX_PELLINX_CONTAINERINTERFACES_H

#include "glimmarviewdoc.h"
#include "com/quorixdata.h"

#include "com/bstr.h"
#include "com/dispatch.h"
#include "com/guid.h"
#include "com/unknwn.h"

DEFINE_GUID(IID_IGMEComponent2, 0x478B9F7A, 0x6437, 0x4813, 0xAF, 0x01, 0xE7, 0xDC, 0xA1, 0xFB, 0x6D, 0x4C);
DEFINE_GUID(IID_IUsedQuorixData, 0x9902C12A, 0x4B3F, 0x4D08, 0xA4, 0x00, 0xCB, 0xA7, 0x92, 0xEA, 0x4D, 0x74);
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
