// The picture readers of the form model over arbitrary bytes. The first byte picks the reader:
// a picture record, an object picture record (a linked name looks in an empty forms folder),
// a PNG, JPEG or GIF file, or a ".bmp" or icon file on disk. A reader may throw the archive's
// exceptions, nothing else; a record that loads stores and loads again to the same bytes; every
// picture taken is drawn, made a device bitmap and turned, so that the drawing layer reads it.
#include "model/draw/dib.h"
#include "model/draw/extdib.h"
#include "model/draw/offscreen.h"
#include "model/draw/picturefile.h"
#include "model/standin/standin.h"

#include "archive/archive.h"
#include "archive/file.h"
#include "gdi/surface.h"

#include <QImage>
#include <QRegion>

#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// An empty forms folder of its own, and the picture files written for the file readers.
struct CStage
{
    CStage() : runtime(log)
    {
        char pattern[] = "/tmp/qxpicturefuzz-XXXXXX";
        if (const char* made = mkdtemp(pattern))
            folder = made;
        runtime.m_settings.m_formsFolder = (folder + "/forms").c_str();
    }
    CCallLog log;
    CStandInRuntime runtime;
    std::string folder;
};

CStage& Stage()
{
    static CStage stage;
    return stage;
}

std::vector<BYTE> Store(CObject& object)
{
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        object.Serialize(ar);
        ar.Close();
    }
    return file.CopyData();
}

template <class T> void Load(T& object, const BYTE* data, size_t size)
{
    CMemFile file(const_cast<BYTE*>(data), UINT(size));
    CArchive ar(&file, CArchive::load);
    object.Serialize(ar);
}

// What a view does with a picture: draws it plain, stretched and transparent, makes its
// device bitmap, and turns it.
void Use(CDib& dib)
{
    if (dib.GetDataSize() == 0)
        return;
    if (!CDib::IsValidBlock(dib.GetBlock(), dib.GetDataSize()))
        abort();
    // A few bytes of run-length data may stand for the largest picture taken; drawing it is
    // right but slow, and teaches the fuzzer nothing.
    if (int64_t(dib.GetWidth()) * dib.GetHeight() > (1 << 18))
        return;
    QImage surface(48, 48, QImage::Format_RGB32);
    surface.fill(0xFFFFFFFF);
    HDC hdc = CreateSurfaceDC(&surface, POINT{0, 0}, QRegion());
    CDC* dc = CDC::FromHandle(hdc);
    dib.SetBitsToDevice(dc, 2, 3);
    dib.StretchToDevice(dc, 0, 0, 17, 9);
    dib.DrawTransparent(dc, 5, 5, 20, 20, RGB(255, 255, 255));
    {
        COffscreenPicture offscreen;
        CExtDib picture;
        picture.CDib::CopyFrom(dib);
        if (PrepareOffscreenDC(&picture, offscreen, nullptr, TRUE, nullptr)) {
            const CRect tile(1, 1, 40, 40);
            CExtDib::DrawTiled(offscreen.m_dc, CPoint(0, 0), offscreen.m_size, CSize(9, 7), RGB(0, 0, 0), dc,
                               &tile);
        }
    }
    CDib target, mask;
    POINT topLeft{};
    dib.TransferPixels({10, 0}, {30, 12}, {0, 18}, {20, 30}, target, mask, topLeft);
    target.SetBitsToDevice(dc, topLeft.x, topLeft.y);
    // Corners on one line: the picture laid along it.
    dib.TransferPixels({3, 40}, {3, 40}, {25, 2}, {25, 2}, target, mask, topLeft);
    target.SetBitsToDevice(dc, topLeft.x, topLeft.y);
    DeleteDC(hdc);
}

template <class T> void RoundTrip(T& object)
{
    const std::vector<BYTE> stored = Store(object);
    T again;
    Load(again, stored.data(), stored.size());
    if (Store(again) != stored)
        abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    CStage& stage = Stage();
    const BYTE mode = data[0];
    ++data;
    --size;
    try {
        switch (mode % 4) {
        case 0: {
            CDib dib;
            Load(dib, data, size);
            RoundTrip(dib);
            Use(dib);
            break;
        }
        case 1: {
            CExtDib picture;
            Load(picture, data, size);
            RoundTrip(picture);
            Use(picture);
            break;
        }
        case 2: {
            COLORREF key = CLR_INVALID;
            HBITMAP bitmap = MakePictureBitmap(DecodePictureFile(data, size), &key);
            if (bitmap != nullptr) {
                CDC dc;
                dc.CreateCompatibleDC(nullptr);
                CDib dib;
                dib.CreateFromBitmap(&dc, CBitmap::FromHandle(bitmap), 0, FALSE);
                DeleteObject(bitmap);
                Use(dib);
            }
            break;
        }
        default: {
            const std::string path = stage.folder + ((mode & 4) ? "/input.ico" : "/input.bmp");
            std::ofstream(path, std::ios::binary | std::ios::trunc)
                .write(reinterpret_cast<const char*>(data), std::streamsize(size));
            CFile file(path.c_str(), CFile::modeRead);
            CDib dib;
            COLORREF key = CLR_INVALID;
            dib.LoadFromFile(file, &key);
            Use(dib);
            break;
        }
        }
    } catch (CArchiveException&) {
    }
    return 0;
}
