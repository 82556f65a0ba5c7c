// The window classes of window-backed form objects: each window offers its messages to its form
// object first (CHyperCtrl::WindowProc), which routes the mouse to the view.
//  - CHyperEdit, the edit window of the edit objects: a character filter and a text limit, and
//    Tab handed to the view, which moves the focus to the next object.
//  - CHyperButton, the owner-drawn button of the push-button, bitmap-button, radio and check
//    objects: the object paints the face.
//  - CHyperListBox and CHyperComboBox, the windows of the list and combo objects (listwindows.cpp);
//    the combo box hands its drop-down list's colour question to the view.
#ifndef QX_MODEL_CTRL_CTRLWINDOWS_H
#define QX_MODEL_CTRL_CTRLWINDOWS_H

#include "ui/controls.h"

class CHyperCtrl;

// Offers a message of a control window to its object first (the object's WindowProc): TRUE, with
// the object's answer in result, when the object handled it (answered other than 0).
BOOL OfferToOwner(CHyperCtrl* owner, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);

class CHyperEdit : public CEdit
{
    DECLARE_DYNAMIC(CHyperEdit)
public:
    // The filter word: bits 0-3 the character kind, bits 4-11 the text limit (0: none).
    enum : WORD {
        FILTER_PLAIN = 7,     // every character from 32 on
        FILTER_INTEGER = 193, // "-0123456789", 12 characters
        FILTER_DECIMAL = 275, // "-.0123456789", 17 characters
    };

    CHyperEdit(CHyperCtrl* owner, WORD filter);

    int GetKind() const { return m_kind; }
    int GetLimit() const { return m_limit; }
    // Whether a character of kind (1 to 8) may be typed; 0 and 9 to 15 accept none.
    static BOOL AcceptsChar(int kind, UINT character);

protected:
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    afx_msg int OnCreate(LPCREATESTRUCT create);
    afx_msg void OnChar(UINT character, UINT repeat, UINT flags);
    DECLARE_MESSAGE_MAP()

private:
    CHyperCtrl* m_owner;
    int m_kind;
    int m_limit;
};

class CHyperButton : public CButton
{
    DECLARE_DYNAMIC(CHyperButton)
public:
    // With notEditMode set (the button objects always set it) the object gets no message while
    // its view is in edit mode.
    CHyperButton(CHyperCtrl* owner, BOOL notEditMode);

    // The object paints itself with the record's item state and the button's control id, on
    // the button's surface placed as the view's own device context would be.
    void DrawItem(LPDRAWITEMSTRUCT item) override;

protected:
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    afx_msg BOOL OnEraseBkgnd(CDC*) { return TRUE; }
    afx_msg HBRUSH CtlColor(CDC* dc, UINT ctlColor);
    DECLARE_MESSAGE_MAP()

private:
    CHyperCtrl* m_owner;
    BOOL m_notEditMode;
};

class CHyperListBox : public CListBox
{
    DECLARE_DYNAMIC(CHyperListBox)
public:
    explicit CHyperListBox(CHyperCtrl* owner) : m_owner(owner) {}

protected:
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

private:
    CHyperCtrl* m_owner;
};

class CHyperComboBox : public CComboBox
{
    DECLARE_DYNAMIC(CHyperComboBox)
public:
    explicit CHyperComboBox(CHyperCtrl* owner) : m_owner(owner) {}

protected:
    // WM_CTLCOLORLISTBOX goes to the view's window with the combo as the control: the view's
    // brush, when it gives one, colours the drop-down list as the form's controls.
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

private:
    CHyperCtrl* m_owner;
};

// The up-down of the spinner objects (rangewindows.cpp).
class CHyperSpinner : public CSpinButtonCtrl
{
    DECLARE_DYNAMIC(CHyperSpinner)
public:
    explicit CHyperSpinner(CHyperCtrl* owner) : m_owner(owner) {}

protected:
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

private:
    CHyperCtrl* m_owner;
};

// The trackbar of the slider objects (rangewindows.cpp).
class CHyperSlider : public CSliderCtrl
{
    DECLARE_DYNAMIC(CHyperSlider)
public:
    explicit CHyperSlider(CHyperCtrl* owner) : m_owner(owner) {}

protected:
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

private:
    CHyperCtrl* m_owner;
};

#endif
