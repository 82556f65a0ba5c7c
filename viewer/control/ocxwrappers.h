// The form objects of the data-bound controls: one small class each, all a CPellinxOcx. The
// class, named by the form file, fixes which control is created (its class id, so the record
// carries none) and the type name shown for it; all else is the generic hosted control's. A
// wrapper gives its control the name of the document's default station when it creates it.
#ifndef QX_CONTROL_OCXWRAPPERS_H
#define QX_CONTROL_OCXWRAPPERS_H

#include "control/genericocx.h"
#include "control/ocxwrappersids.h"

class CHyperRunView;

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
