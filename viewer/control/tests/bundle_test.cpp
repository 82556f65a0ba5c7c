// The viewer's own bundles give the messages of a refused form and of a set point's malformed
// text: each language's texts reach the user, the form's path filled in.
#include "comm/portmessages.h"
#include "comm/template.h"
#include "control/basedoc.h"
#include "control/glimmardoc.h"

#include "language.h"

#include "archive/file.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// A bundle of the source tree by its language abbreviation.
std::string BundlePath(const char* abbreviation)
{
    std::string path = __FILE__;
    if (path[0] != '/') {
        // Compiled from the build folder, the parent of the program's folder.
        char program[4096] = {};
        const ssize_t length = readlink("/proc/self/exe", program, sizeof program - 1);
        std::string folder(program, length > 0 ? size_t(length) : 0);
        folder = folder.substr(0, folder.rfind('/'));
        path = folder.substr(0, folder.rfind('/')) + "/" + path;
    }
    return path.substr(0, path.rfind("/viewer/control/")) + "/viewer/data/OrvaneView" + abbreviation + ".xml";
}

std::vector<BYTE> Dwords(std::initializer_list<DWORD> words)
{
    std::vector<BYTE> bytes;
    for (DWORD word : words)
        for (int shift = 0; shift < 32; shift += 8)
            bytes.push_back(BYTE(word >> shift));
    return bytes;
}

// The message the document refuses the bytes with; empty when it does not.
std::string Refusal(std::vector<BYTE> bytes, const char* path)
{
    CBaseGlimmarDoc doc;
    CMemFile file(bytes.data(), UINT(bytes.size()));
    CArchive ar(&file, CArchive::load);
    ar.m_strFileName = path;
    try {
        doc.Serialize(ar);
    } catch (CFormRefusedException& e) {
        return std::string(e.GetErrorText());
    }
    return {};
}

std::string ParsingError(const char* text)
{
    CFormulaVarsList variables;
    variables.AddTail(CFormulaVariable("%user_input%", 12));
    CStringParser parser;
    try {
        parser.Check(text, &variables);
    } catch (CParsingError& e) {
        return std::string(e.GetErrorText());
    }
    return {};
}

class BundleMessages : public ::testing::TestWithParam<const char*>
{
protected:
    void SetUp() override
    {
        SLanguageBundle bundle;
        CString error;
        ASSERT_TRUE(LoadLanguageBundle(BundlePath(GetParam()).c_str(), bundle, error)) << std::string(error);
        m_strings = bundle.strings;
        SetResourceStringTable(m_strings);
    }
    void TearDown() override { SetResourceStringTable(nullptr); }

    std::string Text(UINT id) const
    {
        const CString* text = m_strings->Find(id);
        return text != nullptr ? std::string(*text) : std::string();
    }

    std::shared_ptr<const CResourceStringTable> m_strings;
};

TEST_P(BundleMessages, RefusedFormsShowTheBundlesText)
{
    for (UINT id : {IDS_FORM_BAD_VERSION, IDS_FORM_NEWER_VERSION, IDS_FORM_NEWER_VIEWER})
        ASSERT_FALSE(Text(id).empty()) << id;

    // Versions past 1000: the form's path in the text.
    const std::string badVersion = Refusal(Dwords({1001, 4}), "/forms/plant 100%.qxf");
    std::string expected = Text(IDS_FORM_BAD_VERSION);
    expected.replace(expected.find("%1"), 2, "/forms/plant 100%.qxf");
    EXPECT_EQ(badVersion, expected);

    // A link file without its address line is malformed.
    const std::string link = "New Glimmar Form File\r\nversion : 1\r\ntype : 2\r\n";
    EXPECT_EQ(Refusal(std::vector<BYTE>(link.begin(), link.end()), "/forms/plant 100%.qxf"), expected);

    // Versions outside the accepted set: the newer editor's text, then what to do about it.
    for (const auto& [v1, v2] : {std::pair<DWORD, DWORD>{9, 4}, {4, 9}}) {
        const std::string newer = Refusal(Dwords({v1, v2}), "/forms/a.qxf");
        EXPECT_EQ(newer.find(Text(IDS_FORM_NEWER_VERSION)), 0u) << newer;
        EXPECT_NE(newer.find(Text(IDS_FORM_NEWER_VIEWER)), std::string::npos) << newer;
    }
}

TEST_P(BundleMessages, SetPointTextErrorsShowTheBundlesText)
{
    ASSERT_FALSE(Text(IDS_TEMPLATE_SYNTAX).empty());
    for (const char* text : {"50%%", "%a__b%", "%user_input"})
        EXPECT_EQ(ParsingError(text), Text(IDS_TEMPLATE_SYNTAX)) << text;

    std::string unknown = Text(IDS_TEMPLATE_UNKNOWN_NAME);
    ASSERT_NE(unknown.find("%1"), std::string::npos);
    unknown.replace(unknown.find("%1"), 2, "%pressure%");
    EXPECT_EQ(ParsingError("Set %pressure% to %user_input%"), unknown);
}

// The viewer's frame, its loading screen and download failure, and the standard layers each
// have the language's text; the frame object of a viewer form is titled by it.
TEST_P(BundleMessages, TheViewersFrameAndLayersHaveTheLanguagesTexts)
{
    for (UINT id : {1007u, 1008u, 3022u, 3023u, 3024u, 3053u})
        EXPECT_FALSE(Text(id).empty()) << id;
    EXPECT_NE(Text(1008).find("%s"), std::string::npos);
    CGlimmarHyperFrameOb frame;
    EXPECT_EQ(std::string(frame.m_title), Text(IDS_GLIMMAR_FRAME_TITLE));
    std::unique_ptr<CHyperFrameOb> copy(frame.Clone());
    EXPECT_NE(dynamic_cast<CGlimmarHyperFrameOb*>(copy.get()), nullptr);
}

// A logon that keeps failing is told with the unit, its station, the driver's reason, the pause
// between retries and the reload that tries at once, in each language.
TEST_P(BundleMessages, ALogonThatKeepsFailingNamesTheUnitTheReasonAndTheReload)
{
    const std::string told = FormatResourceString(IDS_LOGON_KEEPS_FAILING, CString("10.0.0.7:502"), 3L,
                                                  CString("Access denied"), 30L)
                                 .GetString();
    for (const char* part : {"10.0.0.7:502", "(station 3)", "Access denied", " 30 ", "(F5)"})
        EXPECT_NE(told.find(part), std::string::npos) << part << " in " << told;
}

INSTANTIATE_TEST_SUITE_P(Languages, BundleMessages, ::testing::Values("ENU", "FRA"));

} // namespace
