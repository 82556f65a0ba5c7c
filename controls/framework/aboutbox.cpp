// The module's about box (aboutbox.h).
#include "framework/aboutbox.h"

#include "framework/driverbinding.h"
#include "framework/modulehelpers.h"

#include "bundleresources.h"
#include "language.h"

#include "com/bstr.h"
#include "com/objbase.h"
#include "gdi/wingdi.h"
#include "ui/commctrl.h"
#include "ui/winuser.h"

#include <QImage>

// The interface is the version checker's own.
#include "../../versioncheck/durnok.h"

namespace {

// Link targets given to the two static links in OnInitDialog, and only when the dialog has those
// items.
constexpr char kMakerWebSite[] = "https://www.quillmark.example/";
constexpr char kMakerSupportMail[] = "mailto:support@quillmark.example";

// A picture of the module's bundle as a bitmap the caller deletes; null when it has none.
HBITMAP LoadPellinxBitmap(UINT id)
{
    // The picture comes from the current language's bundle, not from the module's own resources:
    // with no bundle chosen, or one that fails to load, the about box shows no picture.
    SBundleResources resources;
    const CString bundle = GetCurrentLanguageBundle();
    if (bundle.IsEmpty() || !LoadBundleResources(bundle, resources))
        return nullptr;
    const auto found = resources.bitmaps.find(id);
    if (found == resources.bitmaps.end())
        return nullptr;
    // Format_RGB32 gives 32 bits per pixel in one plane, the layout asked of CreateBitmap; the
    // returned handle is the caller's, and CDialogAbout deletes it in its destructor.
    const QImage image = found->second.convertToFormat(QImage::Format_RGB32);
    return ::CreateBitmap(image.width(), image.height(), 1, 32, image.constBits());
}

} // namespace

// Walks the template once and takes each insert at most once, in order. For example, "%s v%s 100%%
// %d" with {"Gauge", "1.2"} gives "Gauge v1.2 100% %d", while with only {"Gauge"} the second %s
// adds nothing. A lone trailing % is copied as it stands.
CString FillTextInserts(const CString& text, std::initializer_list<const char*> inserts)
{
    const std::string& source = text.Str();
    std::string result;
    auto next = inserts.begin();
    for (size_t i = 0; i < source.size(); ++i) {
        if (source[i] == '%' && i + 1 < source.size()) {
            if (source[i + 1] == 's') {
                if (next != inserts.end()) {
                    // A null insert still counts as used but adds no text.
                    result += *next ? *next : "";
                    ++next;
                }
                ++i;
                continue;
            }
            if (source[i + 1] == '%') {
                result += '%';
                ++i;
                continue;
            }
        }
        result += source[i];
    }
    return CString(result.c_str());
}

// The minor number is padded to two digits: 4, 12, 7 gives "4.12 Build 7".
CString FormatDriverVersion()
{
    int major = 0;
    int minor = 0;
    int build = 0;
    CString text = "?";
    // A missing driver leaves the question open; the first design ended the process here.
    if (PellinDriver().PellinGetVersion(&major, &minor, &build))
        text.Format("%d.%02d Build %d", major, minor, build);
    return text;
}

CString ReadModuleVersionText()
{
    CLSID clsid{};
    // The object is looked up by ProgID at each call; a failed lookup, a failed creation or a null
    // interface all give "?".
    if (FAILED(CLSIDFromProgID(kPellinxVersionProgId, &clsid)))
        return "?";
    IVersionInfo* info = nullptr;
    if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IVersionInfo,
                                reinterpret_cast<void**>(&info))) ||
        !info)
        return "?";
    BSTR version = nullptr;
    CString text = "?";
    // A failed read leaves "?"; the string is freed and the object released on every path past
    // creation.
    if (SUCCEEDED(info->get_VersionString(&version)))
        text = Utf8FromBstr(version).c_str();
    SysFreeString(version);
    info->Release();
    return text;
}

CDialogAbout::CDialogAbout(UINT titleId, WORD bitmapId, CWnd* parent)
    : CDialog(IDD_PELLINX_ABOUT, parent), m_titleId(titleId), m_bitmapId(bitmapId)
{
    // The dialog's template is then taken from the module's resources.
    SetResourceModule(GetModuleResources());
}

CDialogAbout::~CDialogAbout()
{
    // The bitmap set on the picture item is kept until the dialog object goes.
    if (m_bitmap)
        ::DeleteObject(m_bitmap);
}

BOOL CDialogAbout::OnInitDialog()
{
    CDialog::OnInitDialog();
    // A zero title id leaves the title empty, and so also the caption and the first insert.
    const CString title = m_titleId ? LoadResString(m_titleId) : CString();
    m_bitmap = LoadPellinxBitmap(m_bitmapId);
    if (m_bitmap)
        ::SendDlgItemMessageA(m_hWnd, IDC_ABOUT_PICTURE, STM_SETIMAGE, IMAGE_BITMAP, LPARAM(m_bitmap));

    CString text;
    // The items' texts in the template are the patterns: the title item gets the title and the
    // module's version, and the driver item gets the driver's version.
    GetDlgItemText(IDC_ABOUT_TITLE, text);
    SetDlgItemText(IDC_ABOUT_TITLE,
                   FillTextInserts(text, {title.GetString(), ReadModuleVersionText().GetString()}));
    SetWindowText(title);
    GetDlgItemText(IDC_ABOUT_DRIVER_VERSION, text);
    SetDlgItemText(IDC_ABOUT_DRIVER_VERSION, FillTextInserts(text, {FormatDriverVersion().GetString()}));

    // Each link is set only when the dialog has that item and it could be subclassed, so a
    // template without the links still opens.
    if (GetDlgItem(IDC_ABOUT_WEB_LINK) && m_webLink.SubclassDlgItem(IDC_ABOUT_WEB_LINK, this))
        m_webLink.m_link = kMakerWebSite;
    if (GetDlgItem(IDC_ABOUT_MAIL_LINK) && m_mailLink.SubclassDlgItem(IDC_ABOUT_MAIL_LINK, this))
        m_mailLink.m_link = kMakerSupportMail;
    return TRUE;
}
