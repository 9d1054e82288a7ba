/*
 * Icon handles are raw pointers to BitmapData read once per id from BMP files and cached in a map
 * under a mutex. IconPixmap turns the magenta key pixels transparent for Qt widgets, and
 * CDC::DrawIcon copies only the non-key pixels into the DC's target, then reports the change.
 */
#include <QPixmap>
#include <map>
#include <mutex>

#include "gdi.h"
#include "resources.h"
#include "window_internal.h"

namespace ui {
namespace {

constexpr COLORREF kIconKey = RGB(255, 0, 255);

std::mutex g_iconLock;
std::map<UINT, std::shared_ptr<BitmapData>>& Icons()
{
    static std::map<UINT, std::shared_ptr<BitmapData>> icons;
    return icons;
}

BitmapData* DataOf(HICON icon) { return reinterpret_cast<BitmapData*>(icon); }

}  // namespace

HICON LoadIconResource(UINT id)
{
    std::lock_guard<std::mutex> hold(g_iconLock);
    // operator[] makes an empty slot for a new id; a failed read leaves it null, so the next call
    // tries the file again.
    auto& slot = Icons()[id];
    if (!slot) {
        std::string path = BitmapPath(id);
        // The last "bitmap" in the bitmap path becomes "icon", naming the file beside the bitmaps.
        path.replace(path.rfind("bitmap"), 6, "icon");
        slot = ReadBmpFile(path);
    }
    // Entries are never erased, so the handle stays valid for the program's lifetime.
    return reinterpret_cast<HICON>(slot.get());
}

QPixmap IconPixmap(HICON icon)
{
    BitmapData* data = DataOf(icon);
    if (!data)
        return QPixmap();
    std::lock_guard<std::recursive_mutex> hold(data->lock);
    QImage image = data->ToImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (data->Get(x, y) == kIconKey)
                image.setPixel(x, y, qRgba(0, 0, 0, 0));
    return QPixmap::fromImage(image);
}

}  // namespace ui

BOOL CDC::DrawIcon(int x, int y, HICON icon)
{
    ui::BitmapData* data = ui::DataOf(icon);
    auto target = Target();
    if (!data || !target)
        return FALSE;
    {
        std::lock_guard<std::recursive_mutex> holdIcon(data->lock);
        std::lock_guard<std::recursive_mutex> holdTarget(target->lock);
        for (int iy = 0; iy < data->height; ++iy)
            for (int ix = 0; ix < data->width; ++ix) {
                COLORREF c = data->Get(ix, iy);
                // Each pixel is clipped alone, so an icon partly off the target draws only its
                // visible part.
                if (c != ui::kIconKey && target->Contains(x + ix, y + iy))
                    target->Set(x + ix, y + iy, c);
            }
    }
    // Called after both locks are released, so the window shows the new pixels.
    Changed();
    return TRUE;
}

BOOL DrawIcon(HDC dc, int x, int y, HICON icon)
{
    CDC* cdc = CDC::FromHandle(dc);
    return cdc ? cdc->DrawIcon(x, y, icon) : FALSE;
}
