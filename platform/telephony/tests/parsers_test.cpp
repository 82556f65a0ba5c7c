// What comes from outside the layer, read and checked: the modem's lines, numbers, the device
// configuration's bytes and the modem configuration's values.
#include "telephony/atresponse.h"
#include "telephony/devconfig.h"
#include "telephony/dialstring.h"
#include "telephony/modemconfig.h"
#include "telephony/tapi.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>

namespace {

// Expected: leading and trailing spaces are ignored and so is case ("  ok "); result words must
// match whole, so "CONNECTED" and "OKAY" stay Other with their full text; bare digits are numeric
// result codes, and unknown codes such as 5 and 12 stay Other.
TEST(AtResponse, ResultsInWordsAndDigitsAndTheCallerId)
{
    struct CCase
    {
        const char* line;
        AtResult kind;
        const char* text;
    };
    // Per case: the line, its kind, and the text kept, which is the rate after CONNECT, the whole
    // line for Other, and the caller number in dial form for NMBR, emptied when the number is not
    // dialable.
    const CCase cases[] = {
        {"OK", AtResult::Ok, ""},
        {"  ok ", AtResult::Ok, ""},
        {"CONNECT", AtResult::Connect, ""},
        {"CONNECT 33600/ARQ/V34", AtResult::Connect, "33600/ARQ/V34"},
        {"CONNECTED", AtResult::Other, "CONNECTED"},
        {"RING", AtResult::Ring, ""},
        {"NO CARRIER", AtResult::NoCarrier, ""},
        {"ERROR", AtResult::Error, ""},
        {"NO DIALTONE", AtResult::NoDialtone, ""},
        {"NO DIAL TONE", AtResult::NoDialtone, ""},
        {"BUSY", AtResult::Busy, ""},
        {"NO ANSWER", AtResult::NoAnswer, ""},
        {"DELAYED", AtResult::Delayed, ""},
        {"BLACKLISTED", AtResult::Blacklisted, ""},
        {"0", AtResult::Ok, ""},
        {"3", AtResult::NoCarrier, ""},
        {"7", AtResult::Busy, ""},
        {"5", AtResult::Other, "5"},
        {"12", AtResult::Other, "12"},
        {"NMBR = 0123456789", AtResult::CallerId, "0123456789"},
        {"NMBR=+33 1-23 45", AtResult::CallerId, "+3312345"},
        {"NMBR = P", AtResult::CallerId, ""},
        {"NMBR = 12;ATH", AtResult::CallerId, ""},
        {"ATE0V1", AtResult::Other, "ATE0V1"},
        {"OKAY", AtResult::Other, "OKAY"},
    };
    for (const CCase& c : cases) {
        const CAtResponse r = ParseAtResponse(c.line);
        EXPECT_EQ(r.kind, c.kind) << c.line;
        EXPECT_EQ(r.text, c.text) << c.line;
    }
    // Busy ends a command, whereas RING and the caller id can arrive unasked between results, so
    // neither of them is final.
    EXPECT_TRUE(IsFinalResult(AtResult::Busy));
    EXPECT_FALSE(IsFinalResult(AtResult::Ring));
    EXPECT_FALSE(IsFinalResult(AtResult::CallerId));
}

TEST(AtLineReader, LinesAcrossReadsAndOverlongLinesDropped)
{
    CAtLineReader reader;
    // The CRLF split across two appends still ends one line, and the empty line before OK yields
    // nothing.
    reader.Append("\r\nOK\r", 5);
    reader.Append("\nCONN", 5);
    std::string line;
    ASSERT_TRUE(reader.Next(line));
    EXPECT_EQ(line, "OK");
    EXPECT_FALSE(reader.Next(line)); // "CONN" is not whole yet
    reader.Append("ECT 9600\n", 9);
    ASSERT_TRUE(reader.Next(line));
    EXPECT_EQ(line, "CONNECT 9600");

    // A peer that never ends its line cannot grow the buffer; the next line is read again.
    const std::string flood(3 * kMaxAtLine, 'x');
    // The flood is three times the limit with no line end; Next returns nothing, and the buffer
    // does not keep it.
    reader.Append(flood.data(), flood.size());
    EXPECT_FALSE(reader.Next(line));
    reader.Append("yyy\r\nRING\r\n", 11);
    ASSERT_TRUE(reader.Next(line));
    EXPECT_EQ(line, "RING");
    // Dropped counts the flood plus the "yyy" that ended the same overlong line: 3 * kMaxAtLine +
    // 3.
    EXPECT_EQ(reader.Dropped(), flood.size() + 3);
}

TEST(DialString, TheDialAlphabetAndNothingElse)
{
    // Spaces, parentheses, dashes and dots are accepted alongside the digits, and so are T, P, W,
    // commas, *, #, A to D, !, @ and $.
    for (const char* good : {"0123456789", "+33 (1) 23-45.67", "T0W,123*#", "P9,,0612", "ABCD1", "1!@$"})
        EXPECT_TRUE(IsDialString(good)) << good;
    const std::string tooLong(kMaxDialString + 1, '1');
    // Refused: empty, command separators and line breaks, a plus anywhere but first, "+++", a
    // register setting, L, an embedded NUL, and one character past kMaxDialString.
    for (std::string bad :
         {std::string(""), std::string("12;H"), std::string("12\rATH"), std::string("12\nATZ"),
          std::string("1+2"), std::string("+++"), std::string("12 S0=1"), std::string("L"),
          std::string("12\0"
                      "3",
                      4),
          tooLong})
        EXPECT_FALSE(IsDialString(bad)) << bad;
    // DialableForm only drops the separators: "+33 (1) 23-45.67" becomes "+331234567".
    EXPECT_EQ(DialableForm("+33 (1) 23-45.67"), "+3312345"
                                                "67");
    // CallerIdForm also leaves out the trailing P: "+33 1 23-45 P" gives "+3312345".
    EXPECT_EQ(CallerIdForm("+33 1 23-45 P"), "+3312345");
}

TEST(DialString, CanonicalNumbersTranslatedFromTheLocation)
{
    CTelephonyLocation home;
    home.countryCode = "33";
    home.areaCode = "1";
    CTelephonyLocation office = home;
    office.outsideLinePrefix = "9,";
    office.callWaitingCode = "*70,";
    office.pulse = true;
    // Home is country 33, area 1. The office adds outside prefix "9,", call-waiting code "*70,"
    // and pulse dialing.
    struct CCase
    {
        const char* address;
        const CTelephonyLocation* location;
        bool cancelWaiting;
        const char* dialable;
        DWORD results;
    };
    const DWORD canonical = LINETRANSLATERESULT_CANONICAL;
    // Same area, or no area given, is local: T23456789. Area 4 is long distance with 0:
    // T0476000000. Country 49 is international with 00: T0049301234567. The office puts *70, first
    // when asked, then P and 9,. A number not starting with + only loses its separators: no T, no
    // prefix, results 0, though the waiting code still leads.
    const CCase cases[] = {
        {"+33 (1) 23456789", &home, false, "T23456789", canonical | LINETRANSLATERESULT_LOCAL},
        {"+33 23456789", &home, false, "T23456789", canonical | LINETRANSLATERESULT_LOCAL},
        {"+33 (4) 76000000", &home, false, "T0476000000", canonical | LINETRANSLATERESULT_LONGDISTANCE},
        {"+49 (30) 1234567", &home, false, "T0049301234567", canonical | LINETRANSLATERESULT_INTERNATIONAL},
        {"+49 (30) 1234567", &office, true, "*70,P9,0049301234567",
         canonical | LINETRANSLATERESULT_INTERNATIONAL},
        {"0612 34 56", &home, false,
         "0612"
         "3456",
         0},
        {"0612", &office, true, "*70,0612", 0},
    };
    for (const CCase& c : cases) {
        CTranslation out;
        ASSERT_EQ(TranslateNumber(c.address, *c.location, c.cancelWaiting, out), 0) << c.address;
        EXPECT_EQ(out.dialable, c.dialable) << c.address;
        // The displayable form is the address as typed.
        EXPECT_EQ(out.displayable, c.address);
        EXPECT_EQ(out.results, c.results) << c.address;
    }
    CTranslation out;
    // Rejected: a bare plus or country code, an unclosed or empty area, "+3333 123", a letter in
    // the area, and any command separator or line break.
    for (const char* bad :
         {"+", "+33", "+33 (1", "+33 ()", "+3333 123", "+33 (1a) 2", "123;ATH", "12\r\nATZ"})
        EXPECT_EQ(TranslateNumber(bad, home, false, out), LINEERR_INVALADDRESS) << bad;
}

// The documented layout of a device configuration, offset by offset.
TEST(DevConfig, TheDefaultBlobByItsDocumentedOffsets)
{
    // COMMCONFIG starts at 12 and its DCB at 20 (12 + 8), whose ByteSize is 18 bytes in; provider
    // data at 48 within COMMCONFIG is offset 60 in the blob, where MODEMSETTINGS begin and
    // settingsOffset points.
    const std::vector<BYTE> blob = DefaultModemDevConfig();
    ASSERT_EQ(blob.size(), 108u);
    auto dword = [&](size_t at) {
        DWORD v;
        std::memcpy(&v, blob.data() + at, 4);
        return v;
    };
    EXPECT_EQ(dword(0), 108u);            // header: the blob's size
    EXPECT_EQ(dword(4), 0x00010003u);     // version
    EXPECT_EQ(blob[8] | blob[9] << 8, 0); // no terminal windows
    EXPECT_EQ(dword(12), 96u);            // COMMCONFIG size
    EXPECT_EQ(dword(20), 28u);            // DCB length
    EXPECT_EQ(dword(24), 115200u);        // baud rate
    EXPECT_EQ(blob[12 + 8 + 18], 8);      // byte size
    EXPECT_EQ(dword(48), PST_MODEM);      // provider subtype
    EXPECT_EQ(dword(52), 48u);            // provider offset within COMMCONFIG
    EXPECT_EQ(dword(56), 48u);            // provider size
    EXPECT_EQ(dword(60), 48u);            // MODEMSETTINGS: actual size
    EXPECT_EQ(dword(60 + 16), 60u);       // call set-up fail timer
    EXPECT_EQ(dword(60 + 32), MDM_COMPRESSION | MDM_ERROR_CONTROL | MDM_FLOWCONTROL_HARD);

    auto parsed = ParseModemDevConfig(blob.data(), blob.size());
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->settingsOffset, 60u);

    struct CDamage
    {
        const char* what;
        size_t at;
        DWORD value;
    };
    // Provider offset 49 puts the 48 settings bytes from 12 + 49 = 61 up to 109, past the 108-byte
    // blob. 0xFFFFFFF0 is a value that would wrap when added in 32 bits, and 40 is under the 48
    // bytes the settings need.
    const CDamage damages[] = {
        {"size other than the blob's", 0, 107}, {"not a modem", 48, 1},
        {"settings past the end", 52, 49},      {"settings far past the end", 52, 0xFFFFFFF0},
        {"provider data too short", 56, 40},
    };
    for (const CDamage& d : damages) {
        std::vector<BYTE> bad = blob;
        std::memcpy(bad.data() + d.at, &d.value, 4);
        EXPECT_FALSE(ParseModemDevConfig(bad.data(), bad.size())) << d.what;
    }
    // A 50-byte blob ends before the settings at 60.
    EXPECT_FALSE(ParseModemDevConfig(blob.data(), 50));
}

TEST(ModemConfig, ValuesAreCheckedBeforeAModemIsMade)
{
    // Each case starts from key "7" and device COM3, then spoils one value.
    auto values = [](std::string key) {
        CModemConfigValues v;
        v.keyName = std::move(key);
        v.device = "COM3";
        return v;
    };
    CModemConfig out;
    std::string why;
    // With no name given, the name comes from the key, "Modem 7"; with no caller list there is no
    // restriction; with no stored configuration the default blob is used.
    ASSERT_TRUE(CheckModemConfig(values("7"), out, why)) << why;
    EXPECT_EQ(out.permanentId, 7u);
    EXPECT_EQ(out.name, "Modem 7");
    EXPECT_FALSE(out.callersRestricted);
    EXPECT_EQ(out.devConfig, DefaultModemDevConfig());

    struct CBad
    {
        const char* what;
        std::function<void(CModemConfigValues&)> spoil;
    };
    // Each spoils one rule: the key must be a positive number without a leading zero and below
    // 2147483648; the device must not be COM0 or COM257 and, as a path, must be absolute without
    // ".."; the name must be non-empty on one line; the init string must start with AT, stay on
    // one line and not run to 62 characters; guards of 19 and 2551 fall just outside the allowed
    // range.
    const CBad bad[] = {
        {"key 0", [](CModemConfigValues& v) { v.keyName = "0"; }},
        {"key with a leading zero", [](CModemConfigValues& v) { v.keyName = "07"; }},
        {"key too large", [](CModemConfigValues& v) { v.keyName = "2147483648"; }},
        {"key not a number", [](CModemConfigValues& v) { v.keyName = "modem"; }},
        {"no device", [](CModemConfigValues& v) { v.device.reset(); }},
        {"COM0", [](CModemConfigValues& v) { v.device = "COM0"; }},
        {"COM257", [](CModemConfigValues& v) { v.device = "COM257"; }},
        {"relative path", [](CModemConfigValues& v) { v.device = "dev/ttyS0"; }},
        {"path stepping out", [](CModemConfigValues& v) { v.device = "/dev/../etc/passwd"; }},
        {"empty name", [](CModemConfigValues& v) { v.name = ""; }},
        {"name with a line break", [](CModemConfigValues& v) { v.name = "a\nb"; }},
        {"init not AT", [](CModemConfigValues& v) { v.initString = "ZAP"; }},
        {"init with a line break", [](CModemConfigValues& v) { v.initString = "AT&F\rATD123"; }},
        {"init too long", [](CModemConfigValues& v) { v.initString = "AT" + std::string(60, 'E'); }},
        {"guard too short", [](CModemConfigValues& v) { v.escapeGuardMs = 19; }},
        {"guard too long", [](CModemConfigValues& v) { v.escapeGuardMs = 2551; }},
    };
    for (const CBad& b : bad) {
        CModemConfigValues v = values("7");
        b.spoil(v);
        EXPECT_FALSE(CheckModemConfig(v, out, why)) << b.what;
    }

    // A list of callers only narrows: entries that are not numbers go, an empty list admits nobody.
    CModemConfigValues v = values("8");
    // "+33 1 23" is kept in dial form as +33123, "ATH" and "12;3" are not numbers and go, 0612
    // stays; the three-byte configuration does not parse, so the default replaces it.
    v.acceptedCallers = std::vector<std::string>{"+33 1 23", "ATH", "12;3", "0612"};
    v.devConfig = std::vector<BYTE>{1, 2, 3};
    ASSERT_TRUE(CheckModemConfig(v, out, why));
    EXPECT_TRUE(out.callersRestricted);
    EXPECT_EQ(out.acceptedCallers, (std::vector<std::string>{"+33123", "0612"}));
    EXPECT_EQ(out.devConfig, DefaultModemDevConfig()); // the unusable stored one is not used
    // With every entry dropped, the restriction stays on with an empty list.
    v.acceptedCallers = std::vector<std::string>{"nobody"};
    ASSERT_TRUE(CheckModemConfig(v, out, why));
    EXPECT_TRUE(out.callersRestricted);
    EXPECT_TRUE(out.acceptedCallers.empty());
}

TEST(Countries, TheListAndOneCountry)
{
    LINECOUNTRYLIST probe{};
    probe.dwTotalSize = sizeof probe;
    // A record of the fixed size alone gets only the needed size and no entries.
    ASSERT_EQ(lineGetCountryA(0, TAPI_CURRENT_VERSION, &probe), 0);
    ASSERT_GT(probe.dwNeededSize, sizeof probe);
    EXPECT_EQ(probe.dwNumCountries, 0u); // too small: only the size needed

    std::vector<BYTE> buffer(probe.dwNeededSize);
    auto* list = reinterpret_cast<LINECOUNTRYLIST*>(buffer.data());
    list->dwTotalSize = DWORD(buffer.size());
    // A buffer of exactly the needed size is filled completely, so the used size equals the needed
    // size.
    ASSERT_EQ(lineGetCountryA(0, TAPI_CURRENT_VERSION, list), 0);
    ASSERT_GT(list->dwNumCountries, 200u);
    EXPECT_EQ(list->dwUsedSize, list->dwNeededSize);
    std::map<DWORD, std::pair<DWORD, std::string>> byId;
    for (DWORD i = 0; i < list->dwNumCountries; ++i) {
        LINECOUNTRYENTRY e;
        // Entries are fixed-size records in an array at dwCountryListOffset; each name must lie
        // inside the buffer and end with its NUL, and no id may appear twice.
        std::memcpy(&e, buffer.data() + list->dwCountryListOffset + i * sizeof e, sizeof e);
        ASSERT_LE(e.dwCountryNameOffset + e.dwCountryNameSize, buffer.size());
        const char* name = reinterpret_cast<const char*>(buffer.data() + e.dwCountryNameOffset);
        ASSERT_EQ(name[e.dwCountryNameSize - 1], '\0');
        EXPECT_TRUE(byId.emplace(e.dwCountryID, std::make_pair(e.dwCountryCode, std::string(name))).second)
            << "id " << e.dwCountryID << " twice";
    }
    EXPECT_EQ(byId[250], std::make_pair(DWORD(33), std::string("France")));
    EXPECT_EQ(byId[840], std::make_pair(DWORD(1), std::string("United States")));
    EXPECT_EQ(byId[826], std::make_pair(DWORD(44), std::string("United Kingdom")));
    EXPECT_EQ(byId[276], std::make_pair(DWORD(49), std::string("Germany")));

    std::vector<BYTE> one(256);
    auto* single = reinterpret_cast<LINECOUNTRYLIST*>(one.data());
    single->dwTotalSize = DWORD(one.size());
    // Asking for one id gives a list with just that entry; an id not in the list fails with
    // INVALCOUNTRYCODE, and version 0x00010003 is refused.
    ASSERT_EQ(lineGetCountryA(756, TAPI_CURRENT_VERSION, single), 0);
    EXPECT_EQ(single->dwNumCountries, 1u);
    EXPECT_EQ(lineGetCountryA(999, TAPI_CURRENT_VERSION, single), LINEERR_INVALCOUNTRYCODE);
    EXPECT_EQ(lineGetCountryA(0, 0x00010003, single), LINEERR_INCOMPATIBLEAPIVERSION);
}

} // namespace
