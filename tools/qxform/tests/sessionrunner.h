// qxform session as the tests run it: the form and session written to the test's folder, the
// program run there, its status, what it wrote to standard error and the lines it printed.
#pragma once

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

// The page colours the test forms are written with (COLORREF).
constexpr uint32_t kPageColour = 0x00336699;
constexpr uint32_t kWhitePageColour = 0x00FFFFFF;

class SessionFixture : public ::testing::Test
{
protected:
    QString Path(const char* name) const { return m_dir.filePath(name); }
    void Write(const char* name, const void* bytes, size_t size) const
    {
        QFile file(Path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << name;
        file.write(static_cast<const char*>(bytes), qint64(size));
    }
    template <class Bytes> void Write(const char* name, const Bytes& bytes) const
    {
        Write(name, bytes.data(), bytes.size());
    }
    // Runs the session's lines on the form file (qxform session, or the command given): qxform's
    // exit code, or -1 when it did not end normally. A session renders into the test's folder.
    int Run(const std::string& session, const QStringList& options = {}, const char* form = "form",
            const char* command = "session")
    {
        Write("session", session);
        QProcess p;
        p.setWorkingDirectory(m_dir.path());
        p.start(QXFORM_PROGRAM, QStringList{command} + options + QStringList{Path(form), Path("session")});
        p.waitForFinished(120000);
        m_err = QString::fromUtf8(p.readAllStandardError()).toStdString();
        m_out.clear();
        for (const QString& line :
             QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts))
            m_out.push_back(line.toStdString());
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }

    QTemporaryDir m_dir;
    std::vector<std::string> m_out;
    std::string m_err;
};

// Sessions with the engine: the user's data folder is the test's, whose DECLARE.BAS declares
// Counter only; the folder the test found is put back after it.
class EngineSessionFixture : public SessionFixture
{
protected:
    EngineSessionFixture()
    {
        const char* data = std::getenv("XDG_DATA_HOME");
        m_savedData = data != nullptr ? data : "";
        m_hadData = data != nullptr;
        setenv("XDG_DATA_HOME", m_dir.path().toLocal8Bit().constData(), 1);
        QDir(m_dir.path()).mkpath("Sorvik");
        Write("Sorvik/DECLARE.BAS", std::string("Dim Counter\r\n"));
    }
    ~EngineSessionFixture() override
    {
        if (m_hadData)
            setenv("XDG_DATA_HOME", m_savedData.c_str(), 1);
        else
            unsetenv("XDG_DATA_HOME");
    }

    std::string m_savedData;
    bool m_hadData = false;
};
