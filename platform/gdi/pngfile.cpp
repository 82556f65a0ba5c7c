#include "gdi/pngfile.h"

#include "archive/mirrorfile.h"
#include "base/sysmessage.h"
#include "base/winerror.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageWriter>

namespace qxgdi {

std::string WritePngFile(const QImage& image, const char* path, DWORD* error)
{
    if (error)
        *error = ERROR_SUCCESS;
    if (image.isNull())
        return "there is no picture";
    // In memory first: libpng's own error path, met when the file refuses a write, leaks inside
    // the toolkit, and a buffered file's refusal would not reach the writer at all.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "PNG");
    if (!writer.write(image))
        return writer.errorString().toStdString();
    buffer.close();
    try {
        WriteWholeFile(path, bytes.constData(), size_t(bytes.size()));
    } catch (CFileException& e) {
        // The system's reason alone: the caller names the file (the exception may name the mirror).
        if (error && e.m_lOsError > 0)
            *error = DWORD(e.m_lOsError);
        const char* reason = e.m_lOsError > 0 ? SystemMessageText(DWORD(e.m_lOsError)) : nullptr;
        return reason != nullptr ? std::string(reason) : std::string(e.GetErrorText().GetString());
    }
    return {};
}

} // namespace qxgdi
