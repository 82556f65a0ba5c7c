// The run-time document: the form body written and read back byte for byte, the variants of the
// view record, a bad object mid-list, a broken frame part, every cut of a body, and the
// temporary files the document removes.
#include "hyperrundoc.h"

#include "model/standin/standin.h"
#include "model/versioninfo.h"
#include "objects/lineob.h"
#include "objects/rectob.h"
#include "objects/viewerbundle.h"

#include "archive/archive.h"
#include "archive/exceptions.h"
#include "archive/file.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

namespace {

class QtApplication : public ::testing::Environment
{
public:
    void SetUp() override
    {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "qxviewerdocument_tests";
        static char* argv[] = {name, nullptr};
        m_app = new QApplication(argc, argv);
        InstallViewerResources("ENU");
    }
    void TearDown() override { delete m_app; }

private:
    QApplication* m_app = nullptr;
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new QtApplication);

using Bytes = std::vector<BYTE>;

// A run view whose objects are owned by the stand-in view, so that reading readies them.
class CTestRunView : public CRunViewPart
{
public:
    CTestRunView() : m_server(m_log), m_owner(m_log, &m_server) {}
    IHyperRunView* GetObjectOwner() override { return &m_owner; }

    CCallLog m_log;
    CStandInServer m_server;
    CStandInView m_owner;
};

// A document that keeps what it would have shown the user.
class CTestRunDoc : public CHyperRunDoc
{
public:
    CTestRunDoc() { m_bAutoDelete = FALSE; }
    void ReportSaveLoadException(LPCSTR, const CException* e, BOOL, UINT) override
    {
        m_reported = e ? e->GetErrorText() : CString("?");
    }
    CString m_reported;
};

template <class Write> Bytes Store(Write write)
{
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        write(ar);
        ar.Close();
    }
    const UINT size = UINT(file.GetLength());
    BYTE* data = file.Detach();
    Bytes bytes(data, data + size);
    free(data);
    return bytes;
}

// The frame part: its name and the frame object.
void WriteFrame(CArchive& ar, LPCSTR name = "Frame1")
{
    CHyperFrameOb frame;
    frame.m_name = name;
    ar << frame.m_name;
    ar.WriteObject(&frame);
}

// A view record written field by field: `tag` < 0 writes no marker.
void WriteRecordHead(CArchive& ar, int tag, DWORD mode, BOOL margins, BOOL userWords)
{
    if (tag >= 0)
        ar << DWORD(kVersionTagBase | DWORD(tag));
    ar << CString() << mode << WORD(0) << DWORD(MAKELONG(8, 12));
    if (margins)
        ar << DWORD(1) << DWORD(2) << DWORD(3) << DWORD(4);
    if (userWords) {
        for (DWORD i = 0; i < 16; ++i)
            ar << DWORD(100 + i);
    }
}

// A body of two objects (a rectangle and a line) and a named page.
Bytes TwoObjectBody()
{
    return Store([](CArchive& ar) {
        WriteFrame(ar);
        CViewRecord record;
        auto* rect = new CRectOb;
        rect->m_name = "Rect1";
        auto* line = new CLineOb;
        line->m_name = "Line1";
        record.m_objects.Add(rect);
        record.m_objects.Add(line);
        record.m_page = std::make_unique<CHyperViewOb>();
        record.m_page->m_name = "Page1";
        record.m_userWords[3] = 7;
        record.Write(ar);
    });
}

class RunDocTest : public ::testing::Test
{
protected:
    void SetUp() override { m_doc.AddView(&m_view); }
    void TearDown() override { m_doc.RemoveView(&m_view); }

    // Reads the bytes as the document's body; the exception's text when one passed, else "".
    CString Load(const Bytes& bytes)
    {
        Bytes copy(bytes);
        CMemFile file(copy.empty() ? nullptr : copy.data(), UINT(copy.size()));
        CArchive ar(&file, CArchive::load);
        try {
            m_doc.Serialize(ar);
        } catch (CException& e) {
            return e.GetErrorText().IsEmpty() ? CString("error") : e.GetErrorText();
        }
        return CString();
    }
    Bytes Save()
    {
        return Store([this](CArchive& ar) { m_doc.Serialize(ar); });
    }
    CString Name(INT_PTR i) { return static_cast<CHyperOb*>(m_view.m_record.m_objects.GetAt(i))->m_name; }

    CTestRunDoc m_doc;
    CTestRunView m_view;
};

TEST_F(RunDocTest, BodyReadsBackAndWritesTheSameBytes)
{
    const Bytes body = TwoObjectBody();
    ASSERT_EQ(Load(body), CString());
    ASSERT_NE(m_doc.GetFrameOb(), nullptr);
    EXPECT_EQ(m_doc.GetFrameOb()->m_name, CString("Frame1"));
    EXPECT_EQ(m_view.m_frameOb, m_doc.GetFrameOb());
    ASSERT_EQ(m_view.m_record.m_objects.GetSize(), 2);
    EXPECT_EQ(Name(0), CString("Rect1"));
    EXPECT_EQ(Name(1), CString("Line1"));
    ASSERT_NE(m_view.m_record.m_page, nullptr);
    EXPECT_EQ(m_view.m_record.m_page->m_name, CString("Page1"));
    EXPECT_EQ(m_view.m_record.m_userWords[3], 7u);
    EXPECT_TRUE(m_doc.GetLoadReport().empty());
    EXPECT_FALSE(m_view.m_loading);
    // Objects made in code are not yet readied for a view, so the reference is the body as a
    // view writes it; read back, it writes the same bytes.
    const Bytes written = Save();
    ASSERT_EQ(Load(written), CString());
    EXPECT_EQ(Save(), written);
}

TEST_F(RunDocTest, TwoRunViewsEachReadTheirRecord)
{
    CTestRunView second;
    m_doc.AddView(&second);
    const Bytes body = Store([](CArchive& ar) {
        WriteFrame(ar);
        for (int i = 0; i < 2; ++i) {
            CViewRecord record;
            record.m_mode = 20 + i;
            record.m_page = std::make_unique<CHyperViewOb>();
            record.Write(ar);
        }
    });
    ASSERT_EQ(Load(body), CString());
    ASSERT_EQ(m_doc.GetFurtherRunViewCount(), 1);
    EXPECT_EQ(m_doc.GetFurtherRunView(0), &second);
    EXPECT_EQ(m_view.m_record.m_mode, 20u);
    EXPECT_EQ(second.m_record.m_mode, 21u);
    EXPECT_EQ(Save(), body);
    EXPECT_THROW(m_doc.GetFurtherRunView(1), CInvalidArgException);
    // A view that leaves is no longer reached through the document.
    m_doc.RemoveView(&second);
    EXPECT_EQ(m_doc.GetFurtherRunViewCount(), 0);
}

// The reader takes each listed object as the record's own; an object listed twice would go out
// the second time as a reference it cuts the list at, so the save refuses it instead.
TEST_F(RunDocTest, AnObjectListedTwiceIsRefusedOnSave)
{
    ASSERT_EQ(Load(TwoObjectBody()), CString());
    CObArray& objects = m_view.m_record.m_objects;
    objects.Add(objects.GetAt(0));
    try {
        Save();
        ADD_FAILURE() << "saved";
    } catch (CArchiveException& e) {
        EXPECT_EQ(e.m_cause, CArchiveException::badIndex);
    }
    objects.RemoveAt(objects.GetSize() - 1);
}

TEST_F(RunDocTest, ViewRecordVariants)
{
    struct Case
    {
        const char* what;
        int tag; // < 0: no marker
        DWORD mode;
        BOOL margins;
        BOOL userWords;
        DWORD wantMode;
        DWORD wantLeftMargin;
        DWORD wantUserWord;
    };
    const Case cases[] = {
        {"no marker", -1, 3, FALSE, FALSE, 3, 10, 0},
        {"version 0", 0, 3, FALSE, TRUE, 3, 10, 100},
        {"version 1", 1, 3, TRUE, TRUE, 3, 1, 100},
        {"mode 1 reads as 6", 1, 1, TRUE, TRUE, 6, 1, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes body = Store([&c](CArchive& ar) {
            WriteFrame(ar);
            WriteRecordHead(ar, c.tag, c.mode, c.margins, c.userWords);
            ar << WORD(0) << DWORD(0);
            CHyperViewOb page;
            ar.WriteObject(&page);
        });
        ASSERT_EQ(Load(body), CString());
        EXPECT_EQ(m_view.m_record.m_mode, c.wantMode);
        EXPECT_EQ(m_view.m_record.m_grid, DWORD(MAKELONG(8, 12)));
        EXPECT_EQ(m_view.m_record.m_margins[0], c.wantLeftMargin);
        EXPECT_EQ(m_view.m_record.m_userWords[0], c.wantUserWord);
        EXPECT_TRUE(m_doc.GetLoadReport().empty());
    }
}

TEST_F(RunDocTest, ShortMarginsOfVersionOneFailTheRead)
{
    const Bytes body = Store([](CArchive& ar) {
        WriteFrame(ar);
        WriteRecordHead(ar, 1, 6, FALSE, FALSE);
        ar << DWORD(1) << WORD(2);
    });
    EXPECT_NE(Load(body), CString());
}

TEST_F(RunDocTest, AnUnreadablePageIsReported)
{
    // The page's place holds an object that is no page.
    const Bytes body = Store([](CArchive& ar) {
        WriteFrame(ar);
        WriteRecordHead(ar, 1, 6, TRUE, TRUE);
        ar << WORD(1);
        CRectOb rect;
        rect.m_name = "Rect1";
        ar << DWORD(0);
        ar.WriteObject(&rect);
        ar << DWORD(0);
        CLineOb notAPage;
        ar.WriteObject(&notAPage);
    });
    ASSERT_EQ(Load(body), CString());
    ASSERT_EQ(m_view.m_record.m_objects.GetSize(), 1);
    ASSERT_NE(m_view.m_record.m_page, nullptr);
    EXPECT_NE(m_doc.GetLoadReport().find("the page"), std::string::npos) << m_doc.GetLoadReport();
}

TEST_F(RunDocTest, BadObjectMidListCutsTheListAndIsReported)
{
    // The second object is a frame object: no form object.
    const Bytes body = Store([](CArchive& ar) {
        WriteFrame(ar);
        WriteRecordHead(ar, 1, 6, TRUE, TRUE);
        ar << WORD(3);
        CRectOb rect;
        rect.m_name = "Rect1";
        CHyperFrameOb notAnObject;
        CLineOb line;
        ar << DWORD(0);
        ar.WriteObject(&rect);
        ar << DWORD(0);
        ar.WriteObject(&notAnObject);
        ar << DWORD(0);
        ar.WriteObject(&line);
        ar << DWORD(0);
        CHyperViewOb page;
        page.m_name = "MyPage";
        ar.WriteObject(&page);
    });
    ASSERT_EQ(Load(body), CString());
    ASSERT_EQ(m_view.m_record.m_objects.GetSize(), 1);
    EXPECT_EQ(Name(0), CString("Rect1"));
    // The page is not read: an empty one stands in.
    ASSERT_NE(m_view.m_record.m_page, nullptr);
    EXPECT_NE(m_view.m_record.m_page->m_name, CString("MyPage"));
    EXPECT_NE(m_doc.GetLoadReport().find("object 2 of 3"), std::string::npos) << m_doc.GetLoadReport();
}

TEST_F(RunDocTest, BrokenFramePartFailsTheOpen)
{
    struct Case
    {
        const char* what;
        Bytes body;
    };
    const Case cases[] = {
        {"no frame object", Store([](CArchive& ar) {
             ar << CString("Frame1");
             ar.WriteObject(nullptr);
         })},
        {"a page where the frame stands", Store([](CArchive& ar) {
             ar << CString("Frame1");
             CHyperViewOb page;
             ar.WriteObject(&page);
         })},
        {"frame cut short",
         [] {
             Bytes body = TwoObjectBody();
             body.resize(12);
             return body;
         }()},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_NE(Load(c.body), CString());
        EXPECT_EQ(m_view.m_record.m_objects.GetSize(), 0);
        // Opened as a file: the open fails and the user is told.
        const QString path = dir.filePath("form.bin");
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(reinterpret_cast<const char*>(c.body.data()), qint64(c.body.size()));
        file.close();
        m_doc.m_reported.Empty();
        EXPECT_FALSE(m_doc.OnOpenDocument(path.toLocal8Bit().constData()));
        EXPECT_FALSE(m_doc.m_reported.IsEmpty());
    }
}

TEST_F(RunDocTest, EveryCutOfABodyEndsCleanly)
{
    const Bytes body = TwoObjectBody();
    for (size_t size = 0; size < body.size(); ++size) {
        SCOPED_TRACE(size);
        const Bytes cut(body.begin(), body.begin() + ptrdiff_t(size));
        const CString error = Load(cut);
        // Either the read failed, or it ended with a cut list or a page standing in.
        if (error.IsEmpty()) {
            ASSERT_NE(m_view.m_record.m_page, nullptr);
            EXPECT_TRUE(!m_doc.GetLoadReport().empty() || !m_view.m_record.m_pageError.empty());
        }
        EXPECT_FALSE(m_view.m_loading);
    }
    ASSERT_EQ(Load(body), CString());
    EXPECT_EQ(m_view.m_record.m_objects.GetSize(), 2);
}

TEST_F(RunDocTest, SaveCommandFollowsTheRunViewsModifiedMark)
{
    for (BOOL modified : {FALSE, TRUE}) {
        m_view.m_modified = modified;
        CCmdUI ui;
        ui.m_nID = ID_FILE_SAVE;
        ui.DoUpdate(&m_doc, TRUE);
        EXPECT_EQ(ui.m_bEnableChanged, TRUE);
    }
    // Record mode 2 records without asking; nothing modified closes at once.
    m_view.m_modified = FALSE;
    EXPECT_TRUE(m_doc.SaveModified());
    m_view.m_modified = TRUE;
    m_view.m_record.m_page = std::make_unique<CHyperViewOb>();
    m_view.m_record.m_page->m_autoRecord = 2;
    EXPECT_TRUE(m_doc.SaveModified());
}

TEST(RunDocFiles, OnlyItsOwnTemporaryFileGoes)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString own = dir.filePath("~zav1234.tmp");
    const QString users = dir.filePath("~ZAVform.frm");
    for (const QString& path : {own, users}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    {
        CTestRunDoc doc;
        doc.SetPathName(own.toLocal8Bit().constData(), FALSE);
        doc.MarkTemporary(own.toLocal8Bit().constData());
    }
    {
        CTestRunDoc doc;
        doc.SetPathName(users.toLocal8Bit().constData(), FALSE);
    }
    EXPECT_FALSE(QFile::exists(own));
    EXPECT_TRUE(QFile::exists(users));
}

} // namespace
