/* The tag-browser component: what the selection controls and the logged tag ask of the component
 * that lists a station file's stations, tag groups, tags and logged tags.
 *
 * The component of a device type (the station file's extension) is named by the default value of
 * HKEY_CLASSES_ROOT\Quillmark.TagBrowsers\<type>; without that key the type "Quorix" uses
 * "Dellora.TagBrowser" (GetTagBrowserProgID of the control module).
 *
 * The objects a browser lists answer the station, tag and logged-tag interfaces of quorixdata.h
 * (IStation, ITag with ITerminalInfo and ITextTagInfo, IDataLoggingTag) and ITagGroup below. A
 * station also selects its tags by name: IStation slot 6 (HasTag) selects, slot 7 (GetTag) gives
 * the selected tags by number.
 * A getter of those interfaces that answers E_NOTIMPL means "not available": the caller keeps its
 * default. E_NOINTERFACE from a listed object means that it is not of the kind asked for.
 *
 * Each method names its slot, counted from 0 with IUnknown's three first. */
#ifndef QX_TAGBROWSE_TAGBROWSER_H
#define QX_TAGBROWSE_TAGBROWSER_H

#include "com/bstr.h"
#include "com/guid.h"
#include "com/unknwn.h"

#include <string>

DEFINE_GUID(IID_ITagBrowser, 0xC6B5DF40, 0xE911, 0x11D3, 0x89, 0xD9, 0x00, 0x40, 0x05, 0x6E, 0x0E, 0xB0);
DEFINE_GUID(IID_ILoggedTagBrowser, 0xB855B92D, 0x266B, 0x4FA5, 0xBC, 0x0F, 0xFB, 0x31, 0xC2, 0x0B, 0xBC,
            0xB8);
DEFINE_GUID(IID_ITagGroup, 0x059F27A2, 0xEAAB, 0x11D3, 0x89, 0xD9, 0x00, 0x40, 0x05, 0x6E, 0x0E, 0xB0);
DEFINE_GUID(IID_ITagBrowserOptions, 0x3E96AD21, 0x6F39, 0x4386, 0x9E, 0x45, 0x87, 0xEC, 0x9C, 0x90, 0x5E,
            0xA6);
DEFINE_GUID(IID_ITagBrowserOpenError, 0x02B6B6E5, 0xD278, 0x4C6B, 0xA3, 0x1E, 0xAA, 0x4D, 0x16, 0xB7, 0xB4,
            0x39);

/* The stand-in component of the device type "Quorix" (libqxtagbrowse). */
DEFINE_GUID(CLSID_QuorixTagBrowser, 0x3F0A52C1, 0x6B7D, 0x4E19, 0x9A, 0x44, 0x21, 0xC8, 0x5E, 0x0D, 0x7B,
            0x93);
#define QX_TAGBROWSER_PROGID "Dellora.TagBrowser"
/* Under HKEY_CLASSES_ROOT: one subkey per device type, its default value the ProgID. */
#define QX_TAGBROWSERS_KEY "Quillmark.TagBrowsers"

/* Kind masks of SetFilter. */
constexpr LONG kTagBrowseTags = 0x000F;       /* tags and tag groups of the current group */
constexpr LONG kTagBrowseStations = 0x0018;   /* stations (ITagGroup, with "StationId" by IProperty) */
constexpr LONG kTagBrowseLoggedTags = 0xF301; /* logged tags (IDataLoggingTag) */

/* ChangeGroup's directions. */
constexpr LONG kTagBrowseEnterGroup = 0;
constexpr LONG kTagBrowseLeaveGroup = 1;

struct ITagBrowser : public IUnknown
{
    QX_INTERFACE(ITagBrowser, IUnknown, IID_ITagBrowser)
    /* Reads the station file at path. A failure means nothing can be listed (and what an earlier
     * Open read is gone). E_POINTER for a null path. */
    virtual HRESULT Open(BSTR path) = 0; // 3
    /* The opened file's station, answering IStation, with a reference for the caller. E_FAIL
     * (and null) before a successful Open; E_POINTER for a null out pointer. */
    virtual HRESULT GetStation(IUnknown** station) = 0; // 4
    /* Enters the named group of the current group (kTagBrowseEnterGroup) or goes back to its
     * parent (kTagBrowseLeaveGroup, name empty). Nonzero when the current group changed. */
    virtual LONG ChangeGroup(LONG direction, BSTR name) = 0; // 5
    /* Starts a new listing of the current group: the objects of the mask's kinds whose name
     * matches filter (empty for all). 0 when nothing is listed. */
    virtual LONG SetFilter(BSTR filter, LONG mask) = 0; // 6
    /* The next object of the listing (reserved must be 0), null after the last. The object
     * carries a reference of its own, which the caller releases. */
    virtual IUnknown* GetNextItem(LONG reserved) = 0; // 7
};

/* The logged-tag side asks for this interface; it offers the same operations. */
struct ILoggedTagBrowser : public ITagBrowser
{
    QX_INTERFACE(ILoggedTagBrowser, ITagBrowser, IID_ILoggedTagBrowser)
};

/* Asked for before a station file is opened by those that bind a tag by name. */
struct ITagBrowserOptions : public IUnknown
{
    QX_INTERFACE(ITagBrowserOptions, IUnknown, IID_ITagBrowserOptions)
    virtual HRESULT Reserved3() = 0; // 3
    /* -1: the selections are for binding a tag. Other modes are E_INVALIDARG. */
    virtual HRESULT SetSelectionMode(LONG mode) = 0; // 4
};

/* Why the last Open failed, in the component's words ("path: line N: why"), as a new BSTR the
 * caller frees; empty after a success. A component without it leaves its caller its own words. */
struct ITagBrowserOpenError : public IUnknown
{
    QX_INTERFACE(ITagBrowserOpenError, IUnknown, IID_ITagBrowserOpenError)
    virtual HRESULT GetOpenError(BSTR* text) = 0; // 3
};

/* The reason a browser gives for its failed Open, empty when it gives none. */
inline std::string TagBrowserOpenError(IUnknown* browser)
{
    ITagBrowserOpenError* source = nullptr;
    if (!browser || FAILED(browser->QueryInterface(IID_ITagBrowserOpenError, reinterpret_cast<void**>(&source))) ||
        !source)
        return {};
    BSTR text = nullptr;
    std::string reason;
    if (SUCCEEDED(source->GetOpenError(&text)) && text)
        reason = Utf8FromBstr(text);
    SysFreeString(text);
    source->Release();
    return reason;
}

/* A tag group (under kTagBrowseTags) or a station (under kTagBrowseStations) of a listing. */
struct ITagGroup : public IUnknown
{
    QX_INTERFACE(ITagGroup, IUnknown, IID_ITagGroup)
    /* The group's name as a new BSTR the caller frees. */
    virtual HRESULT GetName(BSTR* name) = 0; // 3
};

#endif
