// A memory DC for the length of one drawing, with the bitmaps it is given: each is selected in
// turn, and the DC's first bitmap goes back in and the given ones are deleted at the end.
#ifndef QX_MODEL_DRAW_SCRATCHDC_H
#define QX_MODEL_DRAW_SCRATCHDC_H

#include "gdi/dc.h"

#include <vector>

class CScratchDC
{
public:
    // Compatible with the reference DC (the screen without one).
    explicit CScratchDC(CDC* reference = nullptr) { m_dc.CreateCompatibleDC(reference); }
    ~CScratchDC()
    {
        if (m_original != nullptr)
            ::SelectObject(m_dc.m_hDC, m_original);
        for (HBITMAP bitmap : m_owned)
            ::DeleteObject(bitmap);
    }
    CScratchDC(const CScratchDC&) = delete;
    CScratchDC& operator=(const CScratchDC&) = delete;

    // Takes the bitmap and selects it; FALSE (the bitmap deleted) for a null one or a DC
    // that refuses it.
    BOOL Hold(HBITMAP bitmap)
    {
        if (bitmap == nullptr)
            return FALSE;
        m_owned.push_back(bitmap);
        HGDIOBJ previous = ::SelectObject(m_dc.m_hDC, bitmap);
        if (previous == nullptr)
            return FALSE;
        if (m_original == nullptr)
            m_original = previous;
        return TRUE;
    }
    // A colour bitmap of the screen's depth (monochrome when mono is set), held.
    BOOL HoldNew(int width, int height, BOOL mono)
    {
        return Hold(::CreateBitmap(width, height, 1, mono ? 1 : 32, nullptr));
    }
    BOOL IsValid() const { return m_dc.m_hDC != nullptr; }

    CDC* operator->() { return &m_dc; }
    CDC* Get() { return &m_dc; }

private:
    CDC m_dc;
    HGDIOBJ m_original = nullptr;
    std::vector<HBITMAP> m_owned;
};

#endif
