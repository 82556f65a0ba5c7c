// Presentation parameters: function 69, sub-function 1. The request names a variable (its
// address and whether it is analog or two-state) and the parameters wanted, in ascending
// order, ended by a 0. The reply lists each wanted parameter in that order, as its number and
// data, or its number with bit 7 set when the variable does not have it; a 0 ends the list.
// Values are little-endian, of the width the variable's type gives; texts end with a NUL.
#include "handlers.h"

namespace unitsim {

namespace {

constexpr uint8_t PresentationFunction = 0x45;
constexpr uint8_t SubFunction = 1;
constexpr uint8_t Absent = 0x80;
// Parameter numbers take bits 0 to 6 of their byte; the unit knows numbers below 32.
constexpr uint8_t ParameterLimit = 32;
// Header of the request: station, function, sub-function, address, analog flag.
constexpr size_t FirstParameter = 6;
constexpr uint8_t DeviceFailure = 4;

CRequestLength RequestLength(const uint8_t* frame, size_t size, const CUnitModel&)
{
    // The longest list names every parameter once.
    size_t last = FirstParameter + ParameterLimit - 1;
    for (size_t i = FirstParameter; i < size && i <= last; ++i) {
        if (frame[i] == 0)
            return {CRequestLength::Status::Known, i + 1 + 2};
    }
    if (size <= last)
        return {CRequestLength::Status::NeedMore};
    return {CRequestLength::Status::NotMine};
}

void AppendText(std::vector<uint8_t>& out, const std::string& text)
{
    out.insert(out.end(), text.begin(), text.end());
    out.push_back(0);
}

void AppendParameter(const CPresentation& p, uint8_t number, std::vector<uint8_t>& out)
{
    auto present = [&](bool has) {
        out.push_back(has ? number : static_cast<uint8_t>(number | Absent));
        return has;
    };
    switch (number) {
    case 1:
        present(true);
        out.push_back(p.type);
        break;
    case 2:
        if (present(p.text2.has_value()))
            AppendText(out, *p.text2);
        break;
    case 3:
        if (present(p.states.has_value())) {
            AppendText(out, p.states->first);
            AppendText(out, p.states->second);
        }
        break;
    case 4:
        if (present(p.text4.has_value()))
            AppendText(out, *p.text4);
        break;
    case 5:
        if (present(p.decimals.has_value()))
            out.push_back(*p.decimals);
        break;
    case 6:
        present(p.limits.has_value());
        break;
    case 7:
        if (present(p.limits.has_value())) {
            out.insert(out.end(), p.limits->first.begin(), p.limits->first.end());
            out.insert(out.end(), p.limits->second.begin(), p.limits->second.end());
        }
        break;
    case 8:
        if (present(p.value.has_value()))
            out.insert(out.end(), p.value->begin(), p.value->end());
        break;
    default:
        present(false);
        break;
    }
}

Claim ReadParameters(const CRequest& request, CUnitModel& model, CAnswer& answer)
{
    if (request.size < 5 || request.data[0] != SubFunction) {
        answer.Fail(request.size < 5 ? exception::IllegalValue : exception::IllegalFunction);
        return Claim::Answered;
    }
    uint8_t analog = request.data[3];
    if (analog > 1 || request.data[request.size - 1] != 0) {
        answer.Fail(exception::IllegalValue);
        return Claim::Answered;
    }
    // Strictly ascending numbers from 1, the list's only 0 at its end.
    uint8_t previous = 0;
    for (size_t i = 4; i + 1 < request.size; ++i) {
        uint8_t number = request.data[i];
        if (number <= previous || number >= ParameterLimit) {
            answer.Fail(exception::IllegalValue);
            return Claim::Answered;
        }
        previous = number;
    }
    auto it = model.presentations.find({analog != 0, request.Be16(1)});
    if (it == model.presentations.end()) {
        answer.Fail(exception::IllegalAddress);
        return Claim::Answered;
    }
    answer.data.push_back(0);
    for (size_t i = 4; i + 1 < request.size; ++i)
        AppendParameter(it->second, request.data[i], answer.data);
    answer.data.push_back(0);
    // The unit description keeps every variable's full list within one reply.
    if (answer.data.size() - 1 > 255) {
        answer.Fail(DeviceFailure);
        return Claim::Answered;
    }
    answer.data[0] = static_cast<uint8_t>(answer.data.size() - 1);
    return Claim::Answered;
}

} // namespace

size_t PresentationReplySize(const CPresentation& presentation)
{
    std::vector<uint8_t> out;
    for (uint8_t number = 1; number < ParameterLimit; ++number)
        AppendParameter(presentation, number, out);
    return out.size() + 1;
}

void RegisterPresentation(CHandlerTable& table)
{
    table.Register(PresentationFunction, RequestLength, ReadParameters);
}

} // namespace unitsim
