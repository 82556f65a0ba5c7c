// qxrender as the tests run it: files written from bytes, the program's status and what it
// wrote to standard error, and a page rendered to a picture.
#pragma once

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>

// The page colour the forms are written with (a COLORREF, 0x00BBGGRR), and the colours the
// tests look for in a rendered picture (0xRRGGBB) and write into records (COLORREF).
constexpr uint32_t kPageColour = 0x00336699;
constexpr QRgb kPage = 0x996633;
constexpr QRgb kWhite = 0xFFFFFF;
constexpr QRgb kBlack = 0x000000;
constexpr QRgb kRed = 0xFF0000;
constexpr QRgb kGreen = 0x00FF00;
constexpr QRgb kBlue = 0x0000FF;
constexpr QRgb kYellow = 0xFFFF00;
constexpr uint32_t kWhiteRef = 0x00FFFFFF;
constexpr uint32_t kRedRef = 0x000000FF;
constexpr uint32_t kGreenRef = 0x0000FF00;
constexpr uint32_t kBlueRef = 0x00FF0000;
constexpr uint32_t kYellowRef = 0x0000FFFF;

inline void WriteFile(const QString& path, const void* bytes, size_t size)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(static_cast<const char*>(bytes), qint64(size));
}

template <class Bytes> void WriteFile(const QString& path, const Bytes& bytes)
{
    WriteFile(path, bytes.data(), bytes.size());
}

// The program's exit code, or -1 when it did not end normally.
inline int RunQxrender(const QStringList& args, QString* err = nullptr)
{
    QProcess p;
    p.start(QXRENDER_PROGRAM, args);
    p.waitForFinished(120000);
    if (err != nullptr)
        *err = QString::fromUtf8(p.readAllStandardError());
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// qxrender --page with the options: the picture, or a null one (and a failure) when it fails.
inline QImage RenderPage(const QString& form, const QString& out, const QStringList& options = {})
{
    QFile::remove(out);
    QString err;
    EXPECT_EQ(RunQxrender(QStringList{"--page"} + options + QStringList{form, out}, &err), 0)
        << err.toStdString();
    return QImage(out);
}
