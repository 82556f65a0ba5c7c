// Resizable dialogs whose controls follow the dialog's size by fixed rules, and a dialog of
// that kind that remembers its size per dialog template.
#ifndef QX_UTIL_UI_FLEXDIALOG_H
#define QX_UTIL_UI_FLEXDIALOG_H

#include "ui/dialog.h"

#include <memory>
#include <vector>

// The apply button of a flexible dialog.
constexpr UINT IDC_FLEX_APPLY = 12321;

// How one edge pair of a control follows the dialog along one axis: when the dialog grows by
// delta, the near edge moves by near × delta and the far edge by far × delta (truncated).
class CNSFlexConstraint
{
public:
    CNSFlexConstraint(float nearFactor, float farFactor) : m_near(nearFactor), m_far(farFactor) {}
    virtual ~CNSFlexConstraint() = default;
    virtual std::unique_ptr<CNSFlexConstraint> Clone() const = 0;
    // Called when the control's first rectangle is taken; nothing here.
    virtual void Initialize(CWnd* dialog, int extent);
    float Near() const { return m_near; }
    float Far() const { return m_far; }

private:
    float m_near;
    float m_far;
};

class CNSFlexHorizontalConstraint : public CNSFlexConstraint
{
public:
    using CNSFlexConstraint::CNSFlexConstraint;
    std::unique_ptr<CNSFlexConstraint> Clone() const override
    {
        return std::make_unique<CNSFlexHorizontalConstraint>(*this);
    }
};

class CNSFlexVerticalConstraint : public CNSFlexConstraint
{
public:
    using CNSFlexConstraint::CNSFlexConstraint;
    std::unique_ptr<CNSFlexConstraint> Clone() const override
    {
        return std::make_unique<CNSFlexVerticalConstraint>(*this);
    }
};

extern const CNSFlexHorizontalConstraint FlexHorzFixed; // stays where it is
extern const CNSFlexHorizontalConstraint FlexHorzShift; // moves with the right edge
extern const CNSFlexHorizontalConstraint FlexHorzGrow;  // widens with the dialog
extern const CNSFlexVerticalConstraint FlexVertFixed;
extern const CNSFlexVerticalConstraint FlexVertShift;
extern const CNSFlexVerticalConstraint FlexVertGrow;

class CNSFlexConstraintList
{
public:
    struct SEntry
    {
        UINT id = 0;
        RECT initial{};
        std::unique_ptr<CNSFlexConstraint> horizontal;
        std::unique_ptr<CNSFlexConstraint> vertical;
    };

    CWnd* m_dialog = nullptr;
    SIZE m_initialSize{};
    std::vector<SEntry> m_entries;
    BOOL m_captured = FALSE;

    void Add(UINT id, const CNSFlexConstraint& horizontal, const CNSFlexConstraint& vertical);
    // Places the controls for a client size; before the first capture, takes the controls'
    // rectangles (a missing control puts the capture off to the next size).
    void Layout(int cx, int cy);

private:
    bool Capture();
};

class CNSFlexDialog : public CDialog
{
    DECLARE_DYNAMIC(CNSFlexDialog)

public:
    CNSFlexDialog(UINT templateId, CWnd* parent = nullptr, LPARAM userValue = 0);

    void AddConstraint(UINT id, const CNSFlexConstraint& horizontal, const CNSFlexConstraint& vertical);
    void SetModified(BOOL modified);
    BOOL IsModified() const { return m_modified; }
    LPARAM GetUserValue() const { return m_userValue; }
    virtual void SetUserValue(LPARAM value) { m_userValue = value; }
    // Takes the dialog's data into use; FALSE keeps it open (and modified).
    virtual BOOL Apply(LPARAM userValue);

    BOOL OnInitDialog() override;
    void OnOK() override;

protected:
    afx_msg void OnSize(UINT type, int cx, int cy);
    afx_msg void OnGetMinMaxInfo(MINMAXINFO* info);
    afx_msg void OnApply();
    DECLARE_MESSAGE_MAP()

    CNSFlexConstraintList m_constraints;
    SIZE m_minimumSize{};
    BOOL m_modified = FALSE;
    LPARAM m_userValue;
};

// A flexible dialog that keeps its size per template: within the process, and in the
// application profile as "Width" and "Height" of the section "DLGRES<template id>".
class CHyperFlexDlg : public CNSFlexDialog
{
    DECLARE_DYNAMIC(CHyperFlexDlg)

public:
    CHyperFlexDlg(UINT templateId, CWnd* parent = nullptr);
    BOOL OnInitDialog() override;

    int m_width = -1; // the client size remembered; -1 when none
    int m_height = -1;
    BOOL m_initialized = FALSE;

protected:
    afx_msg void OnSize(UINT type, int cx, int cy);
    afx_msg void OnGetMinMaxInfo(MINMAXINFO* info);
    DECLARE_MESSAGE_MAP()
};

#endif
