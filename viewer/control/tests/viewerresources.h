// The viewer's strings and pictures for one test.
#ifndef QX_CONTROL_TESTS_VIEWERRESOURCES_H
#define QX_CONTROL_TESTS_VIEWERRESOURCES_H

#include "model/object/hotspots.h"
#include "objects/viewerbundle.h"

#include "resstring.h"

// Installs the viewer's bundle of a language and takes it away again. Left installed for the
// module, its strings answered in place of those a later test sets for itself (its boxes then
// said the bundle's texts, not the test's).
class CViewerResourcesScope
{
public:
    explicit CViewerResourcesScope(LPCSTR abbreviation = "ENU") { InstallViewerResources(abbreviation); }
    ~CViewerResourcesScope()
    {
        SetResourceStringTable(nullptr);
        SetModuleBitmapLoader(nullptr);
    }
    CViewerResourcesScope(const CViewerResourcesScope&) = delete;
    CViewerResourcesScope& operator=(const CViewerResourcesScope&) = delete;
};

#endif
