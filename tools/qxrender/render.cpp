/*
 * Turns the command line into a picture. ParseArguments fills Options. Render draws either a
 * picture file or the one object read from an archive onto an RGB32 surface filled with the back
 * colour. RenderPage loads a form onto a stage, sets its zoom and client size, starts it and
 * paints the page. When no --size is given, a fixture's surface is what it covers plus an 8-pixel
 * margin and a page's is its page size, both clamped to 1..kMaxSide. Both renderers set the forms
 * folder before anything loads, because pictures the fixture or form names are looked up there.
 */
#include "render.h"
#include "../common/toolsupport.h"
#include "viewerform.h"

#include "model/draw/offscreen.h"
#include "model/object/hyperob.h"
#include "model/services/runtime.h"
#include "model/standin/stage.h"

#include "archive/archive.h"
#include "archive/file.h"
#include "gdi/surface.h"

#include <QRegion>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

namespace qxrender {

namespace {

bool ReadPair(const std::string& text, char separator, LONG& a, LONG& b)
{
    // The format is "%ld<sep>%ld%c", so any trailing text fills tail and makes sscanf return 3.
    // For example "10x20" gives 2 and passes, while "10x20px" gives 3 and is refused. Each value
    // is also held within ±1000000 before it is narrowed to LONG.
    char tail = 0;
    long x = 0, y = 0;
    const char format[] = {'%', 'l', 'd', separator, '%', 'l', 'd', '%', 'c', 0};
    if (std::sscanf(text.c_str(), format, &x, &y, &tail) != 2 || x < -1000000 || x > 1000000 ||
        y < -1000000 || y > 1000000)
        return false;
    a = LONG(x);
    b = LONG(y);
    return true;
}

bool ReadSize(const std::string& text, CSize& size)
{
    // ReadPair alone would accept "0x5" or "5000x10"; a size also needs each side between 1 and
    // kMaxSide.
    return ReadPair(text, 'x', size.cx, size.cy) && size.cx > 0 && size.cy > 0 && size.cx <= kMaxSide &&
           size.cy <= kMaxSide;
}

// The fixture's first bytes tell a picture file from an archive.
bool IsPictureFile(const std::string& path)
{
    BYTE head[8] = {};
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return false;
    // Each signature test checks n first. A 2-byte file has zeroed head[2..3], and without the n
    // >= 4 guard it could match the icon signature. An unopenable file counts as no picture, so
    // Render then reports its archive failure instead.
    const size_t n = std::fread(head, 1, sizeof head, file);
    std::fclose(file);
    static const BYTE png[] = {0x89, 'P', 'N', 'G'}, icon[] = {0, 0, 1, 0}, jpeg[] = {0xFF, 0xD8};
    return (n >= 2 && head[0] == 'B' && head[1] == 'M') || (n >= 4 && std::memcmp(head, png, 4) == 0) ||
           (n >= 4 && std::memcmp(head, icon, 4) == 0) || (n >= 2 && std::memcmp(head, jpeg, 2) == 0) ||
           (n >= 3 && std::memcmp(head, "GIF", 3) == 0);
}

std::string FolderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    // "/a/b.png" gives "/a", "/b.png" gives "/" (a slash at 0 keeps the root), and "b.png" gives
    // ".".
    return slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
}

CSize Clamped(LONG width, LONG height)
{
    return CSize(std::clamp<LONG>(width, 1, kMaxSide), std::clamp<LONG>(height, 1, kMaxSide));
}

QImage DrawPictureFixture(CExtDib& picture, const Options& o, std::string& error)
{
    COffscreenPicture offscreen;
    if (!PrepareOffscreenDC(&picture, offscreen, nullptr, TRUE, nullptr)) {
        error = "the picture cannot be made a device bitmap";
        return QImage();
    }
    // ReadSize only accepts both sides above zero, so stretch.cx > 0 means --stretch was given.
    const CSize drawn = o.stretch.cx > 0 ? o.stretch : offscreen.m_size;
    CSize size = o.size;
    if (size.cx == 0) {
        // With no tile, the picture covers o.at plus its drawn size. For example, a 32x32 picture
        // at (8,8) covers up to (40,40), so the surface is 48x48. With a tile, the tile rectangle
        // decides.
        const CRect covered = o.tile.IsRectEmpty() ? CRect(o.at, drawn) : o.tile;
        size = Clamped(covered.right + 8, covered.bottom + 8);
    }
    QImage surface(size.cx, size.cy, QImage::Format_RGB32);
    surface.fill(QColor(GetRValue(o.back), GetGValue(o.back), GetBValue(o.back)));
    HDC hdc = CreateSurfaceDC(&surface, POINT{0, 0}, QRegion());
    // The tile pointer is passed only for a non-empty tile, which is the drawing's cue to tile
    // rather than place once.
    DrawPicture(offscreen, &picture, o.at, drawn, offscreen.m_size, o.back, CDC::FromHandle(hdc),
                o.dimmed ? kPictureDimmed : 0, o.tile.IsRectEmpty() ? nullptr : &o.tile);
    // The device context made on the surface is deleted before the surface is returned by value.
    DeleteDC(hdc);
    return surface;
}

QImage DrawObjectFixture(CHyperOb& object, const Options& o)
{
    CSize size = o.size;
    if (size.cx == 0) {
        CRect bounds;
        // Only the right and bottom edges of the bounds set the size. The origin stays at (0,0),
        // so the margin is added on those two sides only.
        object.GetBoundsRect(bounds, nullptr);
        size = Clamped(bounds.right + 8, bounds.bottom + 8);
    }
    QImage surface(size.cx, size.cy, QImage::Format_RGB32);
    surface.fill(QColor(GetRValue(o.back), GetGValue(o.back), GetBValue(o.back)));
    HDC hdc = CreateSurfaceDC(&surface, POINT{0, 0}, QRegion());
    object.Paint(CDC::FromHandle(hdc));
    DeleteDC(hdc);
    return surface;
}

// The options followed by a value; any other is a switch or unknown.
bool IsValueOption(const std::string& a)
{
    for (const char* name : {"--size", "--stretch", "--at", "--tile", "--zoom", "--forms", "--back"})
        if (a == name)
            return true;
    return false;
}

} // namespace

bool ParseArguments(const std::vector<std::string>& args, Options& o, std::string& error)
{
    std::vector<std::string> files;
    // Options may come in any order and may repeat, with the last value winning. Any argument not
    // starting with "--" is a file.
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool hasValue = i + 1 < args.size();
        if (a == "--dimmed") {
            o.dimmed = true;
        } else if (a == "--page") {
            o.page = true;
        } else if (a == "--print") {
            o.print = true;
        } else if (IsValueOption(a) && !hasValue) {
            error = a + " needs a value";
            return false;
        } else if (a == "--size") {
            if (!ReadSize(args[++i], o.size)) {
                error = "--size takes WxH, each 1 to 4096";
                return false;
            }
        } else if (a == "--stretch") {
            if (!ReadSize(args[++i], o.stretch)) {
                error = "--stretch takes WxH, each 1 to 4096";
                return false;
            }
        } else if (a == "--at") {
            if (!ReadPair(args[++i], ',', o.at.x, o.at.y)) {
                error = "--at takes X,Y";
                return false;
            }
        } else if (a == "--tile") {
            long l = 0, t = 0, r = 0, b = 0;
            char tail = 0;
            if (std::sscanf(args[++i].c_str(), "%ld,%ld,%ld,%ld%c", &l, &t, &r, &b, &tail) != 4 || l < 0 ||
                t < 0 || r <= l || b <= t || r > kMaxSide || b > kMaxSide) {
                error = "--tile takes L,T,R,B inside 0 to 4096";
                return false;
            }
            o.tile = CRect(int(l), int(t), int(r), int(b));
        } else if (a == "--zoom") {
            long zoom = 0;
            char tail = 0;
            if (std::sscanf(args[++i].c_str(), "%ld%c", &zoom, &tail) != 1 || zoom < kMinZoom ||
                zoom > kMaxZoom) {
                error = "--zoom takes a percentage from " + std::to_string(kMinZoom) + " to " +
                        std::to_string(kMaxZoom);
                return false;
            }
            o.zoom = int(zoom);
        } else if (a == "--forms") {
            o.formsFolder = args[++i];
            if (const std::string problem = qxtool::FolderProblem(o.formsFolder); !problem.empty()) {
                error = "--forms needs a folder: " + o.formsFolder + ": " + problem;
                return false;
            }
        } else if (a == "--back") {
            unsigned rgb = 0;
            char tail = 0;
            // The length check comes first. "%6x" then reads all six digits, e.g. "FF8000" gives
            // 0xFF8000, which splits into red FF, green 80 and blue 00.
            if (args[++i].size() != 6 || std::sscanf(args[i].c_str(), "%6x%c", &rgb, &tail) != 1) {
                error = "--back takes RRGGBB";
                return false;
            }
            o.back = RGB(rgb >> 16, rgb >> 8, rgb);
        } else if (a.rfind("--", 0) == 0) {
            error = "unknown option " + a;
            return false;
        } else {
            files.push_back(a);
        }
    }
    // Exactly two files are needed: the fixture or form first, then the output.
    if (files.size() != 2) {
        error = o.page ? "a form and an output file are needed" : "a fixture and an output file are needed";
        return false;
    }
    // Fixture-only options are found by comparing against their defaults. So "--at 8,8" or "--back
    // FFFFFF" together with --page passes unnoticed, as does "--zoom 100" without it.
    const bool fixtureOnly = o.dimmed || o.stretch.cx > 0 || !o.tile.IsRectEmpty() || o.at != CPoint(8, 8) ||
                             o.back != RGB(255, 255, 255);
    if (o.page && fixtureOnly) {
        error = "--at, --stretch, --tile, --dimmed and --back draw a fixture, not a page";
        return false;
    }
    if (!o.page && (o.print || o.zoom != 100)) {
        error = "--zoom and --print need --page";
        return false;
    }
    o.fixture = files[0];
    o.output = files[1];
    return true;
}

QImage Render(const Options& o, std::string& error)
{
    // A picture fixture is named as a form names a picture: relative to its own folder.
    const bool pictureFile = IsPictureFile(o.fixture);
    // Drawing reads only the forms folder of the run settings: the built-in runtime serves.
    GetHyperRuntime().GetRunSettings().m_formsFolder =
        (pictureFile || o.formsFolder.empty() ? FolderOf(o.fixture) : o.formsFolder).c_str();

    if (pictureFile) {
        const size_t slash = o.fixture.rfind('/');
        // Only the base name is passed, since the forms folder set above already points at the
        // picture's folder.
        const std::string name = slash == std::string::npos ? o.fixture : o.fixture.substr(slash + 1);
        CExtDib picture;
        if (!picture.LoadPicture(name.c_str(), CExtDib::kindFile, FALSE) || picture.GetDataSize() == 0) {
            error = "no picture could be read from it";
            return QImage();
        }
        return DrawPictureFixture(picture, o, error);
    }

    // The object returned by ReadObject is owned here. A CException from opening the file or
    // reading it becomes the error text.
    std::unique_ptr<CObject> object;
    try {
        CFile file(o.fixture.c_str(), CFile::modeRead);
        CArchive ar(&file, CArchive::load);
        object.reset(ar.ReadObject(nullptr));
    } catch (CException&) {
        error = "it is neither a picture file nor an archive of one object";
        return QImage();
    }
    if (auto* hyper = dynamic_cast<CHyperOb*>(object.get()))
        return DrawObjectFixture(*hyper, o);
    // A CDib that is not a CExtDib is copied through the base-class CopyFrom into a CExtDib, which
    // DrawPictureFixture requires.
    if (auto* dib = dynamic_cast<CDib*>(object.get())) {
        CExtDib picture;
        if (auto* ext = dynamic_cast<CExtDib*>(dib))
            picture.CopyFrom(*ext);
        else
            picture.CDib::CopyFrom(*dib);
        return DrawPictureFixture(picture, o, error);
    }
    // A null object and an object of a class that is neither drawable kind get different reasons.
    error = object
                ? std::string("its object (") + object->GetRuntimeClass()->m_lpszClassName + ") does not draw"
                : "it holds no object";
    return QImage();
}

QImage RenderPage(const Options& o, std::string& error)
{
    CFormStage stage;
    // Pictures that a form names are looked for beside it.
    stage.m_runtime.m_settings.m_formsFolder =
        (o.formsFolder.empty() ? FolderOf(o.fixture) : o.formsFolder).c_str();
    // A whole viewer form (header, tables, body) as the viewer's document reads it, else a body.
    if (!qxform::LoadFormFile(stage, o.fixture, error))
        return QImage();
    // A printed page always uses zoom 100, whatever --zoom says. The zoom is set before the page
    // size is read.
    stage.m_view.m_zoom = o.print ? 100 : o.zoom;
    CSize size = o.size;
    if (size.cx == 0) {
        const CSize page = stage.GetPageSize();
        size = Clamped(page.cx, page.cy);
    }
    // The client rectangle is the surface size, from --size or the clamped page size.
    stage.m_view.m_clientRect = CRect(0, 0, size.cx, size.cy);
    try {
        // Start runs before Render. A CException from either gives a null image and the error.
        stage.Start();
        return stage.Render(size, o.print);
    } catch (CException&) {
        error = "the form failed while it ran";
        return QImage();
    }
}

} // namespace qxrender
