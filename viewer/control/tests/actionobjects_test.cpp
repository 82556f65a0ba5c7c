// The action objects: a click routed through the viewer's view reaching the action and not the
// object's Click script, the area drawn only while the form is edited (pixels), a JPEG picture
// decoded (pixels), the button's HyperlinkDestination, and the record after the base's.
#include "framedview.h"

#include "control/actionobjects.h"

#include "recordbuilder.h"

#include "gdi/tests/gditest.h"
#include "model/standin/standin.h"

#include "resstring.h"

#include "com/bstr.h"
#include "kernel/testing/tempdir.h"
#include "ui/modal.h"

#include <QImage>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The description the button's dispatch reports when HyperlinkDestination is read on a non-link
// action.
const SResourceString kActionStrings[] = {{IDS_NOT_HYPERLINK, "Not a hyperlink"}};

class CActionPage : public IHostPage
{
public:
    CString GetProtocol() override { return "http:"; }
    CString GetHost() override { return "10.0.0.7"; }
    CString GetPathname() override { return "/forms/main.htm"; }
    void Navigate(const CString& url, const CString&) override { m_opened.push_back(std::string(url)); }
    std::vector<std::string> m_opened;
};

class CActionSite : public IActionSite
{
public:
    HWND GetViewWindow() override { return nullptr; }
    // The site owns every posted message and deletes it at once.
    void PostMsg(CThreadMsg* message) override { delete message; }
    CBaseGlimmarDoc* GetDocument() override { return nullptr; }
    IHostPage* GetHostPage() override { return &m_page; }
    CWnd* CreateControl(const GUID&, const RECT&, const std::vector<BYTE>&) override { return nullptr; }
    CActionPage m_page;
};

// A text that counts the Click script's runs.
class CCountingText : public CTextOb
{
public:
    // Counts each run of the object's own click handler and reports it as handled.
    BOOL OnClick() override
    {
        ++m_clicks;
        return TRUE;
    }
    int m_clicks = 0;
};
// The counting text wrapped as an action object, so it carries an m_action next to its click
// handler.
class CProbe : public CActionObject<CCountingText>
{
};

// An object placed on the framed view's page as a read form places it.
void Add(SFramedView& framed, CHyperOb* object, const CRect& rect)
{
    // Initialises the object on the view, adds it to the view's objects, then registers its name.
    object->InitObject(framed.view, &rect, FALSE);
    framed.view->m_record.m_objects.Add(object);
    object->RegisterName(FALSE);
}

void Click(SFramedView& framed, CPoint at)
{
    // A full left click, press then release, as the view receives it.
    framed.view->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(at.x, at.y));
    framed.view->SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(at.x, at.y));
}

// The finder hook hands this site to every object. The link object's hot spot takes the click and
// opens b.htm resolved under the page's folder, and its handler never runs. The plain object has
// no action, so the click falls to its own handler and nothing is opened.
TEST(ActionObjects, AClickRoutedThroughTheViewReachesTheActionNotTheClickScript)
{
    CActionSite site;
    // The previous finder is kept and restored at the end of the test.
    ActionSiteFinder previous = SetActionSiteFinder([&](CHyperOb*) -> IActionSite* { return &site; });
    SFramedView framed;
    ASSERT_NE(framed.view, nullptr);
    auto* link = new CProbe;
    link->m_action.SetType(CGMAction::typeHyperlink);
    static_cast<CGMHyperlinkProperties*>(link->m_action.GetSelected())->m_destination = "b.htm";
    auto* plain = new CProbe; // type 0: no hot spot, the click is the object's
    Add(framed, link, CRect(10, 10, 60, 40));
    Add(framed, plain, CRect(100, 10, 150, 40));
    // An object with action type 0 registers no hot spot.
    EXPECT_EQ(plain->GetHotSpots().GetSize(), 0);

    Click(framed, CPoint(20, 20));
    EXPECT_EQ(site.m_page.m_opened, std::vector<std::string>{"http://10.0.0.7/forms/b.htm"});
    EXPECT_EQ(link->m_clicks, 0);
    Click(framed, CPoint(120, 20));
    EXPECT_EQ(plain->m_clicks, 1);
    EXPECT_EQ(site.m_page.m_opened.size(), 1u);
    SetActionSiteFinder(previous);
}

// Surface of 80 by 60. BluePixels counts pure blue pixels in the half-open rectangle from (x0, y0)
// up to (x1, y1).
class HotspotAreaTest : public SurfaceTest
{
protected:
    HotspotAreaTest() : SurfaceTest(80, 60) {}
    int BluePixels(int x0, int y0, int x1, int y1) const
    {
        int count = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                count += At(x, y) == RGB(0, 0, 255);
        return count;
    }
};

// A station call area drawn once outside and once inside edit mode. Its hot spots are updated
// first so the hit test has something to find.
TEST_F(HotspotAreaTest, SeenOnlyWhileTheFormIsEdited)
{
    CCallLog log;
    CStandInView view(log, nullptr);
    CActionAreaOb area;
    const CRect rect(10, 10, 70, 50);
    area.InitObject(&view, &rect, FALSE);
    area.m_action.SetType(CGMAction::typeStationCall);
    area.UpdateHotSpots();

    view.m_editMode = FALSE;
    area.Draw(CDC::FromHandle(m_dc));
    EXPECT_EQ(BluePixels(0, 0, 80, 60), 0) << Picture(0, 0, 80, 60);
    // Invisible, and still clicked through its hot spot.
    EXPECT_EQ(area.HitTestHotSpots(40, 30, WM_LBUTTONDOWN, FALSE), kActionHotSpotHit);

    view.m_editMode = TRUE;
    area.Draw(CDC::FromHandle(m_dc));
    // A dash-dot outline in blue on the four edges; the inside stays as it was (transparent).
    EXPECT_GT(BluePixels(10, 10, 71, 11), 20) << Picture(0, 0, 80, 60);
    EXPECT_GT(BluePixels(10, 50, 71, 51), 20);
    EXPECT_GT(BluePixels(10, 10, 11, 51), 10);
    EXPECT_GT(BluePixels(70, 10, 71, 51), 10);
    EXPECT_LT(BluePixels(10, 10, 71, 11), 61) << "dashed, not solid";
    // The interior two pixels in from the outline holds no blue.
    EXPECT_EQ(BluePixels(12, 12, 69, 49), 0);
    // The middle row across the interior stays white, the colour the surface held before drawing.
    for (int x = 12; x < 69; ++x)
        ASSERT_EQ(At(x, 30), RGB(255, 255, 255));
}

// The loader decodes a file named with an upper-case .JPG. It returns null for a PNG, and also for
// BMP data saved under a .jpg name.
TEST(ActionExBitmap, AJpegFileIsDecodedOtherNamesAreLeftToThePicture)
{
    qxtesting::CTempDir folder("qx-jpeg");
    QImage image(24, 16, QImage::Format_RGB32);
    image.fill(qRgb(200, 30, 30));
    const std::string jpeg = folder.Path() + "/red.JPG";
    const std::string png = folder.Path() + "/red.png";
    ASSERT_TRUE(image.save(QString::fromStdString(jpeg), "JPEG", 95));
    ASSERT_TRUE(image.save(QString::fromStdString(png), "PNG"));

    HBITMAP bitmap = CActionExBitmapOb::LoadJpegPicture(jpeg.c_str(), nullptr);
    ASSERT_NE(bitmap, nullptr);
    // The bitmap is selected into a memory DC to read its pixels, then deselected before the DC
    // and the bitmap are freed.
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, bitmap);
    for (POINT at : {POINT{0, 0}, POINT{12, 8}, POINT{23, 15}}) {
        const COLORREF pixel = GetPixel(dc, at.x, at.y);
        // A tolerance of 8 per channel allows for JPEG's lossy coding of the solid red.
        EXPECT_NEAR(GetRValue(pixel), 200, 8);
        EXPECT_NEAR(GetGValue(pixel), 30, 8);
        EXPECT_NEAR(GetBValue(pixel), 30, 8);
    }
    // x = 24 lies just past the 24-pixel width, so reading it returns CLR_INVALID, which confirms
    // the decoded size.
    EXPECT_EQ(GetPixel(dc, 24, 0), CLR_INVALID);
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(bitmap);

    EXPECT_EQ(CActionExBitmapOb::LoadJpegPicture(png.c_str(), nullptr), nullptr);
    // A file named .jpg that is no JPEG gives no picture either.
    const std::string fake = folder.Path() + "/fake.jpg";
    ASSERT_TRUE(image.save(QString::fromStdString(fake), "BMP"));
    EXPECT_EQ(CActionExBitmapOb::LoadJpegPicture(fake.c_str(), nullptr), nullptr);
}

class ActionButtonTest : public ::testing::Test
{
protected:
    void SetUp() override { SetBuiltinResourceStrings(kActionStrings, std::size(kActionStrings)); }
    void TearDown() override { SetBuiltinResourceStrings(nullptr, 0); }

    // Invokes HyperlinkDestination on the button's dispatch. A property put needs one named
    // argument, DISPID_PROPERTYPUT, so that argument and the named count of 1 are passed only for
    // puts. The argument count is 1 whenever a value is given.
    HRESULT Invoke(WORD kind, VARIANT* value, VARIANT* result, EXCEPINFO* info)
    {
        IDispatch* dispatch = m_button.GetObjectDispatch(FALSE);
        DISPID put = DISPID_PROPERTYPUT;
        DISPPARAMS params{value, kind == DISPATCH_PROPERTYPUT ? &put : nullptr, value ? 1u : 0u,
                          kind == DISPATCH_PROPERTYPUT ? 1u : 0u};
        return dispatch->Invoke(CActionButtonOb::DISPID_HYPERLINKDESTINATION, IID_NULL, 0, kind, &params,
                                result, info, nullptr);
    }

    CActionButtonOb m_button;
};

// Reading the property on a set point action fails with DISP_E_EXCEPTION and the "Not a hyperlink"
// description, whose strings the caller frees. Writing it switches the action to a hyperlink, and
// the set point's slot survives.
TEST_F(ActionButtonTest, HyperlinkDestinationOfALinkOnly)
{
    m_button.m_action.SetType(CGMAction::typeSetPoint);
    VARIANT result;
    VariantInit(&result);
    EXCEPINFO info{};
    EXPECT_EQ(Invoke(DISPATCH_PROPERTYGET, nullptr, &result, &info), DISP_E_EXCEPTION);
    EXPECT_EQ(std::string(Utf8FromBstr(info.bstrDescription)), "Not a hyperlink");
    SysFreeString(info.bstrDescription);
    SysFreeString(info.bstrSource);

    VARIANT value;
    value.vt = VT_BSTR;
    value.bstrVal = BstrFromUtf8("next.htm");
    EXPECT_EQ(Invoke(DISPATCH_PROPERTYPUT, &value, nullptr, nullptr), S_OK);
    VariantClear(&value);
    EXPECT_EQ(m_button.m_action.GetType(), CGMAction::typeHyperlink);
    // The set point's settings stay in their slot.
    EXPECT_NE(m_button.m_action.GetSlot(CGMAction::typeSetPoint), nullptr);
    EXPECT_EQ(Invoke(DISPATCH_PROPERTYGET, nullptr, &result, nullptr), S_OK);
    EXPECT_EQ(std::string(Utf8FromBstr(result.bstrVal)), "next.htm");
    VariantClear(&result);
}

// The action's bytes follow the plain text object's record. Loading and cloning both point the
// action's owner at the object holding it, and the properties at that object's action.
TEST(ActionObjectRecords, TheActionFollowsTheBasesRecordAndCopiesKeepTheirOwner)
{
    CActionTextOb text;
    text.m_text = "Go";
    text.m_action.SetType(CGMAction::typeDbDownload);
    static_cast<CGMStationCallProperties*>(text.m_action.GetSelected())->m_stationName = "SOUTH";
    CTextOb base;
    base.m_text = "Go";
    // A plain text object with the same text stores the base part, so the difference from the full
    // record is exactly the action part built below.
    const Bytes baseRecord = StoreRecord(base);
    const Bytes record = StoreRecord(text);
    const Bytes action = CRecordBuilder()
                             .Tag(1)
                             .Tag(1)
                             .Dword(CGMAction::typeDbDownload)
                             .NewClass(1, "CDBDownloadProperties")
                             .String("SOUTH");
    Bytes expected = baseRecord;
    expected.insert(expected.end(), action.begin(), action.end());
    EXPECT_EQ(Hex(record), Hex(expected));

    CActionTextOb loaded;
    LoadRecord(record, loaded);
    EXPECT_EQ(loaded.m_action.GetType(), CGMAction::typeDbDownload);
    // The loaded action's owner is the object that read it.
    EXPECT_EQ(loaded.m_action.m_owner, &loaded);

    std::unique_ptr<CHyperOb> clone(loaded.Clone());
    auto* copy = dynamic_cast<CActionTextOb*>(clone.get());
    ASSERT_NE(copy, nullptr);
    // The clone's action belongs to the clone, and its properties belong to the clone's action,
    // not to the source's.
    EXPECT_EQ(copy->m_action.m_owner, copy);
    EXPECT_EQ(copy->m_action.GetSelected()->m_action, &copy->m_action);
    EXPECT_EQ(static_cast<CGMStationCallProperties*>(copy->m_action.GetSelected())->m_stationName, "SOUTH");
}

} // namespace
