// The file dialogs: the name typed is taken in the initial folder with the default extension,
// an existing file is replaced only after a Yes, a missing file is not opened, and a buffer too
// small is an error, not a cut path.
#include "uitest.h"

#include "ui/commctrl.h"
#include "ui/commdlg.h"
#include "ui/filedialog.h"
#include "ui/modal.h"

#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace uitest;

namespace {

class FileDialogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char folder[] = "/tmp/qx-filedialog-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        m_folder = folder;
        std::ofstream(m_folder + "/there.csv") << "x";
    }
    void TearDown() override
    {
        SetModalLoopHook(nullptr);
        std::remove((m_folder + "/there.csv").c_str());
        rmdir(m_folder.c_str());
    }

    // Answers the file dialog by typing the name and pressing OK (clicked: through the button,
    // else the hook ends the loop with IDOK itself), and every box with `boxAnswer`; notes the
    // boxes' texts.
    void Answer(const std::string& name, bool clicked, int boxAnswer = IDNO)
    {
        SetModalLoopHook([=, this](const SModalLoop& loop) -> INT_PTR {
            if (loop.kind == EModalKind::MessageBox) {
                m_boxes.push_back(loop.text);
                return boxAnswer;
            }
            m_typesShown = int(SendMessageA(GetDlgItem(loop.window, kFileDialogTypes), CB_GETCOUNT, 0, 0));
            SetDlgItemTextA(loop.window, kFileDialogName, name.c_str());
            if (!clicked)
                return IDOK;
            // After a refusal the dialog stays: the Cancel behind the OK ends it.
            PostMessageA(loop.window, WM_COMMAND, IDOK, 0);
            PostMessageA(loop.window, WM_COMMAND, IDCANCEL, 0);
            return kModalContinue;
        });
    }

    std::string m_folder;
    std::vector<std::string> m_boxes;
    int m_typesShown = 0;
};

TEST_F(FileDialogTest, SaveTakesTheNameInTheFolderWithTheDefaultExtension)
{
    for (bool clicked : {true, false}) {
        SCOPED_TRACE(clicked ? "clicked" : "ended by the hook");
        Answer("report", clicked);
        char file[256] = "";
        char title[64] = "";
        OPENFILENAMEA ofn;
        ofn.lpstrFilter = "Text (*.txt)\0*.txt\0Comma separated (*.csv)\0*.csv\0\0";
        ofn.lpstrFile = file;
        ofn.nMaxFile = sizeof file;
        ofn.lpstrFileTitle = title;
        ofn.nMaxFileTitle = sizeof title;
        ofn.lpstrInitialDir = m_folder.c_str();
        ofn.lpstrDefExt = "txt";
        ofn.Flags = OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY;
        ASSERT_TRUE(GetSaveFileNameA(&ofn));
        EXPECT_EQ(std::string(file), m_folder + "/report.txt");
        EXPECT_EQ(std::string(title), "report.txt");
        EXPECT_EQ(std::string(file + ofn.nFileOffset), "report.txt");
        EXPECT_EQ(std::string(file + ofn.nFileExtension), "txt");
        EXPECT_EQ(m_typesShown, 2);
        EXPECT_TRUE(m_boxes.empty());
    }
}

TEST_F(FileDialogTest, ReplacingAsksFirst)
{
    const struct
    {
        int answer;
        BOOL taken;
    } cases[] = {{IDYES, TRUE}, {IDNO, FALSE}};
    for (const auto& c : cases) {
        for (bool clicked : {true, false}) {
            SCOPED_TRACE(std::to_string(c.answer) + (clicked ? " clicked" : " ended by the hook"));
            m_boxes.clear();
            Answer("there.csv", clicked, c.answer);
            CFileDialog dialog(FALSE, "csv", nullptr, OFN_OVERWRITEPROMPT, "CSV (*.csv)|*.csv||");
            dialog.m_ofn.lpstrInitialDir = m_folder.c_str();
            EXPECT_EQ(dialog.DoModal(), c.taken ? IDOK : IDCANCEL);
            ASSERT_EQ(m_boxes.size(), 1u);
            EXPECT_NE(m_boxes[0].find("already exists"), std::string::npos);
            if (c.taken) {
                EXPECT_EQ(dialog.GetPathName(), CString((m_folder + "/there.csv").c_str()));
                EXPECT_EQ(dialog.GetFileName(), CString("there.csv"));
                EXPECT_EQ(dialog.GetFileExt(), CString("csv"));
                EXPECT_EQ(dialog.GetFileTitle(), CString("there"));
            }
        }
    }
}

TEST_F(FileDialogTest, RefusalsAndErrors)
{
    // A file to open that is not there.
    Answer("missing.csv", true);
    CFileDialog open(TRUE, nullptr, nullptr, OFN_FILEMUSTEXIST);
    open.m_ofn.lpstrInitialDir = m_folder.c_str();
    EXPECT_EQ(open.DoModal(), IDCANCEL);
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_NE(m_boxes[0].find("not found"), std::string::npos);

    // An empty name and a folder are no file.
    for (const char* name : {"", "   ", "."}) {
        SCOPED_TRACE(name);
        Answer(name, false);
        CFileDialog save(FALSE);
        save.m_ofn.lpstrInitialDir = m_folder.c_str();
        EXPECT_EQ(save.DoModal(), IDCANCEL);
    }

    // A path longer than the caller's buffer.
    Answer("a-rather-long-file-name.txt", false);
    char small[8] = "";
    OPENFILENAMEA ofn;
    ofn.lpstrFile = small;
    ofn.nMaxFile = sizeof small;
    ofn.lpstrInitialDir = m_folder.c_str();
    EXPECT_FALSE(GetSaveFileNameA(&ofn));
    EXPECT_EQ(CommDlgExtendedError(), DWORD(FNERR_BUFFERTOOSMALL));
    EXPECT_EQ(small[0], '\0');

    // Cancelled: no error.
    SetModalLoopHook([](const SModalLoop&) -> INT_PTR { return IDCANCEL; });
    char file[64] = "";
    OPENFILENAMEA cancelled;
    cancelled.lpstrFile = file;
    cancelled.nMaxFile = sizeof file;
    EXPECT_FALSE(GetSaveFileNameA(&cancelled));
    EXPECT_EQ(CommDlgExtendedError(), 0u);
}

} // namespace
