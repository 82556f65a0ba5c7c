// The port combo box.
#include "commportcombo.h"

#include "serialports.h"

BEGIN_MESSAGE_MAP(CCommPortCombo, CComboBox)
ON_WM_CREATE()
END_MESSAGE_MAP()

int CCommPortCombo::FillPortList()
{
    ResetContent();
    // The names start from empty too: appending to them on every refill left the first names
    // in front, and the items no longer matched them by index.
    m_ports.RemoveAll();
    CSerialPortList ports;
    EnumSerialPorts(ports);
    for (const SSerialPortEntry& entry : ports) {
        m_ports.Add(entry.portName);
        AddString(FormatPortItem(entry));
    }
    return int(ports.size());
}

int CCommPortCombo::OnCreate(LPCREATESTRUCT create)
{
    // A drop-down list, whatever style it was made with.
    if (create)
        create->style |= CBS_DROPDOWNLIST;
    ModifyStyle(0, CBS_DROPDOWNLIST);
    if (CComboBox::OnCreate(create) == -1)
        return -1;
    FillPortList();
    return 0;
}

void CCommPortCombo::PreSubclassWindow()
{
    ModifyStyle(0, CBS_DROPDOWNLIST);
    FillPortList();
    CComboBox::PreSubclassWindow();
}

void DDX_CommPortCombo(CDataExchange* dx, CCommPortCombo& combo, CString& portName)
{
    if (dx->m_bSaveAndValidate) {
        int index = combo.GetCurSel();
        portName = index < 0 || index >= combo.m_ports.GetSize() ? CString() : combo.m_ports[index];
        return;
    }
    int select = 0;
    for (INT_PTR i = 0; i < combo.m_ports.GetSize(); ++i) {
        if (combo.m_ports[i] == portName) {
            select = int(i);
            break;
        }
    }
    if (combo.GetCount() > 0)
        combo.SetCurSel(select);
}
