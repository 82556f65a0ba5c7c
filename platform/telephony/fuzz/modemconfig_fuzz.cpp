// A modem's configuration as the registry store may hold it (every value outside input), and a
// number as a caller gives it: the fields are cut from the input at 0xFF bytes.
#include "telephony/devconfig.h"
#include "telephony/dialstring.h"
#include "telephony/modemconfig.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<std::string> fields(1);
    for (size_t i = 0; i < size && fields.size() < 8; ++i) {
        if (data[i] == 0xFF)
            fields.emplace_back();
        else
            fields.back() += char(data[i]);
    }
    fields.resize(8);
    CModemConfigValues values;
    values.keyName = fields[0];
    values.name = fields[1];
    values.device = fields[2];
    values.initString = fields[3];
    std::vector<std::string> callers;
    size_t start = 0;
    for (size_t i = 0; i <= fields[4].size(); ++i) {
        if (i == fields[4].size() || fields[4][i] == '\0') {
            callers.push_back(fields[4].substr(start, i - start));
            start = i + 1;
        }
    }
    values.acceptedCallers = callers;
    if (fields[5].size() >= 4)
        values.escapeGuardMs = uint32_t(uint8_t(fields[5][0])) | uint32_t(uint8_t(fields[5][1])) << 8 |
                               uint32_t(uint8_t(fields[5][2])) << 16 | uint32_t(uint8_t(fields[5][3])) << 24;
    values.devConfig = std::vector<BYTE>(fields[6].begin(), fields[6].end());
    CModemConfig config;
    std::string why;
    if (CheckModemConfig(values, config, why)) {
        if (config.initString.size() > kMaxInitString ||
            !ParseModemDevConfig(config.devConfig.data(), config.devConfig.size()))
            abort();
        for (const std::string& caller : config.acceptedCallers) {
            if (caller.empty() || caller.size() > kMaxCallerId)
                abort();
        }
    }
    CTelephonyLocation location;
    location.countryCode = "33";
    location.areaCode = "1";
    CTranslation translation;
    if (TranslateNumber(fields[7], location, true, translation) == 0) {
        // Nothing that could end the dial command reaches the modem.
        if (!IsDialString(translation.dialable) ||
            translation.dialable.find_first_of(";\r\n") != std::string::npos)
            abort();
    }
    return 0;
}
