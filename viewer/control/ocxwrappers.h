// The form objects of the data-bound controls: one small class each, all a CPellinxOcx. The
// class, named by the form file, fixes which control is created (its class id, so the record
// carries none) and the type name shown for it; all else is the generic hosted control's. A
// wrapper gives its control the name of the document's default station when it creates it.
#ifndef QX_CONTROL_OCXWRAPPERS_H
#define QX_CONTROL_OCXWRAPPERS_H

#include "control/genericocx.h"

class CHyperRunView;

DEFINE_GUID(CLSID_PellinxAlarmList, 0xE3BEE182, 0xC3BA, 0x4AA9, 0xBC, 0x66, 0x4A, 0x88, 0xD7, 0xC9, 0x53,
            0x97);
DEFINE_GUID(CLSID_PellinxChart, 0xA4F07FAD, 0x6F83, 0x11D3, 0x97, 0x8D, 0x00, 0x60, 0x08, 0x2D, 0x5F, 0x6C);
DEFINE_GUID(CLSID_PellinxChrono, 0x8C09A017, 0xE8D7, 0x4284, 0xB6, 0xC2, 0xAE, 0x9D, 0xA3, 0xB6, 0xD3, 0xAB);
DEFINE_GUID(CLSID_PellinxDate, 0x27D95083, 0x4B35, 0x4793, 0xA4, 0x28, 0x38, 0x2A, 0xB3, 0x2A, 0x0A, 0x27);
DEFINE_GUID(CLSID_PellinxGrid, 0xD83FA04E, 0x649B, 0x431C, 0x9A, 0x2E, 0x90, 0x23, 0x5B, 0xDF, 0xF5, 0xB0);
DEFINE_GUID(CLSID_PellinxLabel, 0x9CC2720F, 0xB2D6, 0x11D2, 0x97, 0x85, 0x00, 0x60, 0x08, 0x2D, 0x5F, 0x6C);
DEFINE_GUID(CLSID_PellinxSampling, 0xAB45ECBF, 0x2722, 0x4B87, 0xAB, 0x1C, 0x83, 0xE2, 0x9C, 0x8B, 0x1A,
            0xAA);
DEFINE_GUID(CLSID_PellinxStationState, 0xCD10F54A, 0x76DA, 0x4C08, 0xA7, 0xCE, 0x12, 0x96, 0xEA, 0x5C, 0x6A,
            0x60);
DEFINE_GUID(CLSID_PellinxTime, 0xF37B91CA, 0xB48B, 0x4BDD, 0xA7, 0x14, 0xA4, 0xA9, 0x90, 0x93, 0x74, 0x48);
DEFINE_GUID(CLSID_PellinxTimer, 0x23555A4B, 0x8B70, 0x45BE, 0x99, 0xAA, 0xBF, 0x8C, 0x04, 0xAE, 0xE7, 0x35);

class CPellinxOcx : public CGMGenericOcx
{
    DECLARE_DYNAMIC(CPellinxOcx)
public:
    // The class id of the wrapper's control.
    virtual const CLSID& GetWrapperClsid() const = 0;
    // The string resource of the wrapper's type name.
    virtual UINT GetTypeNameId() const = 0;

    CString GetTypeName() const override { return GetResourceText(GetTypeNameId()); }
    BOOL IsClassIdElsewhere() const override { return TRUE; }
    BOOL SetClassIdFromWrapper();
    // The wrapper's control, then the document's default station name (empty without one)
    // through the control's IGMEComponent; the saved state follows the control.
    BOOL CreateWnd(DWORD clearBits, DWORD setBits) override;

    // The name of the default station of the document of the object's view; empty without one.
    CString GetDefaultStationName() const;
};

#define QX_PELLINX_WRAPPER(name)                                                                             \
    class name : public CPellinxOcx                                                                          \
    {                                                                                                        \
        DECLARE_SERIAL(name)                                                                                 \
    public:                                                                                                  \
        const CLSID& GetWrapperClsid() const override;                                                       \
        UINT GetTypeNameId() const override;                                                                 \
    };

QX_PELLINX_WRAPPER(CAlarmList)
QX_PELLINX_WRAPPER(CDynChart)
QX_PELLINX_WRAPPER(CDynChrono)
QX_PELLINX_WRAPPER(CDynDate)
QX_PELLINX_WRAPPER(CDynGrid)
QX_PELLINX_WRAPPER(CDynLabel)
QX_PELLINX_WRAPPER(CDynSampling)
QX_PELLINX_WRAPPER(CDynStationState)
QX_PELLINX_WRAPPER(CDynTime)
QX_PELLINX_WRAPPER(CDynTimer)

#undef QX_PELLINX_WRAPPER

// Enters the kind ids of the hosted controls and their wrappers in the view.
void RegisterHostedControlKinds(CHyperRunView& view);

#endif
