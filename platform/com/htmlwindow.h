/* The page that hosts a component, as the component sees it: the page's window, where the page
 * came from (its location's host and address), the ways to speak to the user or move the page
 * on (alert, confirm, navigate, open), the browser's navigator, and the page's document (its
 * cookie and the elements a component looks up by name, with their attributes). The program
 * that hosts pages implements these; components that only use them query whatever object they
 * are given (a window handed to them, the container of their client site) and fall back to
 * their own ways when one is not offered.
 *
 * Everything a page answers is outside input. Only what the system asks of a page is declared;
 * a browser's document object model is far larger and none of the rest is used. */
#ifndef QX_COM_HTMLWINDOW_H
#define QX_COM_HTMLWINDOW_H

#include "com/dispatch.h"

#ifdef __cplusplus

/* The identifier pages' windows have always answered to: components query it by this value. */
DEFINE_GUID(IID_IHTMLWindow2, 0x332C4427, 0x26CB, 0x11D0, 0xB4, 0x83, 0x00, 0xC0, 0x4F, 0xD9, 0x01, 0x19);
DEFINE_GUID(IID_IHTMLLocation, 0x22C0BD32, 0xDED8, 0x4B98, 0xB5, 0x32, 0xD8, 0x55, 0x65, 0x11, 0xF4, 0x22);
DEFINE_GUID(IID_IHTMLDocument2, 0x332C4425, 0x26CB, 0x11D0, 0xB4, 0x83, 0x00, 0xC0, 0x4F, 0xD9, 0x01, 0x19);
DEFINE_GUID(IID_IHTMLElement, 0x3050F1FF, 0x98B5, 0x11CF, 0xBB, 0x82, 0x00, 0xAA, 0x00, 0xBD, 0xCE, 0x0B);
DEFINE_GUID(IID_IHTMLElementCollection, 0x3050F21F, 0x98B5, 0x11CF, 0xBB, 0x82, 0x00, 0xAA, 0x00, 0xBD, 0xCE,
            0x0B);
DEFINE_GUID(IID_IOmNavigator, 0xFECEAAA5, 0x8405, 0x11CF, 0x8B, 0xA1, 0x00, 0xAA, 0x00, 0x47, 0x6D, 0xA6);

struct IHTMLDocument2;

/* The location of a page. */
struct IHTMLLocation : public IDispatch
{
    QX_INTERFACE(IHTMLLocation, IDispatch, IID_IHTMLLocation)

    /* The host name and, when the address names one, ":" and the port ("unit:8080"); empty for
     * a page opened from a file. */
    virtual HRESULT get_host(BSTR* host) = 0;
    /* The whole address of the page ("http://unit:8080/forms/start.htm"). */
    virtual HRESULT get_href(BSTR* href) = 0;
};

/* The browser, as a page's script sees it. */
struct IOmNavigator : public IDispatch
{
    QX_INTERFACE(IOmNavigator, IDispatch, IID_IOmNavigator)

    /* The browser's version text. */
    virtual HRESULT get_appVersion(BSTR* version) = 0;
};

/* An element of a page. */
struct IHTMLElement : public IDispatch
{
    QX_INTERFACE(IHTMLElement, IDispatch, IID_IHTMLElement)

    /* The attribute's value: a VT_BSTR as written in the page (a null BSTR for an attribute
     * written without a value), VT_NULL when the element has no such attribute. flags 0: the
     * name is compared without case. */
    virtual HRESULT getAttribute(BSTR name, LONG flags, VARIANT* value) = 0;
};

/* The elements of a page (the document's "all"). */
struct IHTMLElementCollection : public IDispatch
{
    QX_INTERFACE(IHTMLElementCollection, IDispatch, IID_IHTMLElementCollection)

    virtual HRESULT get_length(LONG* length) = 0;
    /* name a VT_BSTR: the first element whose id or name it is (index ignored); a VT_I4: the
     * element at that place. *element null (and S_OK) when there is none. */
    virtual HRESULT item(VARIANT name, VARIANT index, IDispatch** element) = 0;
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
    /* The window's document, with a reference for the caller. */
    virtual HRESULT get_document(IHTMLDocument2** document) = 0;
    /* The browser, with a reference for the caller. */
    virtual HRESULT get_navigator(IOmNavigator** navigator) = 0;
    /* Opens the address (absolute, or relative to the page) in the window named name ("_self",
     * "_blank", "_top" or a frame's name); *window, when asked for, is that window (may be
     * null). */
    virtual HRESULT open(BSTR url, BSTR name, BSTR features, VARIANT_BOOL replace, IHTMLWindow2** window) = 0;
};

/* A page's document. */
struct IHTMLDocument2 : public IDispatch
{
    QX_INTERFACE(IHTMLDocument2, IDispatch, IID_IHTMLDocument2)

    /* Every element of the page. */
    virtual HRESULT get_all(IHTMLElementCollection** all) = 0;
    /* The cookies the page may read, as "name=value; name2=value2". */
    virtual HRESULT get_cookie(BSTR* cookie) = 0;
    virtual HRESULT get_location(IHTMLLocation** location) = 0;
    /* The window that shows the document. */
    virtual HRESULT get_parentWindow(IHTMLWindow2** window) = 0;
};

#endif

#endif
