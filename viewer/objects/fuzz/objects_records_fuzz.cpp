// Form objects over arbitrary bytes, read as a form file gives them: an object of whatever
// class the archive names (only form objects are taken), then its record. A reader may throw
// the archive's exceptions, nothing else; what loads stores and loads again to the same bytes.
// A loaded object is then placed in a stand-in view, turned, hit, bound, pumped, repainted and
// painted on a small surface at full size, zoomed out and printed, as a view would use it.
#include "model/object/hyperob.h"
#include "model/standin/standin.h"
#include "model/viewob.h"

#include "archive/archive.h"
#include "archive/file.h"
#include "gdi/dc.h"
#include "gdi/surface.h"
#include "gdi/wingdi.h"

#include <QGuiApplication>
#include <QImage>
#include <QRegion>

#include <cstdlib>
#include <memory>
#include <vector>

namespace {

// A stand-in view with a server, runtime and a page with one visible layer; Qt for text.
struct CStage
{
    CStage() : server(log), view(log, &server), runtime(log)
    {
        page.CreateLayerList().AddLayer()->m_visible = 1;
        view.m_page = &page;
        view.GetFrameOb()->SetVariableBase(100);
        server.Add(105, 16)->SetString("12.5");
        server.Add(7, 2)->SetDouble(3.25);
    }
    CCallLog log;
    CStandInServer server;
    CStandInView view;
    CStandInRuntime runtime;
    CHyperViewOb page;
};

CStage& Stage()
{
    static int argc = 1;
    static char name[] = "fuzz";
    static char* argv[] = {name, nullptr};
    // Ended at exit, before which the font machinery lets go of what it holds.
    static const bool offscreen = qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication app(argc, argv);
    (void)offscreen;
    static CStage stage;
    return stage;
}

std::vector<BYTE> Store(CObject& object)
{
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        ar.WriteObject(&object);
        ar.Close();
    }
    return file.CopyData();
}

std::unique_ptr<CHyperOb> Load(std::vector<BYTE> bytes)
{
    CMemFile file(bytes.empty() ? nullptr : bytes.data(), UINT(bytes.size()));
    CArchive ar(&file, CArchive::load);
    return std::unique_ptr<CHyperOb>(static_cast<CHyperOb*>(ar.ReadObject(RUNTIME_CLASS(CHyperOb))));
}

void Paint(CHyperOb& object, int zoom, BOOL printing)
{
    QImage image(64, 64, QImage::Format_RGB32);
    image.fill(0xFFFFFFFF);
    HDC handle = CreateSurfaceDC(&image, POINT{0, 0}, QRegion());
    if (handle == nullptr)
        return;
    CDC* dc = CDC::FromHandle(handle);
    dc->m_bPrinting = printing;
    ::SetMapMode(handle, MM_ANISOTROPIC);
    ::SetWindowExtEx(handle, 100, 100, nullptr);
    ::SetViewportExtEx(handle, zoom, zoom, nullptr);
    Stage().view.m_zoom = zoom;
    object.Paint(dc);
    DeleteDC(handle);
}

// What a view does with a loaded object.
void Exercise(CHyperOb& object)
{
    CStage& stage = Stage();
    stage.log.Clear();
    object.InitObject(&stage.view, nullptr, TRUE);
    object.UpdateRotatedBounds();
    const CRect rect = object.GetTransform()->m_rect;
    object.HitTestPoint(rect.left, rect.top);
    object.HitTestPoint(rect.left + rect.Width() / 2, rect.top + rect.Height() / 2);
    object.HitTestPoint(rect.left + 11, rect.top + 11);
    object.BindScripts();
    object.PumpData(0);
    object.PumpData(0);
    object.Invalidate(1, nullptr);
    for (int zoom : {100, 50})
        Paint(object, zoom, FALSE);
    Paint(object, 100, TRUE);
    object.RegisterName(TRUE);
    object.SetOwner(nullptr);
    stage.view.m_zoom = 100;
}

} // namespace

// Fontconfig keeps what it learns of each face asked for until the process ends; a form names
// any face it likes.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Stage();
    // Qt trims its font cache from a timer: an event loop's turn now and then keeps the faces
    // that forms name from piling up.
    static unsigned runs = 0;
    if (++runs % 256 == 0)
        QCoreApplication::processEvents();
    std::unique_ptr<CHyperOb> object;
    try {
        object = Load(std::vector<BYTE>(data, data + size));
    } catch (CArchiveException&) {
        return 0;
    }
    if (!object)
        return 0;
    // Whatever loaded is written in the current version, which reads back to the same bytes.
    const std::vector<BYTE> stored = Store(*object);
    std::unique_ptr<CHyperOb> again = Load(stored);
    if (!again || Store(*again) != stored)
        std::abort();
    Exercise(*object);
    return 0;
}
