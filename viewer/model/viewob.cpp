// CHyperViewOb: data, record, copies, scripts and events of the page.
#include "model/viewob.h"

#include "model/eventargs.h"
#include "model/versioninfo.h"

#include "gdi/wingdi.h"

// Registers the class for MFC serialization with schema 0; the record's own version travels in the
// tag that CVersionInfo writes and reads in SerializeBody, not in this schema number.
IMPLEMENT_SERIAL(CHyperViewOb, CHyperBaseOb, 0)

namespace {

// The application's default font: the system's font of dialogs and controls.
LOGFONT DefaultFont()
{
    // Zeroed first so that a failing GetObject still returns a defined LOGFONT.
    LOGFONT font{};
    GetObject(GetStockObject(DEFAULT_GUI_FONT), sizeof font, &font);
    return font;
}

// Every script of the page.
constexpr CBasicRun CHyperViewOb::*kScripts[] = {
    &CHyperViewOb::m_initialize,   &CHyperViewOb::m_terminate, &CHyperViewOb::m_click,
    &CHyperViewOb::m_declarations, &CHyperViewOb::m_dblClick,  &CHyperViewOb::m_mouseDown,
    &CHyperViewOb::m_mouseMove,    &CHyperViewOb::m_mouseUp,   &CHyperViewOb::m_dragOver,
    &CHyperViewOb::m_drop,         &CHyperViewOb::m_dragEnter,
};

} // namespace

CHyperViewOb::CHyperViewOb() : m_font(DefaultFont())
{
    // The member-pointer table gives every script, the declarations included, empty text; a script
    // added to kScripts is covered here and in CopyFrom alike.
    for (CBasicRun CHyperViewOb::*script : kScripts)
        (this->*script).SetScriptText("");
    // Their declarations are the string after the caption's.
    for (CBasicRun* script : {&m_mouseDown, &m_mouseMove, &m_mouseUp, &m_dragOver, &m_drop, &m_dragEnter})
        script->m_declaration = "*";
    // VariantInit makes the tag VT_EMPTY, so the destructor's VariantClear and CopyFrom's
    // VariantCopy always act on a valid VARIANT.
    VariantInit(&m_tagValue);
}

CHyperViewOb::~CHyperViewOb()
{
    // Releases whatever the tag holds, such as a BSTR or an interface.
    VariantClear(&m_tagValue);
}

std::vector<std::pair<CBasicRun*, UINT>> CHyperViewOb::EventScripts()
{
    // The declarations are left out, so BindScripts and RegisterName skip them; GetScriptList also
    // uses this order for the events after its first four entries.
    return {{&m_initialize, IDS_SCRIPT_INITIALIZE},
            {&m_terminate, IDS_SCRIPT_TERMINATE},
            {&m_click, IDS_SCRIPT_CLICK},
            {&m_dblClick, IDS_SCRIPT_DBLCLICK},
            {&m_mouseDown, IDS_SCRIPT_MOUSEDOWN},
            {&m_mouseMove, IDS_SCRIPT_MOUSEMOVE},
            {&m_mouseUp, IDS_SCRIPT_MOUSEUP},
            {&m_dragOver, IDS_SCRIPT_DRAGOVER},
            {&m_drop, IDS_SCRIPT_DROP},
            {&m_dragEnter, IDS_SCRIPT_DRAGENTER}};
}

// ---- Record

void CHyperViewOb::Serialize(CArchive& ar)
{
    // Only forwards, so a subclass overriding the virtual SerializeBody changes both reading and
    // writing.
    SerializeBody(ar);
}

void CHyperViewOb::SerializeBody(CArchive& ar)
{
    // Handles the version tag for this object at kVersion, which is 4.
    CVersionInfo version(ar, this, kVersion);
    if (ar.IsStoring()) {
        // Writing always puts a tag and the full version-4 layout; the untagged branch below is
        // only ever read.
        version.WriteTag();
        // The order must match the reading path field by field; scroll sizes shrink to a WORD, so
        // a width of 70000 reads back as 4464 (70000 − 65536).
        ar << DWORD(m_color) << DWORD(m_autoRecord) << DWORD(m_reportLock) << m_printScale << DWORD(m_look3D)
           << DWORD(m_scrollBars) << WORD(m_scrollWidth) << WORD(m_scrollHeight);
        for (CBasicRun* script : {&m_initialize, &m_terminate, &m_click, &m_declarations})
            script->Serialize(ar);
        m_font.Serialize(ar);
        ar << DWORD(m_cursor) << m_toolTip << m_helpContext << m_formName;
        if (m_layers) {
            m_layers->Serialize(ar);
        } else {
            // A page read behind a tag always has a layer: one that was never attached gets it
            // in the file only, in the list of its own kind, which is what reading makes.
            const std::unique_ptr<CLayerFmt> one(NewLayerList());
            one->AddLayer();
            one->Serialize(ar);
        }
        // The BYTE 1 says the four mouse scripts follow; reading skips the group when this byte is
        // 0.
        ar << m_tagText << BYTE(1);
        for (CBasicRun* script : {&m_dblClick, &m_mouseDown, &m_mouseMove, &m_mouseUp})
            script->Serialize(ar);
        ar << BYTE(1);
        for (CBasicRun* script : {&m_dragOver, &m_drop, &m_dragEnter})
            script->Serialize(ar);
        return;
    }

    // Reads a DWORD and reinterprets it as LONG, so 0xFFFFFFFF comes back as -1.
    auto readDword = [&ar](LONG& value) {
        DWORD read = 0;
        ar >> read;
        value = LONG(read);
    };
    const BOOL tagged = version.ReadTag();
    const int v = version.GetVersion();
    // Both the tagged and the untagged layout start with the colour, so it is read before the
    // branch.
    DWORD colour = 0;
    ar >> colour;
    m_color = colour;
    // Without a tag, each setting is read only when its marker test passes, in the order 3, 2, 4;
    // absent ones keep the constructor's defaults. The early return leaves the page without a
    // layer list, which SetOwner supplies later.
    if (!tagged) {
        if (CSchemaTest(ar, kLegacyMarker3).IsPresent())
            readDword(m_autoRecord);
        if (CSchemaTest(ar, kLegacyMarker2).IsPresent()) {
            readDword(m_reportLock);
            ar >> m_printScale;
        }
        if (CSchemaTest(ar, kLegacyMarker4).IsPresent())
            readDword(m_look3D);
        return;
    }
    readDword(m_autoRecord);
    readDword(m_reportLock);
    ar >> m_printScale;
    readDword(m_look3D);
    // Each threshold adds to the ones before: a version-2 record has scroll data and scripts but
    // no layer list, so it gets only the layer added below.
    if (v >= 1) {
        WORD width = 0, height = 0;
        readDword(m_scrollBars);
        ar >> width >> height;
        m_scrollWidth = width;
        m_scrollHeight = height;
    }
    if (v >= 2) {
        for (CBasicRun* script : {&m_initialize, &m_terminate, &m_click, &m_declarations})
            script->Serialize(ar);
        m_font.Serialize(ar);
        readDword(m_cursor);
        ar >> m_toolTip >> m_helpContext >> m_formName;
    }
    // Replaces any existing list with a new empty one of NewLayerList's kind, so reading into a
    // page that already has layers does not merge the two.
    CreateLayerList();
    if (v >= 3)
        m_layers->Serialize(ar);
    // Guarantees at least one layer after a tagged read; for versions below 3 this is the page's
    // only layer.
    if (m_layers->GetSize() == 0)
        m_layers->AddLayer();
    if (v >= 4) {
        ar >> m_tagText;
        BYTE follow = 0;
        ar >> follow;
        if (follow) {
            for (CBasicRun* script : {&m_dblClick, &m_mouseDown, &m_mouseMove, &m_mouseUp})
                script->Serialize(ar);
        }
        ar >> follow;
        if (follow) {
            for (CBasicRun* script : {&m_dragOver, &m_drop, &m_dragEnter})
                script->Serialize(ar);
        }
        // A record declares no arguments of its own for these events: they stay the string
        // resources', as a new page has them.
        for (CBasicRun* script :
             {&m_mouseDown, &m_mouseMove, &m_mouseUp, &m_dragOver, &m_drop, &m_dragEnter}) {
            // Only scripts whose record set m_declared keep a declaration read from the file.
            if (!script->m_declared)
                script->m_declaration = "*";
        }
    }
}

void CHyperViewOb::CopyFrom(const CHyperBaseOb* base)
{
    // A source that is not a page, or the page itself, is ignored; copying from itself would
    // delete the layer list it is about to copy from.
    const auto* other = dynamic_cast<const CHyperViewOb*>(base);
    if (other == nullptr || other == this)
        return;
    m_autoRecord = other->m_autoRecord;
    m_reportLock = other->m_reportLock;
    m_printScale = other->m_printScale;
    m_scrollBars = other->m_scrollBars;
    m_scrollWidth = other->m_scrollWidth;
    m_scrollHeight = other->m_scrollHeight;
    m_color = other->m_color;
    m_look3D = other->m_look3D;
    m_font.AssignLogFont(other->m_font);
    m_cursor = other->m_cursor;
    m_toolTip = other->m_toolTip;
    m_helpContext = other->m_helpContext;
    m_formName = other->m_formName;
    // Reset first, so a source without a layer list leaves this page without one too, instead of
    // keeping its old list.
    m_layers.reset();
    if (const CLayerFmt* layers = other->GetLayerList())
        CreateLayerList().CopyFrom(*layers);
    m_tagText = other->m_tagText;
    // VariantCopy frees the tag this page held before copying the source's.
    VariantCopy(&m_tagValue, &other->m_tagValue);
    for (CBasicRun CHyperViewOb::*script : kScripts)
        (this->*script).CopyFrom(other->*script);
    // SetOwner comes last: it renames the page to its type name and adds a one-layer list if the
    // copy left none.
    SetOwner(other->GetOwner());
}

CHyperViewOb* CHyperViewOb::Clone()
{
    // Always makes a plain CHyperViewOb; the caller owns the returned object.
    auto* copy = new CHyperViewOb;
    copy->CopyFrom(this);
    return copy;
}

// ---- The page in its view

CString CHyperViewOb::GetFormName() const
{
    return m_formName;
}

CString CHyperViewOb::GetTypeName() const
{
    return GetResourceText(IDS_PAGE_TYPENAME);
}

int CHyperViewOb::GetCategory() const
{
    return CategoryPage;
}

void CHyperViewOb::SetOwner(IHyperRunView* view)
{
    CHyperBaseOb::SetOwner(view);
    // Every attach overwrites the page's name with its type name.
    m_name = GetTypeName();
    if (!m_layers)
        CreateLayerList().AddLayer();
}

void CHyperViewOb::Invalidate(int, CDC* dc)
{
    IHyperRunView* view = GetOwner();
    if (view == nullptr)
        return;
    // A null rectangle with TRUE invalidates the whole view and erases its background.
    view->InvalidateRect(nullptr, TRUE);
    if (dc != nullptr)
        view->PrepareObjectDC(dc, 0);
}

void CHyperViewOb::BindScripts()
{
    for (auto [script, caption] : EventScripts())
        script->Bind(this, caption, 0);
}

void CHyperViewOb::RegisterName(BOOL remove)
{
    // Only the removal call acts; registering the name does nothing for the page.
    if (!remove)
        return;
    for (auto [script, caption] : EventScripts())
        script->Reset();
}

void CHyperViewOb::GetScriptList(CScriptList& list)
{
    // The four fixed entries come first; the declarations alone carry VT_EMPTY rather than
    // VT_VOID.
    list.push_back({&m_initialize, IDS_SCRIPT_INITIALIZE, VT_VOID});
    list.push_back({&m_terminate, IDS_SCRIPT_TERMINATE, VT_VOID});
    list.push_back({&m_click, IDS_SCRIPT_CLICK, VT_VOID});
    list.push_back({&m_declarations, IDS_SCRIPT_DECLARATIONS, VT_EMPTY});
    for (auto [script, caption] : EventScripts()) {
        // Skips the three already pushed, so each script appears once: Initialize, Terminate,
        // Click, Declarations, then DblClick through DragEnter.
        if (caption != IDS_SCRIPT_INITIALIZE && caption != IDS_SCRIPT_TERMINATE &&
            caption != IDS_SCRIPT_CLICK)
            list.push_back({script, caption, VT_VOID});
    }
}

CLayerFmt& CHyperViewOb::CreateLayerList()
{
    // The old list is deleted; the returned reference holds until the next call or destruction.
    m_layers.reset(NewLayerList());
    return *m_layers;
}

COLORREF CHyperViewOb::GetColor() const
{
    // -1 is the "default" marker, so the colour follows the system's button face until a real RGB
    // value is set.
    return m_color == COLORREF(-1) ? GetSysColor(COLOR_BTNFACE) : m_color;
}

// ---- Events

BOOL CHyperViewOb::OnClick()
{
    IHyperRunView* view = GetOwner();
    // FALSE both when the page is not attached and when the script is empty.
    if (view == nullptr || m_click.IsEmpty())
        return FALSE;
    view->RunScript(&m_click, nullptr);
    return TRUE;
}

void CHyperViewOb::OnDblClick()
{
    IHyperRunView* view = GetOwner();
    if (view != nullptr && !m_dblClick.IsEmpty())
        view->RunScript(&m_dblClick, nullptr);
}

void CHyperViewOb::OnMouseMove(int button, UINT shift, int x, int y)
{
    // The three mouse events differ only in the script they hand to RunMouseEvent.
    RunMouseEvent(GetOwner(), nullptr, m_mouseMove, button, shift, x, y);
}

void CHyperViewOb::OnMouseDown(int button, UINT shift, int x, int y)
{
    RunMouseEvent(GetOwner(), nullptr, m_mouseDown, button, shift, x, y);
}

void CHyperViewOb::OnMouseUp(int button, UINT shift, int x, int y)
{
    RunMouseEvent(GetOwner(), nullptr, m_mouseUp, button, shift, x, y);
}

BOOL CHyperViewOb::OnDragOver(COleDataObject* data, DWORD keyState, int x, int y)
{
    return RunDragOverEvent(GetOwner(), nullptr, m_dragOver, data, keyState, x, y);
}

BOOL CHyperViewOb::OnDrop(COleDataObject* data, int x, int y, DROPEFFECT effect)
{
    return RunDropEvent(GetOwner(), nullptr, m_drop, data, x, y, effect);
}

void CHyperViewOb::OnDragEnter(int x, int y, LONG value)
{
    // Reuses the mouse helper: the value goes in as the button, and shift is 0.
    RunMouseEvent(GetOwner(), nullptr, m_dragEnter, int(value), 0, x, y);
}
