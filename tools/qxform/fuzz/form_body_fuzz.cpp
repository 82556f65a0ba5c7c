// The form stage's reader over arbitrary bytes, as a form body that qxrender --page and qxform
// are given: it refuses what it cannot read with a reason (and keeps nothing), and a form that
// loads is started, hit at a few points and painted small, so that every object it makes runs
// its update pass and draws.
#include "model/object/hyperob.h"
#include "model/standin/stage.h"

#ifdef QX_HAVE_VIEWER_OBJECTS
#include "objects/viewerbundle.h"
#endif

#include "archive/exceptions.h"

#include <QGuiApplication>

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static QGuiApplication app(*argc, *argv);
#ifdef QX_HAVE_VIEWER_OBJECTS
    InstallViewerResources("ENU");
#endif
    return 0;
}

// Fontconfig keeps what it learns of each face asked for until the process ends; a form names
// any face it likes.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CFormStage stage;
    std::string error;
    if (!stage.Load(data, size, error)) {
        if (error.empty() || stage.IsLoaded() || stage.GetObjects().GetSize() != 0)
            std::abort();
        return 0;
    }
    for (int zoom : {100, 50}) {
        stage.m_view.m_zoom = zoom;
        try {
            stage.Start();
            CObArray& objects = stage.GetObjects();
            for (INT_PTR i = 0; i < objects.GetSize(); ++i) {
                auto* object = static_cast<CHyperOb*>(objects.GetAt(i));
                const CRect rect = object->GetTransform() ? CRect(object->GetTransform()->m_rect) : CRect();
                object->HitTestPoint(rect.CenterPoint().x, rect.CenterPoint().y);
            }
            stage.m_view.PumpData(FALSE);
            stage.m_view.ClearData();
            stage.Render(CSize(64, 48), zoom == 50);
            stage.Stop();
        } catch (CException&) {
            // A form's scripts may end it; the stage's own reading is what is checked here.
        }
    }
    return 0;
}
