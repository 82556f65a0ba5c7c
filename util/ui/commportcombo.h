// The port combo box: a drop-down list of the computer's serial ports, exchanged with a port
// name.
#ifndef QX_UTIL_UI_COMMPORTCOMBO_H
#define QX_UTIL_UI_COMMPORTCOMBO_H

#include "ui/controls.h"
#include "ui/dialog.h"

#include "archive/collections.h"

class CCommPortCombo : public CComboBox
{
public:
    // Empties the list and fills it with the ports; the number of ports.
    int FillPortList();
    // The port names, index for index with the list's items.
    CStringArray m_ports;

protected:
    void PreSubclassWindow() override;
    afx_msg int OnCreate(LPCREATESTRUCT create);
    DECLARE_MESSAGE_MAP()
};

// Saving: the name of the selected port, the empty name when none is selected. Loading: selects
// the first port whose name equals the name exactly, else the first port.
void DDX_CommPortCombo(CDataExchange* dx, CCommPortCombo& combo, CString& portName);

#endif
