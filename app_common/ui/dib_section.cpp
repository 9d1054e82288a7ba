#include "dib_section.h"

BOOL CreateDibSection24(CDC* reference, int width, int height, CBitmap& bitmap)
{
    BITMAPINFO info{};
    BITMAPINFOHEADER& h = info.bmiHeader;
    h.biSize = sizeof(BITMAPINFOHEADER);
    h.biWidth = width;
    h.biHeight = height;
    h.biPlanes = 1;
    h.biBitCount = 24;
    h.biCompression = BI_RGB;
    h.biSizeImage = static_cast<uint32_t>(((width * 3 + 3) / 4 * 4) * height);
    HBITMAP section =
        CreateDIBSection(reference ? reference->GetSafeHdc() : nullptr, &info, DIB_RGB_COLORS, nullptr, nullptr, 0);
    if (!section)
        return FALSE;
    if (!bitmap.Attach(section)) {
        DeleteObject(section);
        return FALSE;
    }
    return TRUE;
}
