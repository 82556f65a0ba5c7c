// Whole viewer forms for the form tool: the file header and tables read as the viewer's document
// reads them (gzip or plain, link files too), the body handed to the form stage.
#ifndef QX_QXFORM_VIEWERFORM_H
#define QX_QXFORM_VIEWERFORM_H

#include "control/basedoc.h"
#include "model/standin/stage.h"

#include <functional>
#include <string>

namespace qxform {

// Reads a form body from an archive; false with the reason.
using BodyReader = std::function<bool(CArchive& ar, std::string& error)>;

// The tool's document: loading gives the body to the stage, else to the reader (neither: the
// body is not read); storing writes it through the writer, then the viewer document's trailing
// value.
class CToolFormDoc : public CBaseGlimmarDoc
{
public:
    void SerializeBody(CArchive& ar) override;

    CFormStage* m_stage = nullptr;
    BodyReader m_bodyReader;
    std::string m_bodyError;
    std::function<void(CArchive&)> m_bodyWriter;
};

// Reads the file as a viewer document opens it. FALSE with the viewer's message when the form
// is refused or cannot be read.
bool OpenViewerForm(const std::string& path, CToolFormDoc& doc, std::string& error);

// TRUE for a whole viewer form rather than a bare body: gzip, a link file, or two version
// words of at most 1000 (a body begins with a string, whose first four bytes never read so).
bool IsViewerForm(const std::string& path);

// A whole viewer form into the document's stage or reader. A link file has no body to run.
bool LoadViewerForm(CToolFormDoc& doc, const std::string& path, std::string& error);
// A whole viewer form or a bare body into the stage. A link file has no body to run.
bool LoadFormFile(CFormStage& stage, const std::string& path, std::string& error);
// The same through a reader, which gets the body in an archive of its own (at most the stage's
// largest form).
bool LoadFormFile(const BodyReader& reader, const std::string& path, std::string& error);

} // namespace qxform

#endif
