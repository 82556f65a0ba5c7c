// The base classes of the module's controls:
//  - CQMOleControl<T>: a control whose window procedure keeps the control alive for the
//    message, however its handler ends;
//  - CPellinxCtrl0: every control of the module: the module's language chosen from the first
//    container's locale, the design-time picture, the about box;
//  - CPellinxCtrl: every data-bound control: a user of the process's engine, its station text,
//    the container services (containerservices.cpp), IObjectSafety, and what it tells the
//    viewer (IGMEComponent, UsedQuorixData::IUsedQuorixData) and any container
//    (IGMEUnitAnswers: what the engine's unit answered).
#ifndef QX_PELLINX_BASECTRL_H
#define QX_PELLINX_BASECTRL_H

#include "framework/containerinterfaces.h"

#include "archive/cstring.h"
#include "com/objsafe.h"
#include "gdi/dc.h"
#include "ui/olectl.h"
#include "ui/olestock.h"

#include <vector>

// ---- Address types of the type library (ADDRESSTYPE) and the format that reads a terminal.
enum : int {
    kAddressDigital = 0,
    kAddressByte = 1,
    kAddressInt = 2,
    kAddressWord = 3,
    kAddressLong = 4,
    kAddressFloat = 5,
    kAddressChoice = 6,
    kAddressString = 7,
    kAddressSignedByte = 9,
    kAddressDWord = 10,
    kAddressTextTag = 12,
};
constexpr int kEngineerFormat = 9;

#ifndef OLEMISC_INVISIBLEATRUNTIME
#define OLEMISC_INVISIBLEATRUNTIME 0x00000400
#endif
#ifndef DISPID_ABOUTBOX
#define DISPID_ABOUTBOX (-552)
#endif
// A property value a control refuses (a script's error 380).
constexpr HRESULT CTL_E_INVALIDPROPERTYVALUE = HRESULT(0x800A017C);
// Its description, as a script's Err.Description shows it.
constexpr UINT IDS_INVALID_PROPERTY_VALUE = 65209;
// What the operator or the form may not do (a script's error 70, permission denied).
constexpr HRESULT CTL_E_PERMISSIONDENIED = HRESULT(0x800A0046);
// A write the unit did not take (error 57) and one with nowhere to go (error 68).
constexpr HRESULT CTL_E_DEVICEIOERROR = HRESULT(0x800A0039);
constexpr HRESULT CTL_E_DEVICEUNAVAILABLE = HRESULT(0x800A0044);
// A value of no use to the tag (error 13), one beyond its range (error 6).
constexpr HRESULT CTL_E_TYPEMISMATCH = HRESULT(0x800A000D);
constexpr HRESULT CTL_E_OVERFLOW = HRESULT(0x800A0006);

// The control state's version of every control of the module (8.23).
constexpr DWORD kPellinxControlVersion = 0x00080017;

// A frame of width + 1 nested one-pixel rectangles in the colour, from the rectangle inwards;
// nothing for a negative width. The DC's pen is as it was afterwards.
void DrawFrame(CDC* dc, const CRect& rect, int width, COLORREF color);

// What IObjectSafety answers for the module's data-bound controls and the engine control:
// supported 3; enabled 1 for IDispatch, 2 for the four persistence interfaces; setting only
// those two pairs (or 0/0), E_FAIL for anything else, an interface the control lacks included.
const CSafetyTable& PellinxSafetyTable();

template <class TBase> class CQMOleControl : public TBase
{
public:
    // The window layer takes no reference on the control for a message: this one does, so that
    // a container that lets go of the control inside a handler (a script run from an event, say)
    // does not delete it under the handler, and gives it back also when the handler throws.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        // While the object is being destroyed its count is 0 and must stay there.
        const bool hold = this->RefCount() > 0;
        if (hold)
            this->ExternalAddRef();
        struct CGiveBack
        {
            TBase* self;
            bool hold;
            ~CGiveBack()
            {
                if (!hold)
                    return;
                try {
                    self->ExternalRelease();
                } catch (...) {
                    // The handler's own exception, if any, is the one the caller must see.
                }
            }
        } giveBack{this, hold};
        return TBase::WindowProc(message, wParam, lParam);
    }
};

class CPellinxCtrl0 : public CQMOleControl<COleControl>
{
public:
    CPellinxCtrl0();
    ~CPellinxCtrl0() override;

    // The design-time picture: nothing in user mode; else the back colour, an etched edge and,
    // 2 pixels in, DrawBackground. The DC is as it was afterwards, also when drawing throws.
    void DrawDesignFrame(CDC* dc, const CRect& bounds, const CRect& invalid);
    // The module's about box (titleId: the control's type name string, bitmapId: its picture),
    // modal between PreModalDialog and PostModalDialog.
    void ShowAboutBox(UINT titleId, UINT bitmapId);
    // Fires the event at once, or as a step of the control (framework/controlstep.h) when the
    // thread is inside another thread's send or earlier steps of the control still wait: none of
    // the container's code runs while the engine or a download waits for the handler, and the
    // events keep their order. A step fires copies of the arguments. An argument by reference is
    // read by the caller after the event, so such an event is fired at once outside a send (the
    // operator's write asks while values wait to be shown) and from a step of the caller's own
    // for what a send brought (RunControlStep); one asked inside a send is not fired (traced).
    void FireEvent(DISPID dispid, std::initializer_list<VARIANT> args = {});

protected:
    void OnSetClientSite() override;
    // A refusal a member answers without a text of its own: CTL_E_INVALIDPROPERTYVALUE gets
    // string 65209.
    CString GetErrorDescription(HRESULT scode) override;
    // Fills bounds with the translated back colour.
    virtual void DrawBackground(CDC* dc, const CRect& bounds, const CRect& invalid);
};

class CPellinxCtrl : public CPellinxCtrl0
{
public:
    CPellinxCtrl();
    ~CPellinxCtrl() override;

    // ---- What a container starts and tells (containerservices.cpp)
    // Binds the control to its container's station and settings and starts or changes the engine.
    virtual void StartCommunication();
    // The access level the container passes (its low byte).
    virtual void SetAccessLevel(LONG level);
    // The container says its user interface is dead (DISPID_AMBIENT_UIDEAD): a container that
    // does not say counts as live.
    bool IsUIDead() const;
    // User mode and a live user interface: only then does an operator's click or key write.
    bool IsLiveUserMode() const { return AmbientUserMode() && !IsUIDead(); }
    // The container's default station: its file into the station text, its slave address into
    // the engine.
    virtual void ReadStationFromContainer();
    // The HTTP cycle's request record being built, and its reply (wParam, lParam of the messages).
    virtual void OnHttpValue(WPARAM context, LPARAM record);
    virtual void OnHttpValues(WPARAM context, LPARAM record);

    // A form that hosts the control closed its connection (its script's Close): what it writes
    // then goes nowhere, also before the worker has closed it. False outside a form.
    bool ContainerConnectionClosed() const;
    // The container is to start the engine for this control and has not told it yet: a form that
    // runs, whose default station names a file (StartCommunication starts nothing without one)
    // and whose connection is not closed. Its global code and its page's Initialize run before
    // the form's connection is open and the container tells its controls. The start is awaited
    // until `until` (GetTickCount64): the stale time from the control's making, the form's load
    // (a form whose connection did not open tells its controls nothing).
    bool AwaitsContainerStart(ULONGLONG& until) const;

    // ---- The container's document (with a reference), null when the site offers none; any other
    // failure of the query throws.
    IGlimmarViewDoc* GetContainerDoc() const;
    IGlimmarViewDoc2* GetContainerDoc2() const;

    // A tag the viewer's document knows by identifier (see the docs for what each case leaves).
    void ReadTagFromContainer(LONG tagId, CString& name, LONG& address, int& type, int& format, LONG& length);
    // A tag a designing container knows by name.
    void FindContainerTag(const CString& name, BOOL& fixedType, int& format, LONG& tagId, LONG& address,
                          int& type, LONG& length);

    const CString& GetStationText() const { return m_stationText; }
    void SetStationText(const CString& text) { m_stationText = text; }

protected:
    // ---- What IGMEComponent and IUsedQuorixData answer; a control overrides what it has.
    // The container tag identifiers the control uses.
    virtual void GetComponentTagIds(std::vector<LONG>& ids) const;
    // The viewer names the control's station: stored by default.
    virtual void OnSetStationName(const CString& name);
    virtual void RefreshTags();
    // The used addresses and databases: none by default. A filler writes at most `capacity`
    // items, each with a reference, and answers how many it wrote.
    virtual LONG GetUsedAddressCount() const { return 0; }
    virtual LONG FillUsedAddresses(LONG capacity, IUnknown** items);
    virtual LONG GetUsedDataBaseCount() const { return 0; }
    virtual LONG FillUsedDataBases(LONG capacity, IUnknown** items);

    void* GetInterfaceOf(REFIID iid) override;
    // A container's start put off while it designed the form comes when it runs it.
    void OnAmbientPropertyChange(DISPID dispid) override;

    afx_msg LRESULT OnAccessLevelMessage(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnHttpValueMessage(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnHttpValuesMessage(WPARAM wParam, LPARAM lParam);
    DECLARE_MESSAGE_MAP()

    // The control's station: a station file, or the viewer's default station's name.
    CString m_stationText;
    DWORD m_reserved = 0;
    // The container asked StartCommunication in design mode.
    bool m_startDeferred = false;
    // The container asked StartCommunication while the form ran.
    bool m_startTold = false;
    // When the control was made (GetTickCount64): a start not told within the stale time of it is
    // none to come.
    ULONGLONG m_madeTick = 0;

private:
    struct XGMEComponent : public CInterfacePart<IGMEComponent>
    {
        CPellinxCtrl* Control() const { return static_cast<CPellinxCtrl*>(m_outer); }
        HRESULT GetTagCount(LONG* count) override;
        HRESULT GetTagIds(LONG* count, LONG* ids) override;
        HRESULT SetStationName(BSTR name) override;
        HRESULT StartCommunication() override;
        HRESULT SetAccessLevel(SHORT level) override;
        HRESULT RefreshTags() override;
    } m_xGMEComponent;

    struct XUsedQuorixData : public CInterfacePart<UsedQuorixData::IUsedQuorixData>
    {
        CPellinxCtrl* Control() const { return static_cast<CPellinxCtrl*>(m_outer); }
        HRESULT GetUsedAddressCount(LONG* count) override;
        HRESULT GetUsedAddresses(LONG* count, IUnknown** items) override;
        HRESULT GetUsedDataBaseCount(LONG* count) override;
        HRESULT GetUsedDataBases(LONG* count, IUnknown** items) override;
        HRESULT GetExtraCount1(LONG* count) override;
        HRESULT GetExtraCount2(LONG* count) override;
    } m_xUsedQuorixData;

    struct XUnitAnswers : public CInterfacePart<IGMEUnitAnswers>
    {
        HRESULT GetUnitAnswers(LONG* state, BSTR* reason) override;
    } m_xUnitAnswers;
};

// ---- The module's language, chosen by the first control that gets a client site.
// Chooses the language of the locale (LoadLanguageDll); TRUE when a bundle loaded. The
// language's help file becomes the module's; nothing is written into the installation.
BOOL CopyLanguageHelpFile(LCID locale, BOOL copy);
// Tests: what the first client site calls in CopyLanguageHelpFile's place (null: the real one),
// and forgetting that the language was chosen.
using LanguageChooser = BOOL (*)(LCID locale);
void SetLanguageChooserForTesting(LanguageChooser chooser);
void ResetLanguageChoiceForTesting();

#endif
