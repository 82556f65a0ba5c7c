// Helpers of the logon tests: logon replies laid out field by field at the offsets the
// protocol gives (counted from the station byte), a time zone and a secured-logon key of the
// test's own, and a private diagnostic log.
#pragma once

#include "pellin.h"
#include "shareddata.h"
#include "tags_support.h"
#include "tempdir_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <ftw.h>
#include <optional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace logontest {

using tagtest::Bytes;

// A reply of the logon family: station, function, byte count, then length - 3 data bytes
// that the test places at their offsets.
class CReplyLayout
{
public:
    CReplyLayout(uint8_t station, uint8_t function, size_t length) : m_bytes(length, 0)
    {
        m_bytes[0] = station;
        m_bytes[1] = function;
        m_bytes[2] = static_cast<uint8_t>(length - 3);
    }
    CReplyLayout& Put(size_t offset, const Bytes& bytes)
    {
        EXPECT_LE(offset + bytes.size(), m_bytes.size()) << "field past the reply at " << offset;
        std::copy(bytes.begin(), bytes.end(), m_bytes.begin() + static_cast<ptrdiff_t>(offset));
        return *this;
    }
    // A text of the unit's code page, padded with spaces to width.
    CReplyLayout& Text(size_t offset, const std::string& text, size_t width)
    {
        Bytes field(width, ' ');
        std::copy_n(text.begin(), std::min(text.size(), width), field.begin());
        return Put(offset, field);
    }
    // Without the CRC: the form a reply held by the caller has in these tests' buffers.
    const Bytes& Body() const { return m_bytes; }
    Bytes Frame() const { return tagtest::WithCrc(m_bytes); }

private:
    Bytes m_bytes;
};

using testsupport::CTempDir;

// Sets an environment variable for one test and puts back what was there.
class CEnvironment
{
public:
    CEnvironment(const char* name, const std::string& value) : m_name(name)
    {
        if (const char* old = getenv(name))
            m_old = old;
        setenv(name, value.c_str(), 1);
    }
    ~CEnvironment()
    {
        if (m_old)
            setenv(m_name.c_str(), m_old->c_str(), 1);
        else
            unsetenv(m_name.c_str());
    }
    CEnvironment(const CEnvironment&) = delete;
    CEnvironment& operator=(const CEnvironment&) = delete;

private:
    std::string m_name;
    std::optional<std::string> m_old;
};

// A time zone for one test.
class CTimeZone
{
public:
    explicit CTimeZone(const char* zone) : m_tz("TZ", zone) { tzset(); }
    ~CTimeZone() { tzset(); }

private:
    CEnvironment m_tz;
};

// The key the tests' unit and driver share: bytes 00 01 ... 0F.
constexpr const char* kTestKeyHex = "000102030405060708090a0b0c0d0e0f";

// A secured-logon key of the test's own: the key file (mode 0600 unless told otherwise) named
// by the environment, and an empty registry store of its own, so the user's settings never
// take part.
class CSecuredKeySetting
{
public:
    explicit CSecuredKeySetting(const std::string& content = std::string(kTestKeyHex) + "\n",
                                mode_t mode = 0600)
        : m_path(m_dir.Path() + "/secured.key"), m_registry("QX_REGISTRY_DIR", m_dir.Path() + "/registry"),
          m_file("PELLIN_SECURED_LOGON_KEY_FILE", m_path)
    {
        std::ofstream(m_path) << content;
        chmod(m_path.c_str(), mode);
    }
    const std::string& Path() const { return m_path; }
    const std::string& Dir() const { return m_dir.Path(); }

private:
    CTempDir m_dir;
    std::string m_path;
    CEnvironment m_registry;
    CEnvironment m_file;
};

// No key anywhere: an empty registry store and no key file.
class CNoSecuredKey
{
public:
    CNoSecuredKey()
        : m_registry("QX_REGISTRY_DIR", m_dir.Path() + "/registry"),
          m_file("PELLIN_SECURED_LOGON_KEY_FILE", "")
    {
    }

private:
    CTempDir m_dir;
    CEnvironment m_registry;
    CEnvironment m_file;
};

using CLogFile = testsupport::CDiagnosticLog;

// Puts back the shared section's kept credentials and secured-logon flag as they were. They
// live as long as the process (a logon of mode 1, the secured logon and PellinSetLoginInfoA keep
// them on purpose), so a test that keeps some without this hands them to every later logon of
// its program: a download that learns its unit by a logon was refused by the simulated unit.
class CSharedCredentialsScope
{
public:
    CSharedCredentialsScope()
    {
        const PellinSharedData* shared = SharedData();
        std::memcpy(m_password, shared->password, sizeof m_password);
        std::memcpy(m_secondLogon, shared->secondLogon, sizeof m_secondLogon);
        m_accessCode = shared->accessCode;
        m_securedLogon = shared->securedLogon;
    }
    ~CSharedCredentialsScope()
    {
        PellinSharedData* shared = SharedData();
        std::memcpy(shared->password, m_password, sizeof m_password);
        std::memcpy(shared->secondLogon, m_secondLogon, sizeof m_secondLogon);
        shared->accessCode = m_accessCode;
        shared->securedLogon = m_securedLogon;
        explicit_bzero(m_password, sizeof m_password);
        explicit_bzero(m_secondLogon, sizeof m_secondLogon);
    }
    CSharedCredentialsScope(const CSharedCredentialsScope&) = delete;
    CSharedCredentialsScope& operator=(const CSharedCredentialsScope&) = delete;

private:
    char m_password[sizeof PellinSharedData::password];
    char m_secondLogon[sizeof PellinSharedData::secondLogon];
    WORD m_accessCode;
    DWORD m_securedLogon;
};

// Version 2: every field of the long record comes from the reply.
// selector: reply byte 4 (bit 7: the secured logon required; low 6 bits: the access level).
inline CReplyLayout Version2Reply(uint8_t station = 0x11, uint8_t selector = 0x42)
{
    CReplyLayout r(station, 0x1F, 100);
    r.Put(3, {0x05}).Put(4, {selector}).Put(5, {0x02}).Put(6, {0x01, 0x05});
    r.Text(8, "QX-200", 12).Put(20, {'V', '5', '.', '4', 0x01, 0x02});
    r.Put(26, {0x12, 0x34}).Put(28, {0x78, 0x56}).Put(30, {0x15, 0x1A}).Put(32, {0xA5, 0x00});
    r.Put(34, {0x01, 0x03}).Put(36, {0x02, 0x01}).Put(38, {0x88, 0x00});
    r.Text(40, "STATION \x90", 12).Put(52, {0x00, 0x10, 0x5E, 0x5F}).Text(56, "LINE 2", 12);
    r.Put(68, {0xB8, 0x0B}).Put(70, {0x40, 0x00}).Put(72, {0xAA, 0xBB, 0xCC, 0xDD});
    r.Put(76, {0x44, 0x33, 0x22, 0x11}).Put(80, {0x88, 0x77, 0x66, 0x55}).Put(84, {0xCC, 0xBB, 0xAA, 0x99});
    r.Put(88, {0x03, 0x06}).Put(90, {0x04, 0x03, 0x02, 0x01});
    r.Put(94, {0x00, 0x00}).Put(96, {0x07, 0x00}).Put(98, {0x21, 0x43});
    return r;
}

// Version 1: no field of the long record beyond offset 64.
inline CReplyLayout Version1Reply(uint8_t station = 0x02)
{
    CReplyLayout r(station, 0x1F, 64);
    r.Put(3, {0x01}).Put(4, {0x43}).Put(5, {0x01}).Put(6, {0x02, 0x01});
    r.Text(8, "QX-100", 12).Put(20, {'1', '.', '2', '3', 0x00, 0x00});
    r.Put(26, {0x13, 0xEC}).Put(28, {0x01, 0x02}).Put(30, {0x07});
    r.Text(34, "TANK", 12).Put(46, {0x80, 0x51, 0x01, 0x00}).Text(50, "SOUTH", 12).Put(62, {0x0A, 0x0B});
    return r;
}

// The old format of a unit below version 5100, as short as its fields allow.
inline CReplyLayout OldReply(uint8_t station = 0x03)
{
    CReplyLayout r(station, 0x1F, 91);
    r.Put(3, {0x02}).Put(4, {0x01}).Put(5, {0x00, 0x10});
    r.Text(51, "PLANT", 8).Put(67, {0x88, 0x13}).Put(77, {24, 3, 15, 10, 30, 0}).Text(83, "ROOM 4", 8);
    return r;
}

inline PellinQuorixInfo LongRecord(uint32_t size)
{
    PellinQuorixInfo record;
    std::memset(&record, 0xEE, sizeof record);
    record.size = size;
    return record;
}

} // namespace logontest
