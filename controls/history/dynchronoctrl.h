// The chronology control ("PellinX.DynChronoCtrl.1"): one whole chronology of the unit, the
// digital or the analog one, as a list of changes drawn by the list appearance, limited to the
// addresses of its ranges (none: every address). It needs no configured tags: every download asks
// for the whole chronology, and the tags it meets join the control as the ranges allow.
//
// The ranges persist as a block: a 4-byte little-endian length N, then N bytes of the archive
// stream (the count, 16 bits or 0xFFFF and 32 bits, then first and last of each range, 16 bits
// each, little-endian).
#ifndef QX_CONTROLS_HISTORY_DYNCHRONOCTRL_H
#define QX_CONTROLS_HISTORY_DYNCHRONOCTRL_H

#include "history/dynchartctrl.h"

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

DEFINE_GUID(CLSID_DynChronoCtrl, 0x8C09A017, 0xE8D7, 0x4284, 0xB6, 0xC2, 0xAE, 0x9D, 0xA3, 0xB6, 0xD3, 0xAB);
DEFINE_GUID(DIID_DDynChrono, 0x72802C3F, 0xEBC3, 0x4BA7, 0xB2, 0x48, 0x2C, 0xFE, 0xD7, 0xD6, 0xF2, 0xB5);
DEFINE_GUID(DIID_DDynChronoEvents, 0x44E7DBDE, 0x94C2, 0x4297, 0xA8, 0xC7, 0x24, 0x97, 0x79, 0x7C, 0x09, 0x8E);
DEFINE_GUID(CLSID_DynChronoPropPage, 0x2983238B, 0x48C8, 0x492C, 0xB3, 0x7D, 0xD1, 0xD7, 0xE6, 0xC5, 0xA7, 0xB5);
#define QX_DYNCHRONO_PROGID "PellinX.DynChronoCtrl.1"

enum : DISPID {
    kChronoDownloadData = 16,
    kChronoRangeCount = 50,
    kChronoAddRange = 100,
    kChronoRemoveRange = 101,
    kChronoRangeMin = 102,
    kChronoRangeMax = 103,
    kChronoClearRanges = 104,
    kChronoDigital = 105,
    kChronoAnalog = 106,
    kChronoShowMilliseconds = 1002,
};

constexpr UINT IDS_DYNCHRONO_TYPENAME = 16;
constexpr UINT IDB_DYNCHRONO = 219;

// An address range, both ends included.
struct SChronoRange
{
    uint16_t first;
    uint16_t last;
    bool operator==(const SChronoRange& other) const { return first == other.first && last == other.last; }
};

// The persisted block of the ranges (length, then the archive stream).
std::vector<unsigned char> SaveRangesBlock(const std::vector<SChronoRange>& ranges);
// Reads a block into ranges; false, ranges untouched, when the block holds 4 bytes or less, its
// length passes the block, or the count passes the stream.
bool LoadRangesBlock(const unsigned char* block, size_t size, std::vector<SChronoRange>& ranges);

class CDynChronoCtrl : public CDynChartCtrl
{
public:
    // The control owns the appearance; null: its own (the list).
    explicit CDynChronoCtrl(CBaseChart* appearance = nullptr);

    HRESULT GetClassID(LPCLSID clsid) override;
    void DoPropExchange(CPropExchange* px) override;
    const CLSID* GetPropPageIDs(ULONG& count) override;

    void AddCurveValue(CLoggedTag* tag, COleDateTime time, double value) override;
    BOOL AcceptNewLoggedTag(CLoggedTag* tag) override;
    void OnRecordBlock(CDynChartCommRequest* request) override;
    bool ShowsLoggedOrder() const override { return false; }
    BOOL DownloadsWholeChronology() const override { return TRUE; }

    // The range test of an address (its low 16 bits).
    bool AddressInRanges(LONG address) const;
    std::vector<SChronoRange> GetRanges() const;
    BOOL IsDigital() const { return m_digital; }

    // ---- Automation
    HRESULT GetRangeCount(LONG* value);
    HRESULT AddRange(LONG start, LONG end);
    HRESULT RemoveRange(LONG index);
    HRESULT RangeMin(LONG index, LONG* value);
    HRESULT RangeMax(LONG index, LONG* value);
    HRESULT ClearRanges();
    HRESULT GetDigital(VARIANT_BOOL* value);
    HRESULT SetDigital(VARIANT_BOOL value);
    HRESULT GetAnalog(VARIANT_BOOL* value);
    HRESULT SetAnalog(VARIANT_BOOL value);
    HRESULT AboutBox();

protected:
    void GetDispatchMap(std::vector<CDispatchMapPart>& parts) override;

private:
    // Held only around the ranges themselves: never while the container is told of a change.
    mutable std::mutex m_rangesLock;
    std::vector<SChronoRange> m_ranges;
};

HRESULT DynChronoCtrlFactory(REFIID iid, void** object);

#endif
