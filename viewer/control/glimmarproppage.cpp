// The viewer control's property page.
#include "glimmarproppage.h"

#include "glimmarapp.h"

IMPLEMENT_DYNAMIC(GlimmarOcxPropPage, COlePropertyPage)

GlimmarOcxPropPage::GlimmarOcxPropPage()
    : COlePropertyPage(IDD_GLIMMAR_PROPPAGE, IDS_GLIMMAR_PROPPAGE_CAPTION)
{
}

// No DDP_ or DDX_ call comes before it, so no value moves between page and control; only the
// finishing step runs.
void GlimmarOcxPropPage::DoDataExchange(CDataExchange* dx)
{
    DDP_PostProcessing(dx);
}
