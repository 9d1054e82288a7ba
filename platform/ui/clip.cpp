#include "clip.h"

#include <algorithm>

namespace ui {

Area Intersect(const Area& a, const Area& b)
{
    const int64_t left = std::max(a.x, b.x), top = std::max(a.y, b.y);
    const int64_t right = std::min(a.x + a.w, b.x + b.w), bottom = std::min(a.y + a.h, b.y + b.h);
    return Area{left, top, right - left, bottom - top};
}

bool ClipCopy(int dstWidth, int dstHeight, int& x, int& y, int& w, int& h, int srcWidth, int srcHeight, int& sx,
              int& sy)
{
    // The source surface seen from the destination: moved by the copy's offset.
    const int64_t shiftX = int64_t{x} - sx, shiftY = int64_t{y} - sy;
    const Area copied =
        Intersect(OnSurface(Area{x, y, w, h}, dstWidth, dstHeight), Area{shiftX, shiftY, srcWidth, srcHeight});
    if (copied.Empty())
        return false;
    // Everything left lies on both surfaces, so it fits in int.
    x = int(copied.x), y = int(copied.y), w = int(copied.w), h = int(copied.h);
    sx = int(copied.x - shiftX), sy = int(copied.y - shiftY);
    return true;
}

}  // namespace ui
