// The stand-in tag browser of the device type "Quorix": opens a station file of ours
// (stationfile.h) and lists its station, groups, tags and logged tags as objects answering the
// interfaces of quorixdata.h; its station selects tags by name (IStation slots 6 and 7), as a
// label or a grid column bound by name asks. Listed objects share the file's model, read once by Open, and
// stay valid after the browser has gone or opened another file.
#ifndef QX_TAGBROWSE_BROWSER_H
#define QX_TAGBROWSE_BROWSER_H

#include "stationfile.h"
#include "tagbrowse/tagbrowser.h"

#include <memory>
#include <string>
#include <vector>

namespace tagbrowse {

class CTagBrowser : public CComObjectRoot<ILoggedTagBrowser, ITagBrowserOptions, ITagBrowserOpenError>
{
public:
    HRESULT Open(BSTR path) override;
    HRESULT GetStation(IUnknown** station) override;
    LONG ChangeGroup(LONG direction, BSTR name) override;
    LONG SetFilter(BSTR filter, LONG mask) override;
    IUnknown* GetNextItem(LONG reserved) override;
    // ITagBrowserOptions: the selections are by name whatever the mode; -1 is taken.
    HRESULT Reserved3() override { return E_NOTIMPL; }
    HRESULT SetSelectionMode(LONG mode) override { return mode == -1 ? S_OK : E_INVALIDARG; }

    // Why the last Open failed ("path: line N: why"); empty after a success. Also traced under
    // the category "tagbrowse".
    const std::string& LastOpenError() const { return m_openError; }
    HRESULT GetOpenError(BSTR* text) override;

private:
    std::shared_ptr<const CStationData> m_data;
    std::string m_path;
    int m_current = 0;
    std::vector<CComPtr<IUnknown>> m_listing;
    size_t m_next = 0;
    std::string m_openError;
};

// Name matching of SetFilter: '*' any run, '?' one byte, ASCII case ignored.
bool MatchesFilter(std::string_view name, std::string_view filter);

} // namespace tagbrowse

#endif
