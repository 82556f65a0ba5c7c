// The server's own commands: print the form, and replay the view's recorded variables.
#include "server/hyperserver.h"

#include "model/baseob.h"
#include "model/services/runview.h"
#include "model/viewob.h"

#include "base/modalobserver.h"
#include "ui/winthread.h"
#include "ui/winuser.h"

#include <algorithm>
#include <vector>

namespace {

// The view of the form object that asked.
IHyperRunView* ViewOf(CHyperBaseOb* object)
{
    return object ? object->GetOwner() : nullptr;
}

// The recorded variables can number at most what relative ids reach (1 to 255).
constexpr LONG kMaxRecorded = 0xFF;

} // namespace

int PrintCommand(CHyperServer*, CHyperBaseOb* object)
{
    IHyperRunView* view = ViewOf(object);
    HWND window = view ? view->GetSafeHwnd() : nullptr;
    HWND parent = window ? GetParent(window) : nullptr;
    if (parent == nullptr)
        return 0;
    // The frame prints once the command has returned, outside the script's entry that may have
    // asked for it (an object's RunClick): then the print carries that entry's charge and counts
    // as one of its boxes as it begins. The operator's own click posts the command as it is.
    CModalLoopToken asker = TakeModalLoopToken();
    if (!asker)
        return PostMessage(parent, WM_COMMAND, kIdFilePrint, 0) ? 1 : 0;
    return AfxPostUiThreadTask([parent, asker] {
               const CModalLoopTokenScope asked(asker);
               if (IsWindow(parent))
                   SendMessage(parent, WM_COMMAND, kIdFilePrint, 0);
           })
               ? 1
               : 0;
}

int ReplayCommand(CHyperServer* server, CHyperBaseOb* object)
{
    IHyperRunView* view = ViewOf(object);
    if (server == nullptr || view == nullptr)
        return 0;
    IVarGet* countVariable = server->VariableFor(view, 0, VARTYPE_LONG);
    const LONG count = countVariable ? countVariable->GetLong() : 0;
    if (count <= 0)
        return 0;
    CHyperViewOb* page = view->GetPageObject();
    const UINT base = page ? page->GetVariableBase() : 0;
    std::vector<CVarDoubleArray*> recorded;
    size_t samples = SIZE_MAX;
    for (LONG i = 1; i <= std::min(count, kMaxRecorded); ++i) {
        IVarGet* idVariable = server->VariableFor(view, int(i), VARTYPE_LONG);
        if (idVariable == nullptr)
            continue;
        const LONG id = idVariable->GetLong();
        if (id < 1 || id > 0xFFFF)
            continue;
        auto* array = dynamic_cast<CVarDoubleArray*>(server->FindVariable(UINT(id), base));
        // Listed twice, a variable would step twice as fast as the others.
        if (array == nullptr || std::find(recorded.begin(), recorded.end(), array) != recorded.end())
            continue;
        recorded.push_back(array);
        samples = std::min(samples, array->GetSamples().size());
    }
    if (recorded.empty())
        samples = 0;

    // Scripts run by the update pass may remove a variable or abort the form: the recorded
    // variables stay alive, and their values, the redrawing and the cursor come back, either way.
    struct SReplay
    {
        IHyperRunView* view;
        std::vector<CVarDoubleArray*> arrays;
        HWND window;
        HCURSOR cursor;
        ~SReplay()
        {
            for (CVarDoubleArray* array : arrays) {
                array->EndReplay();
                array->InternalRelease();
            }
            view->InvalidateRect(nullptr, TRUE);
            if (window != nullptr)
                SendMessage(window, WM_SETREDRAW, TRUE, 0);
            SetCursor(cursor);
        }
    };
    HWND window = view->GetSafeHwnd();
    if (window != nullptr)
        SendMessage(window, WM_SETREDRAW, FALSE, 0);
    for (CVarDoubleArray* array : recorded)
        array->InternalAddRef();
    SReplay replay{view, recorded, window, SetCursor(LoadCursor(nullptr, IDC_WAIT))};

    std::vector<size_t> positions;
    for (CVarDoubleArray* array : recorded) {
        size_t position = array->BeginReplay();
        // The oldest samples of a longer record go by, so that all end together.
        for (size_t skip = array->GetSamples().size() - samples; skip > 0; --skip)
            array->NextSample(position, TRUE);
        positions.push_back(position);
    }
    for (size_t step = 0; step < samples; ++step) {
        for (size_t k = 0; k < recorded.size(); ++k)
            recorded[k]->NextSample(positions[k], TRUE);
        view->PumpData(TRUE);
    }
    return 1;
}
