/* The page's window, as a component that a page hands to an object it creates: where the page
 * came from (its location's host) and the three ways to speak to the user or move the page on
 * (alert, confirm, navigate). The browser that hosts pages implements it; components that only
 * use it query whatever dispatch object they are given for IHTMLWindow2 and fall back to their
 * own message boxes when it is not offered.
 *
 * Only what the system asks of a page window is declared; the browser's document object model
 * is far larger and none of the rest is used. */
#ifndef QX_COM_HTMLWINDOW_H
#define QX_COM_HTMLWINDOW_H

#include "com/dispatch.h"

#ifdef __cplusplus

/* The identifier pages' windows have always answered to: components query it by this value. */
DEFINE_GUID(IID_IHTMLWindow2, 0x332C4427, 0x26CB, 0x11D0, 0xB4, 0x83, 0x00, 0xC0, 0x4F, 0xD9, 0x01, 0x19);
DEFINE_GUID(IID_IHTMLLocation, 0x22C0BD32, 0xDED8, 0x4B98, 0xB5, 0x32, 0xD8, 0x55, 0x65, 0x11, 0xF4, 0x22);

/* The location of a page. */
struct IHTMLLocation : public IDispatch
{
    QX_INTERFACE(IHTMLLocation, IDispatch, IID_IHTMLLocation)

    /* The host name and, when the address names one, ":" and the port ("unit:8080"); empty for
     * a page opened from a file. */
    virtual HRESULT get_host(BSTR* host) = 0;
};

/* The window of a page. */
struct IHTMLWindow2 : public IDispatch
{
    QX_INTERFACE(IHTMLWindow2, IDispatch, IID_IHTMLWindow2)

    /* The page's location, with a reference for the caller. */
    virtual HRESULT get_location(IHTMLLocation** location) = 0;
    /* Shows the message with an OK button and returns when the user closed it. */
    virtual HRESULT alert(BSTR message) = 0;
    /* Shows the message with OK and Cancel; *result is VARIANT_TRUE for OK, VARIANT_FALSE for
     * Cancel. */
    virtual HRESULT confirm(BSTR message, VARIANT_BOOL* result) = 0;
    /* Moves the page to the address (absolute, or relative to the page). */
    virtual HRESULT navigate(BSTR url) = 0;
};

#endif

#endif
