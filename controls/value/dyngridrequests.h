// The grid's one-off reads handed to the engine: the texts of the string cells of one cycle in
// one multi-request, the presentation texts (and indirect values) of a cell, and the terminal
// information of an EngineerFormat cell. Each knows its cell by its key (dyngridcell.h), by
// which the grid finds it again before anything is delivered: the grid may have lost the row,
// moved or removed the column or bound the cell anew while the engine read.
#ifndef QX_PELLINX_VALUE_DYNGRIDREQUESTS_H
#define QX_PELLINX_VALUE_DYNGRIDREQUESTS_H

#include "framework/commrequest.h"
#include "framework/commrequestread.h"
#include "value/dyngridcell.h"
#include "value/labelrequests.h"

#include <memory>
#include <vector>

// Several requests executed and answered in one turn of the engine, in order; a failing one
// marks only itself.
class CMultiCommRequest : public CCommRequest
{
public:
    explicit CMultiCommRequest(HWND owner) : CCommRequest(owner) {}
    void Add(std::unique_ptr<CCommRequest> request) { m_requests.push_back(std::move(request)); }
    bool IsEmpty() const { return m_requests.empty(); }
    void Execute() override;
    void OnResult() override;

    std::vector<std::unique_ptr<CCommRequest>> m_requests;
};

class CDynGridReadRequest : public CReadStringCommRequest
{
public:
    CDynGridReadRequest(HWND owner, DWORD textKind, WORD address, const SCellKey& cell, BOOL indirect,
                        DWORD length)
        : CReadStringCommRequest(owner, textKind, address, indirect, length), m_cell(cell)
    {
    }
    void OnResult() override;

    SCellKey m_cell;
};

class CReadPresentationParamsDynGrid : public CReadPresentationParams
{
public:
    CReadPresentationParamsDynGrid(HWND owner, WORD address, DWORD driverKind, BYTE wanted, BOOL indirect,
                                   DWORD rawValue, const SCellKey& cell)
        : CReadPresentationParams(owner, address, driverKind, (wanted & kWantShortText) != 0,
                                  (wanted & kWantLongText) != 0, (wanted & kWantValueText) != 0, indirect,
                                  rawValue),
          m_cell(cell)
    {
    }
    void OnResult() override;

    SCellKey m_cell;
};

// The label's terminal request (the state register of a two-state terminal, the decimals of a
// numeric one), its result taken by a cell.
class CDynGridTerminalCommRequest : public CDynLabelTerminalCommRequest
{
public:
    CDynGridTerminalCommRequest(HWND owner, WORD address, int terminalCount, const SCellKey& cell,
                                BOOL indirect = FALSE)
        : CDynLabelTerminalCommRequest(owner, address, terminalCount, indirect, FALSE, LONG(0x80000001),
                                       0x7FFFFFFF),
          m_cell(cell)
    {
    }
    void OnResult() override;

    SCellKey m_cell;
};

#endif
