// The page qxhost plays around the control: its address (the location's host and href), a
// cookie, the viewer's "Orvane" element with its border attribute, a navigator, and a window
// whose alert, confirm, navigate and open the host reports and answers. The document is also
// the container the control's client site answers.
#ifndef QX_HOST_HOSTPAGE_H
#define QX_HOST_HOSTPAGE_H

#include "com/bstr.h"
#include "com/htmlwindow.h"
#include "com/oleidl.h"

#include <functional>
#include <optional>
#include <string>

namespace qxhost {

struct SPageSettings
{
    std::string href; // the page's address; empty: none
    std::string cookie;
    std::optional<std::string> border; // the "Orvane" element's border; nullopt: no element
    bool answerOk = false;             // what confirm answers
};

// What the page's window is asked: "alert", "confirm", "navigate" or "open", and the text or
// address.
using PageCallback = std::function<void(const std::string& kind, const std::string& text)>;

class CHostWindow;

// Makes the page's window; null when it could not be made. The document is its get_document.
CHostWindow* CreateHostPage(const SPageSettings& settings, PageCallback callback);
// The page's document as the controls' container (with a reference), or null.
IOleContainer* HostPageContainer(CHostWindow* window);
void ReleaseHostPage(CHostWindow* window);

// The host of an address: "unit:8080" of "http://unit:8080/forms/a.dfn"; empty for a file.
std::string HostOfUrl(const std::string& url);

} // namespace qxhost

#endif
