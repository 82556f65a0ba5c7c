// The grid in the engine's HTTP cycle: one key per column for the rows in range, and the values
// of the merged reply found by each row's register in the column's station.
#include "value/dyngridctrl.h"
#include "value/valueconvert.h"

#include "framework/httpcommrecords.h"
#include "framework/httpcycle.h"

#include "com/quorixdata.h"

#include "com/bstr.h"
#include "com/unknwn.h"

#include <cstdio>
#include <map>
#include <utility>

void CDynGridCtrl::OnHttpValue(WPARAM context, LPARAM record)
{
    // The engine hands the cycle context and the request being built through the two message
    // parameters; both are used by reference, so neither may be null.
    auto& cycle = *reinterpret_cast<CHttpCycleContext*>(context);
    auto& request = *reinterpret_cast<OVN::COrvaneCommRequest*>(record);
    // Without a column collection the grid adds nothing, and the request and the cycle's sampling
    // mark are left as they came.
    if (!m_columns)
        return;
    // The demand-sampling question is settled once per cycle: the first grid to get here sets the
    // cycle's mark, so later grids in the same cycle skip the client-site read.
    if (!cycle.m_demandSamplingDone) {
        cycle.m_demandSamplingDone = 1;
        if (IsCreatedByViewer() && ReadDemandSampling(GetClientSite()))
            request.m_demandSampling = 1;
    }
    // Kept so that OnHttpValues can build the same station-qualified names when it looks for this
    // grid's columns in the reply.
    m_httpStation = cycle.m_station;
    long firstRow, rowLimit;
    int firstCol, colLimit;
    GetPollRange(firstRow, rowLimit, firstCol, colLimit);
    // An empty or inverted row range adds no keys at all.
    if (rowLimit <= firstRow)
        return;
    // Each key asks for count consecutive values from firstRow with the column's step; rows 5 up
    // to 12, for example, give a count of 7 starting at 5. WORD truncates anything past 65535.
    const WORD count = WORD(rowLimit - firstRow);
    for (int col = firstCol; col < colLimit; ++col) {
        CColumn* column = m_columns->GetColumn(col);
        // A column whose tag id is 0 is not bound and asks for nothing.
        if (!column || column->m_tagId == 0)
            continue;
        const WORD step = WORD(column->m_addressIncrement);
        // A column with a real tag id asks by id. One marked kNoTagId asks by the text
        // "station.tagName" instead.
        if (column->m_tagId != OVN::kNoTagId)
            request.m_addressKeys.insert(OVN::AddressKey{column->m_tagId, count, step, WORD(firstRow)});
        else
            request.m_nameKeys.insert(
                OVN::NameKey{m_httpStation + "." + column->m_tagName, count, step, WORD(firstRow)});
    }
}

void CDynGridCtrl::OnHttpValues(WPARAM, LPARAM record)
{
    // The same bound columns in the same poll range are walked as in OnHttpValue, so each key sent
    // here finds its column's records.
    if (!m_columns)
        return;
    const auto& reply = *reinterpret_cast<const OVN::CSorvikCommResponse*>(record);
    long firstRow, rowLimit;
    int firstCol, colLimit;
    GetPollRange(firstRow, rowLimit, firstCol, colLimit);
    for (int col = firstCol; col < colLimit; ++col) {
        CColumn* column = m_columns->GetColumn(col);
        if (!column || column->m_tagId == 0)
            continue;
        // base is the description of the column's own tag. It gives the station and the first
        // register that every row offsets from.
        const OVN::TagDescription* base = nullptr;
        if (column->m_tagId != OVN::kNoTagId) {
            const auto found = reply.m_descriptions.find(column->m_tagId);
            if (found != reply.m_descriptions.end())
                base = &found->second;
        } else {
            // This is the same name OnHttpValue sent. The first description whose name matches it,
            // ignoring case, is taken.
            const CString key = m_httpStation + "." + column->m_tagName;
            for (const auto& [id, candidate] : reply.m_descriptions)
                if (candidate.name.CompareNoCase(key) == 0) {
                    base = &candidate;
                    break;
                }
        }
        // A column whose tag is absent from the reply keeps its cells as they were.
        if (!base)
            continue;
        // The station is the upper 16 bits of a tag id; only descriptions with the same upper bits
        // are gathered below.
        const DWORD station = base->id >> 16;
        // The records of the column's station by kind and register, found once for all rows.
        std::map<std::pair<bool, WORD>, const OVN::TagDescription*> byRegister;
        // emplace keeps the first description met for a repeated (kind, register) pair.
        for (const auto& [id, candidate] : reply.m_descriptions)
            if ((id >> 16) == station)
                byRegister.emplace(std::make_pair(candidate.isRegister, candidate.address), &candidate);
        // A row whose register has no description refers to this empty description, and the id
        // check below then decides whether the row is filled.
        static const OVN::TagDescription kNone;
        // A handler of the events a value fires may resize the grid or remove this column: the
        // walk takes what it needs of the column now and stops once the cells' shape changed.
        const short increment = column->m_addressIncrement;
        const uint64_t shape = GetShape();
        for (long row = firstRow; row < rowLimit && shape == GetShape(); ++row) {
            CCell* cell = FindCell(col, row);
            if (!cell)
                continue;
            // Row r reads the base register plus increment times r, truncated to 16 bits. Row
            // counts from 0, not from firstRow: with base 100 and increment 2, row 3 reads 106 and
            // row 5 reads 110.
            const WORD address = WORD(base->address + increment * row);
            // Digital cells look among the records whose isRegister is false; every other cell
            // type looks among the register records.
            const auto match = byRegister.find(std::make_pair(cell->type != kAddressDigital, address));
            const OVN::TagDescription& tag = match != byRegister.end() ? *match->second : kNone;
            const auto value = reply.m_values.find(tag.id);
            // A row without a matching description, or without a value in the reply, keeps its old
            // value.
            if (tag.id == OVN::kNoTagId || value == reply.m_values.end())
                continue;
            cell->httpTagId = tag.id;
            VARIANT shown;
            VariantInit(&shown);
            // The comparison works on a normalised copy. ApplyHttpValue still receives the reply's
            // own value, so the copy only decides whether anything changed.
            VariantCopy(&shown, &value->second.value.Get());
            NormaliseVariant(shown);
            if (!SameTagValue(shown, cell->value)) {
                // The time stamp, texts and value are only touched when the value differs from the
                // cell's.
                cell->timeStamp = value->second.time;
                ApplyHttpValue(col, row, value->second.value.Get(), tag.shortText, tag.longText,
                               tag.formatting);
            }
            VariantClear(&shown);
        }
        // Once the shape has changed, the indices of the remaining columns may point elsewhere, so
        // the whole walk ends rather than just this column.
        if (shape != GetShape())
            return;
    }
}

void CDynGridCtrl::ApplyHttpValue(int col, long row, const VARIANT& value, const CString& unit,
                                  const CString& description, const CTagValueFormatting& formatting)
{
    CCell* cell = FindCell(col, row);
    if (!cell)
        return;
    // A pending refresh makes SetCellValue write the value even when it has not changed.
    bool force = CCell::Consume(cell->refreshDue);
    // A cell that was not valid becomes valid, fires a status event and is always written,
    // whatever its value.
    if (cell->status != kGridCellValid) {
        cell->status = kGridCellValid;
        const SCellKey key = CellKey(col, row);
        FireCellEvent(key, kGridEventStatusChanged);
        force = true;
        // The handler may have changed the grid: the value is the cell's, wherever it is now.
        cell = FindCell(key, &col);
        if (!cell)
            return;
    }
    // Only a cell that takes part in the cycle has its pending read consumed.
    if (cell->TakesPartInCycle())
        CCell::Consume(cell->readPending);
    cell->unit = unit;
    cell->description = description;
    cell->formatting = formatting;
    // The texts are built only after the unit, description and formatting are stored, because
    // HttpCellTexts reads them from the cell.
    const PresentationTexts texts = HttpCellTexts(*cell, value);
    SetCellValue(col, row, value, force, texts);
}

PresentationTexts CDynGridCtrl::HttpCellTexts(const CCell& cell, const VARIANT& value) const
{
    const CTagValueFormatting& formatting = cell.formatting;
    // The unit and description are always returned. The value text stays empty unless the cell's
    // format string contains %V.
    PresentationTexts texts{cell.unit, cell.description, CString()};
    if (cell.formatString.Find("%V") >= 0) {
        VARIANT number;
        VariantInit(&number);
        // A digital cell shows m_textOne when the value converts to a true VT_BOOL. A value that
        // is false or will not convert shows m_textZero.
        if (cell.type == kAddressDigital) {
            const bool on = SUCCEEDED(VariantChangeType(&number, &value, 0, VT_BOOL)) && number.boolVal;
            texts.m_valueText = on ? m_textOne : m_textZero;
        } else if (formatting.m_scaling && SUCCEEDED(VariantChangeType(&number, &value, 0, VT_R8))) {
            // As the label shows it: the scaled value with the tag's decimals, whatever its type.
            texts.m_valueText = formatting.ScaledText(number.dblVal, cell.type == kAddressFloat);
        } else if (SUCCEEDED(VariantChangeType(&number, &value, 0, VT_BSTR))) {
            // Otherwise the value's own text conversion is used; if that fails too, the value text
            // stays empty.
            texts.m_valueText = CString(Utf8FromBstr(number.bstrVal).c_str());
        }
        VariantClear(&number);
    }
    return texts;
}

bool CDynGridCtrl::ShowsScaled(const CCell& cell) const
{
    // This is true only in HTTP mode, for a non-digital cell whose format string has %V, whose
    // formatting scales, and whose Unscale succeeds for 0. The unscaled result in raw is
    // discarded.
    double raw = 0;
    return GetCommEngine().IsHttpMode() && cell.type != kAddressDigital && cell.formatString.Find("%V") >= 0 &&
           cell.formatting.m_scaling && cell.formatting.Unscale(0, raw);
}
