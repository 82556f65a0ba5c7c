// The label control ("PellinX.DynLabelCtrl.1"): one tag's value of a unit shown as text, colour
// spot, gauge or meter, kept current by the module's engine (its poll batch, a request for texts,
// or the HTTP exchange of a form served by the unit), with the events a page scripts against.
//
// A value reaches the screen along one road (DeliverVariant): a value that arrives while a read
// of a new binding is pending belongs to the old binding and is dropped; an equal value is not
// shown again unless a refresh is due or the status was not OK. A polled value that no read
// renewed for the engine's stale time is shown as one that could not be read, until the next.
#ifndef QX_PELLINX_DYNLABELCTRL_H
#define QX_PELLINX_DYNLABELCTRL_H

#include "framework/basectrl.h"
#include "framework/httpcommrecords.h"
#include "value/labeldraw.h"
#include "value/labelformat.h"
#include "value/tagwrite.h"

#include "archive/cstring.h"
#include "base/modalobserver.h"
#include "com/guid.h"
#include "com/variant.h"
#include "ui/controls.h"

#include <atomic>
#include <memory>

class CNewValueDialog;

DEFINE_GUID(CLSID_DynLabelCtrl, 0x9CC2720F, 0xB2D6, 0x11D2, 0x97, 0x85, 0x00, 0x60, 0x08, 0x2D, 0x5F, 0x6C);
DEFINE_GUID(DIID_DDynLabel, 0x9CC2720D, 0xB2D6, 0x11D2, 0x97, 0x85, 0x00, 0x60, 0x08, 0x2D, 0x5F, 0x6C);
DEFINE_GUID(DIID_DDynLabelEvents, 0x9CC2720E, 0xB2D6, 0x11D2, 0x97, 0x85, 0x00, 0x60, 0x08, 0x2D, 0x5F, 0x6C);

// The label's strings and pictures in the module's bundle.
enum : UINT {
    IDS_DYNLABEL_TYPENAME = 3,
    IDB_DYNLABEL = 2,
    IDS_DYNLABEL_TOOLTIP = 5508, // the tooltip before the first time stamp
    IDS_DYNLABEL_FORCED = 5509,  // after the time stamp of a value that is not current
    IDC_DYNLABEL_HAND = 202,
};

// Dispatch identifiers of the events.
enum : DISPID {
    kLabelEventValueChanged = 1,
    kLabelEventCommStateChanged = 2,
    kLabelEventRequestUserModification = 3,
    kLabelEventRequestApplyModification = 4,
    kLabelEventRequestText = 5,
    kLabelEventInitialization = 50,
    kLabelEventClick = -600,
};

// The label's OLE status bits (its registration and the control).
constexpr DWORD kLabelStatusBits = OLEMISC_RECOMPOSEONRESIZE | OLEMISC_CANTLINKINSIDE | OLEMISC_INSIDEOUT |
                                   OLEMISC_ACTIVATEWHENVISIBLE | OLEMISC_SETCLIENTSITEFIRST;

// Register 0x5600: where a new label points.
constexpr LONG kLabelDefaultAddress = 0x5600;

// The class factory's creation of a label (the module's class row).
HRESULT DynLabelCtrlFactory(REFIID iid, void** object);
// A used address of the viewer's IUsedQuorixData, with a reference for the caller.
IUnknown* CreateUsedQuorixAddress(const CString& tagName, LONG address, LONG addressClass, LONG count,
                                  BOOL indirect);
// The address class and count the viewer is told for a tag of a driver kind, the same for a
// label and a grid's cell: a text tag (253) is one register of class 1, a wide string (254)
// `lengthMax` registers of class 1, any other kind one register of its own class.
void UsedAddressClassOf(DWORD kind, LONG lengthMax, LONG& addressClass, LONG& count);

struct SLabelTerminalAnswer;

class CDynLabelCtrl : public CPellinxCtrl
{
    // The station state control is a label with its own value step, events and exchange.
    friend class CDynStationStateCtrl;

public:
    CDynLabelCtrl();
    ~CDynLabelCtrl() override;

    HRESULT GetClassID(LPCLSID clsid) override;
    void DoPropExchange(CPropExchange* px) override;
    void OnDraw(CDC* dc, const CRect& bounds, const CRect& invalid) override;
    const CLSID* GetPropPageIDs(ULONG& count) override;
    void OnBackColorChanged() override;
    void DrawBackground(CDC* dc, const CRect& bounds, const CRect& invalid) override;

    // Makes the value current and formats it; the text is shown as the container answers it
    // (ShowValueText), outside any other thread's send.
    virtual void DisplayValue(const VARIANT& value, const PresentationTexts* texts);
    // The appearances the Appearance put takes.
    virtual bool TakesAppearance(LONG value) const;

    // ---- The road of a value (user-interface thread)
    // A raw register value turned into a VARIANT by the label's type, then delivered.
    void DeliverRaw(DWORD raw, const PresentationTexts* texts);
    void DeliverVariant(const VARIANT& value, const PresentationTexts* texts);
    // A value put while the label does not communicate: no read is coming, so none pending can
    // hold it back, and the read words stay as they are for when communication resumes.
    void ShowPutValue(const VARIANT& value);
    // "?" with status CommError (a failed read or request).
    void ShowNoValue();
    // "?" with status BadAddress: an indirect label's pointer leads where its value passes the
    // last register (valueaddress.h, ClassifyPointedAddress); nothing of it was read.
    void ShowPointsNowhere();
    // The stale check of the label's timer: a polled value shown as good that the engine's
    // driver cycle has not renewed for its stale time (GetStaleCutoff) is shown as stale.
    void CheckStaleValue();
    // A new binding: the next value is read even when not polling, and shown even if equal.
    void MakeReadDue();
    // Whether the label reads in this cycle: DoCommunication and (DoPolling or a refresh due),
    // and a binding it can read.
    bool TakesPartInCycle() const;
    // What the label's binding cannot read, as the status it shows with "?": BadAddress for an
    // address its put refuses (other than -1, the label that reads no register) or a stored tag
    // name the station file does not give, BadValue for a type outside the table or a text of no
    // length; 0 when it can be read. A stored state or a container may hold what no put lets in.
    LONG BindingFault() const;
    // True where LengthMax counts: the text dialog's limit, a wide string's registers, a text
    // tag's characters.
    bool LengthMaxRead() const;
    // The driver's address class of the label's tag (type and format).
    DWORD DriverKind() const;
    // The texts for %U, %D and %V (or the unit's value text) are wanted.
    bool WantsUnit() const;
    bool WantsDescription() const;
    bool WantsValueText() const;
    bool NeedsPresentation() const { return WantsUnit() || WantsDescription() || WantsValueText(); }
    // The container reports "CreatedBy" 1 (the form viewer); any failure counts as not.
    bool IsCreatedByViewer() const;

    // ---- What drawing, the requests and tests read
    LONG GetAppearance() const { return m_appearance; }
    LONG GetLabelStatus() const { return m_status; }
    LONG GetLabelType() const { return m_type; }
    LONG GetLabelFormat() const { return m_format; }
    LONG GetMinimum() const { return m_minimum; }
    LONG GetMaximum() const { return m_maximum; }
    OLE_COLOR GetColorOn() const { return m_colorOn; }
    OLE_COLOR GetColorOff() const { return m_colorOff; }
    SHORT GetAlignment() const { return m_alignment; }
    SHORT GetBorderWidth() const { return m_borderWidth; }
    const VARIANT& GetCurrentValue() const { return m_value; }
    const CString& GetFormattedValue() const { return m_formattedValue; }
    const CString& GetToolTipText() const { return m_toolTipText; }
    BOOL UsesAmbientBackColor() const { return m_useAmbientBackColor; }
    BOOL UsesAmbientForeColor() const { return m_useAmbientForeColor; }
    bool NeedsValueText() const { return m_needsValueText; }
    ULONG GetTagId() const { return m_tagId; }
    WORD GetRegister() const { return WORD(m_address); }
    BOOL IsIndirect() const { return m_indirect; }
    LONG GetLengthMax() const { return m_lengthMax; }
    const OVN::TagDescription& GetHttpTagRecord() const { return m_httpTag; }

    // ---- The HTTP exchange
    void OnHttpValue(WPARAM context, LPARAM record) override;
    void OnHttpValues(WPARAM context, LPARAM record) override;

    // ---- Dispatch members
    HRESULT GetValueProperty(VARIANT* value);
    HRESULT SetValueProperty(VARIANT value);
    HRESULT GetAddress(LONG* value);
    HRESULT SetAddress(LONG value);
    HRESULT GetType(LONG* value);
    HRESULT SetType(LONG value);
    HRESULT GetFormat(LONG* value);
    HRESULT SetFormat(LONG value);
    HRESULT GetFormatString(BSTR* value);
    HRESULT SetFormatString(BSTR value);
    HRESULT GetIndirect(VARIANT_BOOL* value);
    HRESULT SetIndirect(VARIANT_BOOL value);
    HRESULT GetStatus(LONG* value);
    HRESULT GetStationFile(BSTR* value);
    HRESULT SetStationFile(BSTR value);
    HRESULT GetTagName(BSTR* value);
    HRESULT SetTagName(BSTR value);
    HRESULT GetAppearanceProperty(LONG* value);
    HRESULT SetAppearanceProperty(LONG value);
    HRESULT GetColorOnProperty(OLE_COLOR* value);
    HRESULT SetColorOnProperty(OLE_COLOR value);
    HRESULT GetColorOffProperty(OLE_COLOR* value);
    HRESULT SetColorOffProperty(OLE_COLOR value);
    HRESULT GetLengthMaxProperty(LONG* value);
    HRESULT SetLengthMaxProperty(LONG value);
    // A level outside the write levels' rule (writelevel.h) is refused, nothing changed.
    HRESULT SetWriteLevelProperty(LONG value);
    HRESULT GetFormattedValueProperty(BSTR* value);
    HRESULT GetAlignmentProperty(SHORT* value);
    HRESULT SetAlignmentProperty(SHORT value);
    HRESULT GetBorderWidthProperty(SHORT* value);
    HRESULT SetBorderWidthProperty(SHORT value);
    HRESULT GetLabelBackColor(OLE_COLOR* value);
    HRESULT SetLabelBackColor(LONG value);
    HRESULT GetLabelForeColor(OLE_COLOR* value);
    HRESULT SetLabelForeColor(LONG value);
    HRESULT UserModification() { return AskUserModification(EWriteAsker::Script); }
    // The operator's click or a script's call: a refusal before the dialog is told to whoever asked.
    HRESULT AskUserModification(EWriteAsker asker);
    // The engineer-format write, once the unit has described the label's terminal: a step of its
    // own, its dialog or box charged to whoever asked (a script's entry counts it as it shows).
    void OnTerminalInfo(const SLabelTerminalAnswer& answer);
    // The terminal's answer will not come to a step (no thread to run it): the label may ask again.
    void ForgetTerminalAsk()
    {
        m_terminalAsked = false;
        m_terminalAsker = CModalLoopToken();
    }
    HRESULT AboutBox();
    void OnModified() { SetModifiedFlag(); }
    void OnRepaintModified()
    {
        InvalidateControl();
        SetModifiedFlag();
    }

protected:
    void OnSetClientSite() override;
    void GetDispatchMap(std::vector<CDispatchMapPart>& parts) override;
    // A value gone stale: as a failed read, ShowNoValue.
    virtual void ShowStaleValue();

    // IGMEComponent and IUsedQuorixData through the base.
    void GetComponentTagIds(std::vector<LONG>& ids) const override;
    void OnSetStationName(const CString& name) override;
    void RefreshTags() override;
    LONG GetUsedAddressCount() const override { return 1; }
    LONG FillUsedAddresses(LONG capacity, IUnknown** items) override;

    afx_msg int OnCreate(LPCREATESTRUCT create);
    afx_msg void OnDestroy();
    afx_msg BOOL OnSetCursor(CWnd* wnd, UINT hitTest, UINT message);
    afx_msg void OnLButtonDown(UINT flags, CPoint point);
    afx_msg void OnLButtonUp(UINT flags, CPoint point);
    afx_msg void OnMouseMove(UINT flags, CPoint point);
    afx_msg void OnTimer(UINT_PTR id);
    afx_msg LRESULT OnRequestDone(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnGetRequest(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnEngineStopped(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnCollectTags(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnPolledValues(WPARAM wParam, LPARAM lParam);
    DECLARE_MESSAGE_MAP()

private:
    void FireInitializationOnce();
    // What a paint needs of the label (the stock font selected into the DC).
    SLabelLook MakeLook(CDC* dc);
    // Delivery's last steps: shown unless equal to the current value and not forced.
    void ShowValue(const VARIANT& value, const PresentationTexts* texts, bool force);
    // Interlocked 1 -> 0 of a word; true when it was 1.
    static bool Consume(std::atomic<LONG>& word);
    // The binding found by name (station file, tag name); false leaves everything as it was.
    void ApplyTagName(const CString& name);
    // A stored tag name bound through the station file, as its put binds it; one the file does
    // not give leaves the label reading nothing (status BadAddress) until a put binds it.
    void ResolveStoredTagName();
    void ConvertValueToType();
    // The puts' rules applied to what was loaded: what a put would refuse takes the property's
    // default, a binding no put lets in shows "?" with its fault.
    void ApplyStoredRules();
    // The status follows the binding: its fault, or no value yet once a put mended it.
    void RecheckBinding();
    bool WritePermitted() const;
    void RelayToToolTip();
    // The text shown and FormattedValue, after the texts still to be shown (a control's step).
    void SetText(const CString& text);
    // A value's text: RequestText may answer another, which is shown; then OnValueChanged.
    void ShowValueText(CString text);
    // The write of a value: shown only without communication, else through the engine (its
    // port access held) or the HTTP writer. What sends nothing beeps or tells the operator; a
    // script's put is told instead (a dispatch error), so that it can see it.
    // `learnedOver`: the connection the value was learned over (an entry of the unit's list).
    HRESULT WriteValue(const VARIANT& value, EWriteAsker asker,
                       const std::optional<SConnectionMark>& learnedOver = std::nullopt);
    // Where the label's value goes when it is written.
    STagWriteTarget WriteTarget() const;
    // A script's or container's write below the label's non-zero write level.
    bool WriteLevelRefused() const;
    // The operator's new value in the dialog that suits the tag; false when none was given.
    // `learnedOver`: set to the connection the unit's list of choices was read over. `ranged`: set
    // to the number the label's range judges (a number's, a float's in the units shown, a time's
    // minutes). `scaled`: the value shown is the HTTP tag's raw value scaled, which the operator's
    // entry is in.
    struct SScaledValue
    {
        double shown;
        const VARIANT* raw;
    };
    bool AskNewValue(VARIANT& value, std::optional<SConnectionMark>& learnedOver,
                     std::optional<double>& ranged, const std::optional<SScaledValue>& scaled = std::nullopt);
    // The operator's answer held to the label's range as it stands when it comes; told (247) else.
    bool AnswerInLabelRange(double value) const;
    // IDOK only when the dialog's own OK validated its entry.
    INT_PTR RunNewValueDialog(CNewValueDialog& dialog);

    VARIANT m_value;
    LONG m_rangeMax = 100;
    LONG m_rangeMin = 0;
    BOOL m_checkRange = FALSE;
    CString m_writePrompt;
    LONG m_writeLevel = 0;
    LONG m_displayLevel = 0;
    CString m_formatString;
    LONG m_format = kFormatDefault;
    LONG m_status = kStatusNoValue;
    LONG m_type = 0;
    CString m_tagName;
    ULONG m_tagId = 0;
    LONG m_appearance = kAppearanceText;
    LONG m_minimum = -500;
    LONG m_maximum = 500;
    OLE_COLOR m_colorOn = 0x0000FF00;
    OLE_COLOR m_colorOff = 0x000000FF;
    LONG m_terminalWord = -1;
    // The station and connection the unit gave that count over: it holds for them alone.
    SConnectionMark m_terminalWordOver;
    CString m_formattedValue = "?";
    BOOL m_useAmbientBackColor = TRUE;
    BOOL m_useAmbientForeColor = TRUE;
    SHORT m_alignment = 6;
    SHORT m_borderWidth = 0;
    LONG m_lengthMax = 1;
    BOOL m_checkLength = FALSE;
    bool m_needsValueText = false;
    CString m_httpStation;
    OVN::TagDescription m_httpTag;
    CToolTipCtrl m_toolTip;
    CString m_toolTipText;
    std::unique_ptr<PresentationTexts> m_texts;
    BOOL m_doCommunication = TRUE;
    BOOL m_doPolling = TRUE;
    std::atomic<LONG> m_readPending{0};
    std::atomic<LONG> m_refreshDue{0};
    // When the road last delivered a value (GetTickCount64), 0 before the first.
    ULONGLONG m_valueTick = 0;
    LONG m_address = kLabelDefaultAddress;
    BOOL m_indirect = FALSE;
    bool m_initializationFired = false;
    // An engineer-format write asked the unit about its terminal and its dialog has not ended: one
    // at a time, so that a script that asks on a timer does not stack the operator's dialogs.
    bool m_terminalAsked = false;
    // Who asked it: the script's entry that charges its dialog or box, none for the operator.
    CModalLoopToken m_terminalAsker;
    // The binding it was asked for: the answer, its dialog and its write are for that one alone.
    STagWriteTarget m_terminalTarget;
    // A stored binding that gives no register: a tag name the station file does not give (or
    // gives without a register), a tag of the viewer's document loaded without the viewer.
    bool m_nameUnresolved = false;
    // A tag of the viewer's document loaded without the viewer: only the unit's web server reads
    // it; through a port the label reads nothing.
    bool m_viewerTagAlone = false;
};

#endif
