// The viewer control's only property page: the control has no property a page edits, so the
// page shows a note and its exchange only finishes the framework's.
#ifndef QX_CONTROL_GLIMMARPROPPAGE_H
#define QX_CONTROL_GLIMMARPROPPAGE_H

#include "ui/olepropage.h"

class GlimmarOcxPropPage : public COlePropertyPage
{
    DECLARE_DYNAMIC(GlimmarOcxPropPage)

public:
    GlimmarOcxPropPage();

protected:
    void DoDataExchange(CDataExchange* dx) override;
};

#endif
