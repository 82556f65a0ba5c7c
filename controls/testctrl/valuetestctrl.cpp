// A data-bound control for tests of the module in a container, "PellinXTest.ValueCtrl.1": it
// polls the register of its Address property (over the unit's web server, its TagId) and shows
// the value it got. Value is -1 until a value came; Status -1 before the first result, 0 after a
// read, 1 after a failed one. Its library is the module with this class added, so that it shares
// the module's engine with the engine control of the same page.
#include "framework/basectrl.h"
#include "framework/engine.h"
#include "framework/httpcommrecords.h"
#include "framework/pellinxmodule.h"
#include "framework/timerctrl.h"

#include "com/variant.h"
#include "gdi/wingdi.h"

namespace {

// The class id under which the row at the end registers the control; the two ids after it name the
// dispatch and event interfaces given to InitializeIIDs.
DEFINE_GUID(CLSID_ValueTestCtrl, 0x7E4C2A61, 0x5B3D, 0x4C8E, 0x9F, 0x10, 0x2A, 0x3B, 0x4C, 0x5D, 0x6E, 0x71);
DEFINE_GUID(DIID_DValueTestCtrl, 0x7E4C2A61, 0x5B3D, 0x4C8E, 0x9F, 0x10, 0x2A, 0x3B, 0x4C, 0x5D, 0x6E, 0x72);
DEFINE_GUID(DIID_DValueTestCtrlEvents, 0x7E4C2A61, 0x5B3D, 0x4C8E, 0x9F, 0x10, 0x2A, 0x3B, 0x4C, 0x5D, 0x6E,
            0x73);

// Dispatch ids of the four properties and of the Changed event; the event's id belongs to the
// events interface, so its sharing the value 1 with Address does not clash.
enum : DISPID {
    kValueAddress = 1,
    kValueTagId = 2,
    kValueValue = 3,
    kValueStatus = 4,
    kValueEventChanged = 1,
};

// Holds the last shown value and status; every result, whether from the register poll, the web
// server reply or the engine's stop, goes through Show, which repaints and fires Changed only when
// one of the two changed.
class CValueTestCtrl : public CPellinxCtrl
{
public:
    CValueTestCtrl()
    {
        InitializeIIDs(&DIID_DValueTestCtrl, &DIID_DValueTestCtrlEvents);
        EnableStockProperties(STOCKPROP_BACKCOLOR | STOCKPROP_FORECOLOR | STOCKPROP_FONT);
        SetMiscStatus(OLEMISC_RECOMPOSEONRESIZE | OLEMISC_CANTLINKINSIDE | OLEMISC_INSIDEOUT |
                      OLEMISC_ACTIVATEWHENVISIBLE | OLEMISC_SETCLIENTSITEFIRST);
    }

    HRESULT GetClassID(LPCLSID clsid) override
    {
        *clsid = CLSID_ValueTestCtrl;
        return S_OK;
    }

    void DoPropExchange(CPropExchange* px) override
    {
        ExchangeVersion(px, kPellinxControlVersion);
        COleControl::DoPropExchange(px);
        // Stored defaults: Address 0 and TagId -1, meaning no tag; the station file text is
        // persisted under StationFile.
        PX_Long(px, "Address", m_address, 0);
        PX_Long(px, "TagId", m_tagId, -1);
        PX_String(px, "StationFile", m_stationText, "");
    }

    void OnDraw(CDC* dc, const CRect& bounds, const CRect& invalid) override
    {
        // In design mode only the design frame is drawn, whatever value came.
        if (!AmbientUserMode()) {
            DrawDesignFrame(dc, bounds, invalid);
            return;
        }
        dc->FillSolidRect(&bounds, TranslateColor(GetBackColor()));
        CString text;
        // Status 1 shows hashes, 0 the number, and anything else (-1, nothing read yet) a dash.
        if (m_status == 1)
            text = "#####";
        else if (m_status == 0)
            text.Format("%ld", static_cast<long>(m_value));
        else
            text = "-";
        SelectStockFont(dc);
        ::SetTextColor(dc->GetSafeHdc(), TranslateColor(GetForeColor()));
        ::SetBkMode(dc->GetSafeHdc(), TRANSPARENT);
        CRect rect = bounds;
        dc->DrawText(text, &rect, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    }

    HRESULT GetAddress(LONG* address)
    {
        *address = m_address;
        return S_OK;
    }
    HRESULT SetAddress(LONG address)
    {
        // Only a register number 0..0xFFFF is taken, so the WORD casts in OnCollectTags and
        // OnPolledValues keep it whole; 0x10000, for example, is refused with
        // CTL_E_INVALIDPROPERTYVALUE and m_address stays as it was.
        if (address < 0 || address > 0xFFFF)
            return CTL_E_INVALIDPROPERTYVALUE;
        m_address = address;
        SetModifiedFlag();
        return S_OK;
    }
    HRESULT GetTagId(LONG* id)
    {
        *id = m_tagId;
        return S_OK;
    }
    HRESULT SetTagId(LONG id)
    {
        // Any id is accepted; OnHttpValue skips -1, and GetComponentTagIds skips 0 as well.
        m_tagId = id;
        SetModifiedFlag();
        return S_OK;
    }
    HRESULT GetValue(LONG* value)
    {
        *value = m_value;
        return S_OK;
    }
    HRESULT GetStatus(LONG* status)
    {
        *status = m_status;
        return S_OK;
    }

protected:
    void GetComponentTagIds(std::vector<LONG>& ids) const override
    {
        if (m_tagId != -1 && m_tagId != 0)
            ids.push_back(m_tagId);
    }

    void OnHttpValue(WPARAM, LPARAM record) override
    {
        if (m_tagId != -1)
            reinterpret_cast<OVN::COrvaneCommRequest*>(record)->m_tagIds.insert(DWORD(m_tagId));
    }
    void OnHttpValues(WPARAM, LPARAM record) override
    {
        const auto& reply = *reinterpret_cast<const OVN::CSorvikCommResponse*>(record);
        // A reply that has no entry for this tag id leaves value and status as they were.
        const auto found = reply.m_values.find(DWORD(m_tagId));
        if (found == reply.m_values.end())
            return;
        // A stale entry keeps the old value but marks it failed (status 1).
        if (found->second.stale) {
            Show(m_value, 1);
            return;
        }
        VARIANT value;
        VariantInit(&value);
        // The reply's value is converted to a 32-bit integer; a value that cannot be converted
        // counts as a failed read and keeps the old value. VT_I4 holds no resources, so the
        // converted variant needs no clearing.
        if (SUCCEEDED(VariantChangeType(&value, &found->second.value.Get(), 0, VT_I4)))
            Show(value.lVal, 0);
        else
            Show(m_value, 1);
    }

    void GetDispatchMap(std::vector<CDispatchMapPart>& parts) override
    {
        using T = CValueTestCtrl;
        // Built once for all instances; the control's own members go in first, then the base adds
        // its parts.
        static const CDispatchMember s_members[] = {
            DispGet<T, &T::GetAddress>("Address", kValueAddress),
            DispPut<T, &T::SetAddress>("Address", kValueAddress),
            DispGet<T, &T::GetTagId>("TagId", kValueTagId),
            DispPut<T, &T::SetTagId>("TagId", kValueTagId),
            DispGet<T, &T::GetValue>("Value", kValueValue),
            DispGet<T, &T::GetStatus>("Status", kValueStatus),
        };
        parts.push_back(DispatchMapPart<T>(s_members));
        CPellinxCtrl::GetDispatchMap(parts);
    }

    afx_msg int OnCreate(LPCREATESTRUCT create)
    {
        // Registration needs m_hWnd, so it follows the base's creation; if that fails, -1 is
        // returned and nothing is registered.
        if (COleControl::OnCreate(create) == -1)
            return -1;
        GetCommEngine().RegisterWindow(m_hWnd);
        return 0;
    }
    afx_msg void OnDestroy()
    {
        // Unregisters while m_hWnd is still valid, before the base destroys the window.
        GetCommEngine().UnregisterWindow(m_hWnd);
        COleControl::OnDestroy();
    }
    afx_msg LRESULT OnCollectTags(WPARAM wParam, LPARAM)
    {
        auto* sets = reinterpret_cast<PolledTagSets*>(wParam);
        // Each collection asks for the Address register in the word set, whatever TagId holds.
        sets->sets[PolledTagSets::kWords].insert(WORD(m_address));
        return 1;
    }
    afx_msg LRESULT OnPolledValues(WPARAM wParam, LPARAM)
    {
        const auto& block = *reinterpret_cast<const PolledValuesBlock*>(wParam);
        const DWORD address = DWORD(m_address);
        // Only group 1 blocks that cover the address are used: firstAddress 0x100 with count 16
        // covers 0x100..0x10F, so 0x110 is ignored. The end is computed in DWORD, so the sum does
        // not wrap at 16 bits.
        if (block.group != 1 || address < block.firstAddress ||
            address >= DWORD(block.firstAddress) + block.count)
            return 0;
        DWORD value = 0;
        // A covered address the block has no value for counts as a failed read. The value is read
        // as a signed 16-bit word: 0xFFFF shows -1, 0x7FFF shows 32767.
        if (block.Find(WORD(address), value))
            Show(LONG(SHORT(WORD(value))), 0);
        else
            Show(m_value, 1);
        return 0;
    }
    // Adds nothing to the engine's requests.
    afx_msg LRESULT OnGetRequest(WPARAM, LPARAM) { return 0; }
    afx_msg LRESULT OnStopped(WPARAM, LPARAM)
    {
        // On a stop a good value turns failed (status 1) but stays stored; a control that never
        // got a value keeps status -1.
        if (m_status == 0)
            Show(m_value, 1);
        return 0;
    }
    DECLARE_MESSAGE_MAP()

private:
    void Show(LONG value, LONG status)
    {
        // Comparing before the assignment lets repeated equal results pass without a repaint or an
        // event.
        const bool changed = value != m_value || status != m_status;
        m_value = value;
        m_status = status;
        if (changed) {
            InvalidateControl();
            FireEvent(kValueEventChanged);
        }
    }

    LONG m_address = 0;
    LONG m_tagId = -1;
    LONG m_value = -1;
    LONG m_status = -1;
};

BEGIN_MESSAGE_MAP(CValueTestCtrl, CPellinxCtrl)
ON_WM_CREATE()
ON_WM_DESTROY()
ON_MESSAGE(WM_COMM_COLLECTTAGS, &CValueTestCtrl::OnCollectTags)
ON_MESSAGE(WM_COMM_POLLEDVALUES, &CValueTestCtrl::OnPolledValues)
ON_MESSAGE(WM_COMM_GETREQUEST, &CValueTestCtrl::OnGetRequest)
ON_MESSAGE(WM_COMM_STOPPED, &CValueTestCtrl::OnStopped)
END_MESSAGE_MAP()

HRESULT ValueTestCtrlFactory(REFIID iid, void** object)
{
    // Creates an instance for the class factory of the row below.
    return COleControlFactory<CValueTestCtrl>::Create(iid, object);
}

// The misc status flags repeat those the constructor sets.
const SPellinxClassRow kValueTestRow = {&CLSID_ValueTestCtrl,
                                        "PellinXTest.ValueCtrl.1",
                                        EPellinxClassKind::Control,
                                        0,
                                        IDB_TIMER,
                                        OLEMISC_RECOMPOSEONRESIZE | OLEMISC_CANTLINKINSIDE |
                                            OLEMISC_INSIDEOUT | OLEMISC_ACTIVATEWHENVISIBLE |
                                            OLEMISC_SETCLIENTSITEFIRST,
                                        &ValueTestCtrlFactory,
                                        "PellinX test value control"};

// Joins the test library's factories beside the module's own.
CPellinxClassFactory s_valueTestFactory(kValueTestRow);

} // namespace
