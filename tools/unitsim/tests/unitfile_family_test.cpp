// The unit description's entries of a unit of a family: what good lines set up, and bad lines
// refused by line with nothing loaded.
#include "familytest.h"
#include "testbytes.h"
#include "unitfile.h"

#include <gtest/gtest.h>

#include <functional>

using namespace unitsim;

// Each case parses one unit text and runs its own check on the model. The family cases show each
// family number picking its own device type and logon reply, and whether a system area exists.
TEST(UnitFileFamily, GoodLines)
{
    const struct
    {
        const char* name;
        // The text is a std::string so that cases can join several lines with "\n".
        std::string text;
        // The lambdas differ in type and take auto&, so std::function holds them all as one check
        // type.
        std::function<bool(const CUnitModel&)> check;
    } cases[] = {
        {"family defaults: 0", "device family=0",
         [](auto& m) {
             // Of these families, only family 0 gets the old reply at its longest length and a
             // system area of 73 bytes. The config and ports case writes into that area at offsets
             // 13, 71 and 72.
             return m.device->type == 0x0005 && m.device->reply == LogonReply::Old &&
                    m.device->oldLength == MaxOldReply && m.areas.at(SystemArea).size() == 73;
         }},
        {"family defaults: 1", "device family=1",
         [](auto& m) { return m.device->type == 0x0101 && m.device->reply == LogonReply::V1; }},
        {"family defaults: 6", "device family=6",
         [](auto& m) {
             // Family 6 has no system area, so areas.at(SystemArea) would throw here; count is
             // used instead.
             return m.device->type == 0x0604 && m.device->reply == LogonReply::V2 &&
                    !m.areas.count(SystemArea);
         }},
        {"family defaults: 8", "device family=8",
         [](auto& m) { return m.device->type == 0x0801 && m.device->reply == LogonReply::V2; }},
        {"type and reply", "device family=5 type=0x0503 reply=v1 secured=1",
         [](auto& m) {
             // type= and reply= override the family's defaults. The type must keep the family in
             // its high byte, as 0x0503 does for family 5.
             return m.device->type == 0x0503 && m.device->reply == LogonReply::V1 && m.device->secured;
         }},
        {"texts in the code page", "device family=0 name=\"D\xC3\xBCse\" product=P second=\"\"",
         [](auto& m) {
             // The two-byte UTF-8 sequence is stored as the single byte 0x81. second="" gives an
             // empty text, not an error.
             return m.device->name == "D\x81se" && m.device->product == "P" && m.device->second.empty();
         }},
        {"short version text is padded", "device family=0 versiontext=3536",
         [](auto& m) { return m.device->versionText == std::array<uint8_t, 6>{0x35, 0x36, 0, 0, 0, 0}; }},
        {"config and ports into memory area -1", "device family=0 config=0x11 ports=0x0504",
         [](auto& m) {
             auto& a = m.areas.at(SystemArea);
             // ports=0x0504 is stored low byte first: 0x04 at offset 71, 0x05 at offset 72.
             return a[13] == 0x11 && a[71] == 0x04 && a[72] == 0x05;
         }},
        {"users, upper-cased",
         "user operator code=0x12AB level=2\nuser \"\" level=1\nuser operator code=1 level=3",
         [](auto& m) {
             // Passwords are upper-cased, so "operator" is kept as OPERATOR. The third line
             // repeats that password with another code and is accepted, because only the same
             // password and code together are refused. An empty password without code= gets code
             // 0.
             return m.users.size() == 3 && m.users[0].password == "OPERATOR" && m.users[0].code == 0x12AB &&
                    m.users[0].level == 2 && m.users[1].password.empty() && m.users[1].code == 0;
         }},
        {"a twenty-character password", "user ABCDEFGHIJKLMNOPQRST level=1",
         [](auto& m) { return m.users[0].password.size() == 20; }},
        {"secured", "secured key=000102030405060708090a0b0c0d0e0f challenge=7 pending=3",
         [](auto& m) {
             // key= takes 32 hex digits as 16 bytes, so index 10 holds 0x0A. A numeric pending=
             // leaves pendingForever false.
             return m.secured.key && (*m.secured.key)[10] == 0x0A && m.secured.fixedChallenge == 7u &&
                    m.secured.pendingPolls == 3 && !m.secured.pendingForever;
         }},
        {"secured pending forever", "secured key=00000000000000000000000000000000 pending=forever",
         [](auto& m) { return m.secured.pendingForever && !m.secured.fixedChallenge; }},
        {"secured without a key: it comes from the options", "secured challenge=5 pending=1",
         [](auto& m) {
             // Without key= the key stays empty, while challenge= and pending= are still read.
             return !m.secured.key && m.secured.fixedChallenge == 5u && m.secured.pendingPolls == 1;
         }},
        {"line", "line baud=14400", [](auto& m) { return m.line && m.line->baud == 14400; }},
        {"no line: any setting", "device family=0", [](auto& m) { return !m.line; }},
        {"clock, frozen", "clock 2024-03-31 01:59:58 frozen",
         [](auto& m) { return !m.clock.Running() && m.clock.Reading(true) == 1711850398; }},
        {"clock, running", "clock 1970-01-01 00:00:00", [](auto& m) { return m.clock.Running(); }},
        {"loader",
         "loader port=3 level=4 program=stopped modules=stopped stoppolls=2 startpolls=5 card=X card3=Z",
         [](auto& m) {
             // Options that are not given keep their defaults. os= is absent, so osRunning stays
             // true. card2= is absent, so card[1] stays empty while card= and card3= fill card[0]
             // and card[2].
             const CLoaderState& l = m.loader;
             return l.port == 3 && l.level == 4 && !l.programRunning && l.osRunning && !l.modulesRunning &&
                    l.stopPolls == 2 && l.startPolls == 5 && l.card[0] == "X" && l.card[1].empty() &&
                    l.card[2] == "Z";
         }},
        {"loaderfail defaults to status 1 once", "loaderfail 0x4701",
         [](auto& m) {
             auto& s = m.loader.script.Steps();
             // A loaderfail line holding only a command becomes one step with status 1, no
             // exception and times 1.
             return s.size() == 1 && s[0].command == 0x4701 && s[0].status == 1 && s[0].exception == 0 &&
                    s[0].times == 1;
         }},
        {"loaderfail exception, always", "loaderfail 0x16FF exception=4 times=0",
         [](auto& m) {
             // times=0 is kept as 0, which the case names "always".
             return m.loader.script.Steps()[0].exception == 4 && m.loader.script.Steps()[0].times == 0;
         }},
        {"flash", "flash 0x20000 AC924FD5 01\nflash 0xBFFFF 7E",
         [](auto& m) {
             // Five hex bytes land from 0x20000 on, and one byte fits at 0xBFFFF, the last address
             // the bad lines allow. Two flash lines add to the same flash.
             return m.flash.Read(0x20000, 5) == Hex("AC 92 4F D5 01") && m.flash.At(0xBFFFF) == 0x7E;
         }},
        {"memory area -1", "memory -1 13 5A",
         [](auto& m) { return m.areas.at(255) == Hex("00 00 00 00 00 00 00 00 00 00 00 00 00 5A"); }},
        {"ring", "alarmring newest=250 stored=300",
         [](auto& m) { return m.alarms.newest == 250 && m.alarms.stored == 300; }},
        {"alarm of the older form", "alarm 3 class=15 code=9 flags=0xC0 time=t field=F message=M",
         [](auto& m) {
             auto& e = *m.alarms.entries[3];
             // The older form builds its text from the fields: field= padded with NULs to 8 bytes,
             // two spaces, time=, one space and message=. Here that is 8 + 5 = 13 bytes.
             return !e.newForm && e.alarmClass == 15 && e.code == 9 && e.flags == 0xC0 &&
                    e.text == std::string("F\0\0\0\0\0\0\0  t M", 13);
         }},
        {"alarm of the newer form, text whole", "alarm 0 form=new class=200 text=\"\\x00abc\"",
         [](auto& m) {
             auto& e = *m.alarms.entries[0];
             // In the newer form text= is the whole text, and the \x00 escape puts a NUL byte into
             // it, giving 4 bytes.
             return e.newForm && e.alarmClass == 200 && e.text == std::string("\0abc", 4);
         }},
        {"files", "file a.txt text=hi\nfile \"b c\" 0102 03\nfile empty\nfile p size=260",
         [](auto& m) {
             auto& f = m.files.files;
             // Hex over several words is joined ("0102 03" gives three bytes). A quoted name may
             // hold a space, and a name with nothing after it gives an empty file. size= gives 260
             // bytes, whose content is checked at indexes 251 and 259.
             return f.at("a.txt") == Hex("68 69") && f.at("b c") == Hex("01 02 03") &&
                    f.at("empty").empty() && f.at("p").size() == 260 && f.at("p")[251] == 0 &&
                    f.at("p")[259] == 8;
         }},
        {"filefail", "filefail read count=252 times=0\nfilefail seek status=7",
         [](auto& m) {
             // This is a copy, because the check gets m as const while TakeScript changes the file
             // system. The second TakeScript(5) finding nothing shows that the first call took the
             // only seek step.
             CFileSystem fs = m.files;
             // 3 and 5 are the keys under which this test finds the read and seek lines.
             auto read = fs.TakeScript(3);
             auto seek = fs.TakeScript(5);
             return read && read->count == 252 && read->times == 0 && seek && seek->status == 7 &&
                    !fs.TakeScript(5);
         }},
    };
    // SCOPED_TRACE puts the case name on any failure raised inside this pass of the loop.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CUnitModel m = UnitFrom(c.text);
        // This is a starts-with test: only texts that begin with a device line must yield a
        // device. ASSERT_TRUE ends the test before a check could dereference an empty m.device.
        // The other cases never touch m.device.
        if (c.text.rfind("device", 0) == 0) {
            ASSERT_TRUE(m.device);
        }
        EXPECT_TRUE(c.check(m));
    }
}

TEST(UnitFileFamily, BadLinesAreRefused)
{
    const struct
    {
        // A std::string, because several texts are built from repeated characters at run time.
        std::string text;
        // The numbers in the messages fix the ranges the parser keeps, such as 91 to 123 for
        // oldlength, 0 to 63 for a user level and 0 to 252 for a filefail count. Many cases try
        // the first value past an edge: oldlength 90 and 124, level 64, a 21-byte password, a
        // 252-byte alarm text.
        const char* error; // the whole message starts with this
    } cases[] = {
        {"device", "line 1: device: family= is missing"},
        {"device family=0\ndevice family=0", "line 2: device: the unit has a device line already"},
        {"device family=5 type=0x0601", "line 1: device: type= must have the family in its high byte"},
        {"device family=5 reply=v3", "line 1: device: reply= takes old, v1, v2, not 'v3'"},
        {"device family=0 oldlength=90", "line 1: device oldlength: 90 is out of range (91 to 123)"},
        {"device family=0 oldlength=124", "line 1: device oldlength: 124 is out of range"},
        {"device family=0 name=ABCDEFGHIJKLM", "line 1: device: name= takes at most 12 bytes and no NUL"},
        {"device family=0 versiontext=01020304050607", "line 1: device: versiontext= takes 1 to 6 hex bytes"},
        {"device family=0 bytes78=010203", "line 1: device: bytes78= takes 4 hex bytes"},
        {"device family=0 key=1", "line 1: device: unknown option 'key'"},
        {"device family=0 5", "line 1: device: unexpected '5'"},
        {"device family=256", "line 1: device family: 256 is out of range"},
        {"device family=0 secured=2", "line 1: device secured: 2 is out of range (0 to 1)"},
        {"user level=1", "line 1: user: a password expected"},
        {"user OP code=1", "line 1: user: level= is missing"},
        {"user OP level=64", "line 1: user level: 64 is out of range (0 to 63)"},
        {"user OP code=0x10000 level=1", "line 1: user code: 0x10000 is out of range"},
        {"user ABCDEFGHIJKLMNOPQRSTU level=1", "line 1: user: a password takes at most 20 bytes"},
        {"user op level=1\nuser OP level=2", "line 2: user: that password and code are given already"},
        {"secured key=0001", "line 1: secured: key= takes 16 hex bytes"},
        {"secured key=000102030405060708090A0B0C0D0E0G",
         "line 1: secured key: '000102030405060708090A0B0C0D0E0G' is not hex bytes"},
        {"secured key=00000000000000000000000000000000 challenge=0",
         "line 1: secured challenge: 0 is out of range"},
        {"secured key=00000000000000000000000000000000 pending=soon",
         "line 1: secured pending: not a number"},
        {"secured key=00000000000000000000000000000000\nsecured key=00000000000000000000000000000000",
         "line 2: secured: the unit has a secured line already"},
        {"secured pending=1\nsecured pending=2", "line 2: secured: the unit has a secured line already"},
        {"line", "line 1: line: baud= is missing"},
        {"line baud=49", "line 1: line baud: 49 is out of range"},
        {"line baud=9600 parity=even", "line 1: line: unknown option 'parity'"},
        {"clock", "line 1: clock: a date (YYYY-MM-DD) expected"},
        {"clock 2024-03-31", "line 1: clock: a time (HH:MM:SS) expected"},
        {"clock 2024-3-31 01:00:00", "line 1: clock: YYYY-MM-DD HH:MM:SS expected"},
        {"clock 2024-02-30 01:00:00",
         "line 1: clock: 2024-02-30 01:00:00 is not a date and time from 1970 to 2069"},
        {"clock 2070-01-01 00:00:00", "line 1: clock: 2070-01-01 00:00:00 is not a date and time"},
        {"clock 1969-12-31 23:59:59", "line 1: clock: 1969-12-31 23:59:59 is not a date and time"},
        {"clock 2024-01-01 24:00:00", "line 1: clock: 2024-01-01 24:00:00 is not a date and time"},
        {"clock 2024-01-01 00:00:00 stopped", "line 1: clock: frozen expected, not 'stopped'"},
        {"loader port=7", "line 1: loader port: 7 is out of range (0 to 6)"},
        {"loader program=walking", "line 1: loader: program= takes stopped, running, not 'walking'"},
        {"loader os=stopped", "line 1: loader: the program cannot run while the OS is stopped"},
        {"loader card=\"" + std::string(200, 'x') + "\" card2=\"" + std::string(60, 'y') + "\"",
         "line 1: loader: the card texts take more than one reply"},
        {"loaderfail", "line 1: loaderfail: a command expected"},
        {"loaderfail 0x4703", "line 1: loaderfail: no request has the command 0x4703"},
        {"loaderfail 0x160E", "line 1: loaderfail: no request has the command 0x160E"},
        {"loaderfail 0x4701 status=1 exception=2", "line 1: loaderfail: status= or exception=, not both"},
        {"loaderfail 0x4701 exception=0", "line 1: loaderfail exception: 0 is out of range (1 to 255)"},
        {"flash 0xC0000 00", "line 1: flash address: 0xC0000 is out of range"},
        {"flash 0xBFFFF 00 00", "line 1: flash: the bytes run past the flash (0xBFFFF)"},
        {"flash 0", "line 1: flash: no bytes"},
        {"flash 0 0G", "line 1: flash: '0G' is not hex bytes"},
        {"alarmring newest=1", "line 1: alarmring: newest= and stored= are both needed"},
        {"alarmring newest=256 stored=1", "line 1: alarmring newest: 256 is out of range (0 to 255)"},
        {"alarm 256 time=t", "line 1: alarm index: 256 is out of range (0 to 255)"},
        {"alarm 1", "line 1: alarm: time= (dd/mm/yy hh:mm:ss) or text= is needed"},
        {"alarm 1 class=16 time=t", "line 1: alarm class: 16 is out of range (0 to 15)"},
        {"alarm 1 flags=0x41 time=t", "line 1: alarm: flags= takes bits 6 and 7 only"},
        {"alarm 1 form=new code=1 time=t", "line 1: alarm: code= belongs to the old form"},
        {"alarm 1 text=a message=b", "line 1: alarm: text= gives the whole text"},
        {"alarm 1 field=ABCDEFGHI time=t", "line 1: alarm: field= takes at most 8 bytes"},
        {"alarm 1 text=\"" + std::string(252, 'x') + "\"",
         "line 1: alarm: the text takes more than 251 bytes"},
        {"alarm 1 time=t\nalarm 1 time=t", "line 2: alarm: ring index 1 has an alert already"},
        {"file", "line 1: file: a file name expected"},
        {"file \"\"", "line 1: file: a file name takes 1 to 239 bytes and no NUL"},
        {"file \"" + std::string(240, 'n') + "\"", "line 1: file: a file name takes 1 to 239 bytes"},
        {"file a 01 text=x", "line 1: file: hex bytes, text= or size=: one of them"},
        {"file a size=1048577", "line 1: file size: 1048577 is out of range"},
        {"file a 0\"1\"", "line 1: a quote inside '0'"},
        {"file a 012", "line 1: file: '012' is not hex bytes"},
        {"file a\nfile a", "line 2: file: the file 'a' is given already"},
        {"filefail rename",
         "line 1: filefail: open, close, read, write, seek or tell expected, not 'rename'"},
        {"filefail write count=1", "line 1: filefail: count= is for read, without status="},
        {"filefail read count=253", "line 1: filefail count: 253 is out of range (0 to 252)"},
    };
    for (const auto& c : cases) {
        // Texts are cut to 60 characters for the trace, since some are built from hundreds of
        // repeated bytes.
        SCOPED_TRACE(c.text.substr(0, 60));
        EXPECT_FALSE(RefusedText(c.text, c.error).device);
    }
}

// Reads and parses the example unit files kept with the sources, so a change of syntax that breaks
// them fails here.
TEST(UnitFileFamily, ExampleUnitsLoad)
{
    for (const char* name : {"family0.unit", "osc.unit"}) {
        SCOPED_TRACE(name);
        std::string text, error;
        // UNITSIM_UNITS_DIR is a string literal joined to "/" at compile time, so the path is that
        // directory, a slash and the name.
        ASSERT_TRUE(ReadUnitFile(std::string(UNITSIM_UNITS_DIR "/") + name, text, &error)) << error;
        CUnitModel model;
        ASSERT_TRUE(ParseUnitText(text, model, &error)) << error;
        // Each example file must hold a device line.
        EXPECT_TRUE(model.device);
        EXPECT_FALSE(model.secured.key); // a key never sits in a file that anyone may read
    }
}
