// The grid's one-off reads handed to the engine: the texts of the string cells of one cycle in
// one multi-request, the presentation texts (and indirect values) of a cell, and the terminal
// information of an EngineerFormat cell. Each knows its cell by column and row, which the grid
// checks against its cells before anything is delivered: the grid may have lost the row or
// column since the request was made.
#ifndef QX_PELLINX_VALUE_DYNGRIDREQUESTS_H
#define QX_PELLINX_VALUE_DYNGRIDREQUESTS_H

#include "framework/commrequest.h"
#include "framework/commrequestread.h"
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
    CDynGridReadRequest(HWND owner, DWORD textKind, WORD address, int col, long row, BOOL indirect,
                        DWORD length)
        : CReadStringCommRequest(owner, textKind, address, indirect, length), m_col(col), m_row(row)
    {
    }
    void OnResult() override;

    int m_col;
    long m_row;
};

class CReadPresentationParamsDynGrid : public CReadPresentationParams
{
public:
    CReadPresentationParamsDynGrid(HWND owner, WORD address, DWORD driverKind, BYTE wanted, BOOL indirect,
                                   DWORD rawValue, int col, long row)
        : CReadPresentationParams(owner, address, driverKind, (wanted & kWantShortText) != 0,
                                  (wanted & kWantLongText) != 0, (wanted & kWantValueText) != 0, indirect,
                                  rawValue),
          m_col(col), m_row(row)
    {
    }
    void OnResult() override;

    int m_col;
    long m_row;
};

// The label's terminal request (the state register of a two-state terminal, the decimals of a
// numeric one), its result taken by a cell.
class CDynGridTerminalCommRequest : public CDynLabelTerminalCommRequest
{
public:
    CDynGridTerminalCommRequest(HWND owner, WORD address, int terminalCount, int col, long row,
                                BOOL indirect = FALSE)
        : CDynLabelTerminalCommRequest(owner, address, terminalCount, indirect, FALSE, LONG(0x80000001),
                                       0x7FFFFFFF),
          m_col(col), m_row(row)
    {
    }
    void OnResult() override;

    int m_col;
    long m_row;
};

#endif
