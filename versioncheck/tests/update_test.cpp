// UpdateProduct as pages and the viewer run it: the user told once per required version and
// origin (the check cookie), the update page opened through the page's window or the
// launcher, message boxes where no page window is given, the texts per language.
#include "checkerfixture.h"

#include "com/testing/htmlwindowdouble.h"
#include "ui/modal.h"
#include "ui/shell.h"

using namespace durnoktest;
using qxtesting::CTestHtmlWindow;

namespace qxtesting {

// How a failed expectation shows a call of the page window.
std::ostream& operator<<(std::ostream& out, const CTestHtmlWindow::SCall& call)
{
    // Only the first 60 characters of the text are printed, so the long redirect texts stay short
    // in failure output.
    return out << call.kind << "(" << call.text.substr(0, 60) << ")";
}

} // namespace qxtesting

namespace {

using SCalls = std::vector<CTestHtmlWindow::SCall>;

const char* const kUpdateUrl = "http://q.example/__language__/update.htm";

std::string FrenchRedirect(const char* product, const char* version)
{
    // The complete French confirm text, with the product and the required version put in where the
    // bundle text has its two inserts.
    return std::string("Pour accéder à cette page, vous avez besoin d'une mise à jour de ") + product +
           " (Version " + version +
           ").\nVous allez maintenant être redirigé vers un site Web qui vous permettra d'effectuer cette "
           "mise à "
           "jour.\n\nVoulez-vous continuer ?";
}

std::string EnglishRedirect(const char* product, const char* version)
{
    // The English confirm text, used when an update address exists.
    return std::string("You need an updated version of ") + product + " (Version " + version +
           ").\nYou will now be redirected to a Web Site that will allow you to install the required "
           "update.\n\nDo "
           "you want to continue ?";
}

std::string EnglishContact(const char* product, const char* version)
{
    // The English text for the case with no update address: the user is told to get the update
    // elsewhere, and nothing is opened.
    return std::string("You need an updated version of ") + product + " (Version " + version +
           ").\nPlease contact your network administrator to obtain the updated version or connect to the "
           "Quillmark Web Site (www.quillmark.example)";
}

// One message box as the modal hook saw it; the defaulted == lets whole vectors be compared in
// EXPECT_EQ.
struct SBox
{
    std::string caption;
    std::string text;
    UINT type;
    bool operator==(const SBox&) const = default;
};

std::ostream& operator<<(std::ostream& out, const SBox& box)
{
    // The text is cut to 40 characters for failure output.
    return out << "{" << box.caption << ", " << box.text.substr(0, 40) << ", " << box.type << "}";
}

// Replaces the modal loop and the shell launcher with recorders, so no real box or browser
// appears; m_answer and m_launcherWorks decide how they respond.
class CUpdateTest : public CCheckerTest
{
protected:
    void SetUp() override
    {
        CCheckerTest::SetUp();
        // Only message boxes are recorded and answered with m_answer; any other modal loop is
        // cancelled without a trace.
        m_previousHook = SetModalLoopHook([this](const SModalLoop& loop) -> INT_PTR {
            if (loop.kind != EModalKind::MessageBox)
                return IDCANCEL;
            m_boxes.push_back({loop.caption, loop.text, loop.type});
            return m_answer;
        });
        // Records each address it is asked to open and reports m_launcherWorks, so a browser that
        // fails to start can be simulated.
        m_previousLauncher = SetShellLauncher([this](const std::string& url) {
            m_launched.push_back(url);
            return m_launcherWorks;
        });
    }
    void TearDown() override
    {
        // Puts the previous hook and launcher back so later tests see the state from before SetUp.
        SetModalLoopHook(m_previousHook);
        SetShellLauncher(m_previousLauncher);
    }

    // One page load: a new object given the page's parameters, then UpdateProduct.
    HRESULT LoadPage(const char* product, const char* required, const char* url, const char* language,
                     IDispatch* window)
    {
        // A new object for each load, as a page would create. The check cookie lives in the
        // registry store, so what one load notes is seen by the next.
        CScriptObject checker = Create();
        EXPECT_EQ(checker.Put("ProductName", product), S_OK);
        EXPECT_EQ(checker.Put("VersionRequired", required), S_OK);
        EXPECT_EQ(checker.Put("URL", url), S_OK);
        EXPECT_EQ(checker.Put("Language", language), S_OK);
        // With a page window the origin is the window's host. Without one, CurrentUrl "unit:80" is
        // the origin, which is why the message box cases look up their cookie under "unit:80".
        if (window) {
            EXPECT_EQ(checker.Put("HtmlWindow", window), S_OK);
        } else {
            EXPECT_EQ(checker.Put("CurrentUrl", "unit:80"), S_OK);
        }
        HRESULT hr = checker.Call("UpdateProduct");
        // Read after the call: TextsPerLanguage expects it to hold the text the user was shown.
        m_message = checker.Text("ErrorMessage");
        return hr;
    }

    // The default answer declines any box a case did not set an answer for.
    INT_PTR m_answer = IDCANCEL;
    bool m_launcherWorks = true;
    std::vector<SBox> m_boxes;
    std::vector<std::string> m_launched;
    std::string m_message;
    ModalLoopHook m_previousHook;
    ShellLauncher m_previousLauncher;
};

TEST_F(CUpdateTest, TheUserIsToldOncePerRequiredVersionAndOrigin)
{
    SetInstalledVersion("PageViewer", "1.0");
    CComPtr<CTestHtmlWindow> window = CTestHtmlWindow::Create("unit:8080");
    const std::string asked = FrenchRedirect("PageViewer", "2.0");
    const std::string navigated = "http://q.example/fr/update.htm?origin='unit:8080'";
    struct SStep
    {
        const char* required;
        CTestHtmlWindow::EConfirm answer;
        SCalls calls;
        const char* cookie; // the version noted for unit:8080 afterwards
    };
    // The steps run in order on one origin and share the registry. "2.0" cancelled notes 2.0;
    // "2.0" and "1.5" are then at or below it and stay silent; "10.0" is numerically above 2.0 and
    // asks again; "10.1" accepted navigates and leaves 10.0 noted; so the last "10.1" asks once
    // more.
    const SStep steps[] = {
        // Cancel: noted, and the next page load on this origin stays silent.
        {"2.0", CTestHtmlWindow::EConfirm::Cancel, {{"confirm", asked}}, "2.0"},
        {"2.0", CTestHtmlWindow::EConfirm::Ok, {}, "2.0"},
        {"1.5", CTestHtmlWindow::EConfirm::Ok, {}, "2.0"},
        // A higher requirement asks again, compared as numbers (10.0 is above 2.0).
        {"10.0",
         CTestHtmlWindow::EConfirm::Cancel,
         {{"confirm", FrenchRedirect("PageViewer", "10.0")}},
         "10.0"},
        {"10.1",
         CTestHtmlWindow::EConfirm::Ok,
         {{"confirm", FrenchRedirect("PageViewer", "10.1")}, {"navigate", navigated}},
         "10.0"},
        // The navigation succeeded: nothing was noted, so the next load asks again.
        {"10.1",
         CTestHtmlWindow::EConfirm::Cancel,
         {{"confirm", FrenchRedirect("PageViewer", "10.1")}},
         "10.1"},
    };
    for (const SStep& step : steps) {
        // Cleared for each step, so only the calls of this load are compared.
        window->calls.clear();
        window->confirmAnswer = step.answer;
        EXPECT_EQ(LoadPage("PageViewer", step.required, kUpdateUrl, "FRA", window), S_OK) << step.required;
        EXPECT_EQ(window->calls, step.calls) << step.required;
        EXPECT_EQ(UserText(CookieKey("PageViewer"), "unit:8080"), step.cookie) << step.required;
    }
    // With a page window, the confirm and alert go through the window and no message box is shown.
    EXPECT_TRUE(m_boxes.empty());
}

TEST_F(CUpdateTest, FailuresOfThePageWindow)
{
    struct SCase
    {
        const char* product;
        const char* url;
        CTestHtmlWindow::EConfirm answer;
        HRESULT navigateResult;
        SCalls calls;
    };
    // "ENU" maps to "uk" in the address.
    const std::string target = "http://q.example/uk/update.htm?origin='unit:8080'";
    const SCase cases[] = {
        // A confirm that fails is no consent.
        {"FailConfirm",
         kUpdateUrl,
         CTestHtmlWindow::EConfirm::Fail,
         S_OK,
         {{"confirm", EnglishRedirect("FailConfirm", "2.0")}}},
        {"FailNavigate",
         kUpdateUrl,
         CTestHtmlWindow::EConfirm::Ok,
         E_FAIL,
         {{"confirm", EnglishRedirect("FailNavigate", "2.0")},
          {"navigate", target},
          {"alert", "Failed to connect to web site " + target + "."}}},
        // Without an update page: told, nothing to open.
        {"NoPage", "", CTestHtmlWindow::EConfirm::Ok, S_OK, {{"alert", EnglishContact("NoPage", "2.0")}}},
    };
    for (const SCase& c : cases) {
        // Each case uses its own product, so one case's cookie cannot silence the next.
        SetInstalledVersion(c.product, "1.0");
        CComPtr<CTestHtmlWindow> window = CTestHtmlWindow::Create("unit:8080");
        window->confirmAnswer = c.answer;
        window->navigateResult = c.navigateResult;
        // UpdateProduct still returns S_OK when navigation fails; the failure reaches the user as
        // an alert naming the target address.
        EXPECT_EQ(LoadPage(c.product, "2.0", c.url, "ENU", window), S_OK) << c.product;
        EXPECT_EQ(window->calls, c.calls) << c.product;
        // Each time the user was not sent to the page, which is noted.
        EXPECT_EQ(UserText(CookieKey(c.product), "unit:8080"), "2.0") << c.product;
    }
}

TEST_F(CUpdateTest, MessageBoxesWithoutAPageWindow)
{
    // The redirect question is asked with OK and Cancel buttons and an exclamation icon.
    const UINT ask = MB_OKCANCEL | MB_ICONEXCLAMATION;
    struct SCase
    {
        const char* product;
        const char* url;
        INT_PTR answer;
        bool launcherWorks;
        HRESULT hr;
        std::vector<SBox> boxes;
        std::vector<std::string> launched;
        const char* cookie;
    };
    // In BoxOk the launcher opened the page, so no cookie is expected. BoxNoBrowser gets the
    // question, then an error box, and notes 2.0. BoxNoPage shows the contact text with only OK.
    const SCase cases[] = {
        {"BoxOk",
         kUpdateUrl,
         IDOK,
         true,
         S_OK,
         {{"BoxOk", EnglishRedirect("BoxOk", "2.0"), ask}},
         {"http://q.example/uk/update.htm?origin='unit:80'"},
         "<none>"},
        {"BoxCancel",
         kUpdateUrl,
         IDCANCEL,
         true,
         S_OK,
         {{"BoxCancel", EnglishRedirect("BoxCancel", "2.0"), ask}},
         {},
         "2.0"},
        {"BoxNoBrowser",
         kUpdateUrl,
         IDOK,
         false,
         S_OK,
         {{"BoxNoBrowser", EnglishRedirect("BoxNoBrowser", "2.0"), ask},
          {"BoxNoBrowser", "Failed to start your browser.", MB_OK | MB_ICONERROR}},
         {"http://q.example/uk/update.htm?origin='unit:80'"},
         "2.0"},
        {"BoxNoPage",
         "",
         IDOK,
         true,
         S_OK,
         {{"BoxNoPage", EnglishContact("BoxNoPage", "2.0"), MB_OK | MB_ICONEXCLAMATION}},
         {},
         "2.0"},
        // Only web addresses are opened, and without a page nothing resolves a relative one:
        // refused before the user is asked.
        {"BoxFile", "file:///etc/passwd", IDOK, true, E_INVALIDARG, {}, {}, "<none>"},
        {"BoxScript", "javascript:alert(1)", IDOK, true, E_INVALIDARG, {}, {}, "<none>"},
        {"BoxRelative", "update.htm", IDOK, true, E_INVALIDARG, {}, {}, "<none>"},
    };
    for (const SCase& c : cases) {
        SetInstalledVersion(c.product, "1.0");
        // Recorders and answers are reset for each case, since the fixture keeps them across the
        // loop.
        m_boxes.clear();
        m_launched.clear();
        m_answer = c.answer;
        m_launcherWorks = c.launcherWorks;
        // The refused addresses make the call fail with E_INVALIDARG before any box is shown or
        // anything is noted.
        EXPECT_EQ(LoadPage(c.product, "2.0", c.url, "ENU", nullptr), c.hr) << c.product;
        EXPECT_EQ(m_boxes, c.boxes) << c.product;
        EXPECT_EQ(m_launched, c.launched) << c.product;
        EXPECT_EQ(UserText(CookieKey(c.product), "unit:80"), c.cookie) << c.product;
    }
}

TEST_F(CUpdateTest, AnObjectThatIsNoPageWindowLeavesTheMessageBoxes)
{
    SetInstalledVersion("NotAWindow", "1.0");
    CComPtr<IHTMLLocation> location;
    // A location object is a dispatch object but not a page window.
    ASSERT_EQ(CreateComObject<qxtesting::CTestHtmlLocation>(
                  IID_IHTMLLocation, location.ReleaseAndGetVoidAddress(), std::string("unit:8080")),
              S_OK);
    CScriptObject checker = Create();
    // Assigning it succeeds, but the property reads back as a null dispatch, so the checker
    // behaves as if no window were given.
    ASSERT_EQ(checker.Put("HtmlWindow", static_cast<IDispatch*>(location.Get())), S_OK);
    CVariant held;
    ASSERT_EQ(checker.Invoke("HtmlWindow", DISPATCH_PROPERTYGET, {}, &held), S_OK);
    EXPECT_EQ(held.vt, VT_DISPATCH);
    EXPECT_EQ(held.pdispVal, nullptr);
    ASSERT_EQ(checker.Put("ProductName", "NotAWindow"), S_OK);
    ASSERT_EQ(checker.Put("VersionRequired", "2.0"), S_OK);
    // With no URL set, the ErrorMessage given by the caller is shown as it stands in an OK-only
    // box.
    ASSERT_EQ(checker.Put("ErrorMessage", "Please update."), S_OK);
    m_answer = IDOK;
    EXPECT_EQ(checker.Call("UpdateProduct"), S_OK);
    const std::vector<SBox> expected = {{"NotAWindow", "Please update.", MB_OK | MB_ICONEXCLAMATION}};
    EXPECT_EQ(m_boxes, expected);
}

TEST_F(CUpdateTest, TextsPerLanguage)
{
    CComPtr<CTestHtmlWindow> window = CTestHtmlWindow::Create("lang.example");
    // Cancel on a shared window. Each case has its own product, so each load asks exactly once.
    window->confirmAnswer = CTestHtmlWindow::EConfirm::Cancel;
    struct SCase
    {
        const char* product;
        const char* language;
        const char* url;
        std::string message;
    };
    const SCase cases[] = {
        {"LangEnu", "ENU", kUpdateUrl, EnglishRedirect("LangEnu", "2.0")},
        {"LangFra", "FRA", kUpdateUrl, FrenchRedirect("LangFra", "2.0")},
        {"LangFraLower", "fra", "",
         std::string("Pour accéder à cette page, vous avez besoin d'une mise à jour de "
                     "LangFraLower (Version 2.0).\nVeuillez contacter votre administrateur "
                     "réseau ou vous connecter au site Web de Quillmark "
                     "(www.quillmark.example) pour télécharger cette mise à jour.")},
        // A language without texts of its own speaks English.
        {"LangDeu", "DEU", "", EnglishContact("LangDeu", "2.0")},
    };
    for (const SCase& c : cases) {
        SetInstalledVersion(c.product, "1.0");
        window->calls.clear();
        EXPECT_EQ(LoadPage(c.product, "2.0", c.url, c.language, window), S_OK) << c.product;
        EXPECT_EQ(m_message, c.message) << c.product;
        // Exactly one call, either the confirm or the alert, and its text must equal ErrorMessage.
        ASSERT_EQ(window->calls.size(), 1u) << c.product;
        EXPECT_EQ(window->calls[0].text, c.message) << c.product;
    }
}

TEST_F(CUpdateTest, TheOriginIsTheRealPagesHost)
{
    struct SCase
    {
        const char* name;
        const char* windowHost; // null: no page window
        HRESULT locationResult;
        const char* origin;
    };
    // The window's host wins over a script's CurrentUrl. A window whose host is empty, or whose
    // location fails, gives "localhost". Only without a window does CurrentUrl count.
    const SCase cases[] = {
        // A script's CurrentUrl does not stand in for the page it runs in.
        {"window", "unit:8080", S_OK, "unit:8080"},
        {"file page", "", S_OK, "localhost"},
        {"no location", "unit:8080", E_FAIL, "localhost"},
        {"no window", nullptr, S_OK, "script.example"},
    };
    for (const SCase& c : cases) {
        CScriptObject checker = Create();
        // Set before HtmlWindow; once a window is set, reading CurrentUrl gives the window's
        // origin instead.
        ASSERT_EQ(checker.Put("CurrentUrl", "script.example"), S_OK);
        CComPtr<CTestHtmlWindow> window;
        if (c.windowHost) {
            window = CTestHtmlWindow::Create(c.windowHost);
            window->locationResult = c.locationResult;
            ASSERT_EQ(checker.Put("HtmlWindow", static_cast<IDispatch*>(window.Get())), S_OK);
        }
        EXPECT_EQ(checker.Text("CurrentUrl"), c.origin) << c.name;
        // The origin is part of the product name, so each case writes its own key.
        const std::string product = std::string("Origin") + (c.windowHost ? c.windowHost : "none") + c.origin;
        ASSERT_EQ(checker.Put("ProductName", product), S_OK);
        ASSERT_EQ(checker.Put("VersionRequired", "3.0"), S_OK);
        // Notes VersionRequired under the product's key, in a value named by the origin;
        // CheckCookie then reads 1.
        EXPECT_EQ(checker.Call("SetCheckCookie"), S_OK) << c.name;
        EXPECT_EQ(UserText(CookieKey(product), c.origin), "3.0") << c.name;
        EXPECT_EQ(checker.Long("CheckCookie"), 1) << c.name;
    }
}

TEST_F(CUpdateTest, CookieNamesFromThePageAreEscapedAndBounded)
{
    CScriptObject checker = Create();
    ASSERT_EQ(checker.Put("VersionRequired", "2.0"), S_OK);
    // A backslash in the origin is escaped to %5C in the value name.
    ASSERT_EQ(checker.Put("CurrentUrl", "unit\\x"), S_OK);
    // A "\" in a product name stays in its one key.
    ASSERT_EQ(checker.Put("ProductName", "Suite\\..\\Viewer"), S_OK);
    EXPECT_EQ(checker.Call("SetCheckCookie"), S_OK);
    // The product's backslashes become %5C, so "Suite\..\Viewer" is one key and no key "Suite" is
    // created.
    EXPECT_EQ(UserText(CookieKey("Suite%5C..%5CViewer"), "unit%5Cx"), "2.0");
    EXPECT_EQ(UserText(CookieKey("Suite\\..\\Viewer"), "unit%5Cx"), "<none>");
    EXPECT_EQ(UserText("Software\\Quillmark\\VersionChecker\\Suite", nullptr), "<none>");
    EXPECT_EQ(checker.Long("CheckCookie"), 1);

    struct SCase
    {
        std::string product;
        std::string required;
        std::string origin;
        HRESULT hr;
    };
    // Limits as the cases show: a 100-character product name or required version is refused; 99
    // '%' characters escape to 297 bytes and are refused; an origin of 1024 characters passes and
    // 1025 does not.
    const SCase cases[] = {
        {"", "2.0", "unit", E_INVALIDARG},
        {"P", "", "unit", E_INVALIDARG},
        {"P", "2.0", "", E_INVALIDARG},
        {std::string(100, 'p'), "2.0", "unit", E_INVALIDARG},
        // Within the character limit, but three bytes a character once escaped: too long a key.
        {std::string(99, '%'), "2.0", "unit", E_INVALIDARG},
        {"P", std::string(100, '2'), "unit", E_INVALIDARG},
        {"P", "2.0", std::string(1025, 'h'), E_INVALIDARG},
        {"P", "2.0", std::string(1024, 'h'), S_OK},
    };
    for (const SCase& c : cases) {
        CScriptObject page = Create();
        ASSERT_EQ(page.Put("ProductName", c.product), S_OK);
        ASSERT_EQ(page.Put("VersionRequired", c.required), S_OK);
        ASSERT_EQ(page.Put("CurrentUrl", c.origin), S_OK);
        EXPECT_EQ(page.Call("SetCheckCookie"), c.hr) << c.product.substr(0, 10) << " " << c.origin.size();
    }
    // UpdateProduct refuses the same overlong name with E_INVALIDARG, reading CheckCookie gives
    // -999, and no box is shown.
    CScriptObject overlong = Create();
    ASSERT_EQ(overlong.Put("ProductName", std::string(100, 'p')), S_OK);
    ASSERT_EQ(overlong.Put("VersionRequired", "2.0"), S_OK);
    EXPECT_EQ(overlong.Call("UpdateProduct"), E_INVALIDARG);
    EXPECT_EQ(overlong.Long("CheckCookie"), -999) << "the read is refused as well";
    EXPECT_TRUE(m_boxes.empty());
}

} // namespace
