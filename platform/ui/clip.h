// Rectangles cut to what lies on a surface, worked out in 64 bits: a corner and an extent anywhere in int add
// up without overflow, so every drawing call cuts its rectangles here before any other arithmetic on them.
#pragma once

#include <cstdint>

namespace ui {

// A rectangle by its top-left corner and its size.
struct Area {
    int64_t x = 0, y = 0, w = 0, h = 0;
    bool Empty() const { return w <= 0 || h <= 0; }
};

// The part of a that lies inside b; empty when none does.
Area Intersect(const Area& a, const Area& b);
// The part of a that lies on a width x height surface.
inline Area OnSurface(const Area& a, int width, int height) { return Intersect(a, Area{0, 0, width, height}); }
// Whether a, with no negative extent, lies wholly on a width x height surface.
inline bool Inside(const Area& a, int width, int height)
{
    return a.x >= 0 && a.y >= 0 && a.w >= 0 && a.h >= 0 && a.x + a.w <= width && a.y + a.h <= height;
}

// Narrows a copy of w x h pixels from (sx, sy) of a source to (x, y) of a destination to what lies inside
// both; false when nothing does.
bool ClipCopy(int dstWidth, int dstHeight, int& x, int& y, int& w, int& h, int srcWidth, int srcHeight, int& sx,
              int& sy);

// Where the pixels of a stretched copy come from: destination pixel x + d (of w) takes source pixel
// sx + d * sw / w, rounded down. Visits only the destination pixels on the surface, in rows, each with its
// source pixel, without a division per pixel; visit(tx, ty, fx, fy).
template <typename Visit>
void ForEachStretched(const Area& to, const Area& from, const Area& visible, Visit visit)
{
    const int64_t firstX = visible.x - to.x, firstY = visible.y - to.y;
    const int64_t columnStep = from.w / to.w, columnCarry = from.w % to.w;
    const int64_t rowStep = from.h / to.h, rowCarry = from.h % to.h;
    int64_t fy = from.y + firstY * from.h / to.h, rowRest = firstY * from.h % to.h;
    for (int64_t ty = visible.y; ty < visible.y + visible.h; ++ty) {
        int64_t fx = from.x + firstX * from.w / to.w, columnRest = firstX * from.w % to.w;
        for (int64_t tx = visible.x; tx < visible.x + visible.w; ++tx) {
            visit(tx, ty, fx, fy);
            fx += columnStep;
            if ((columnRest += columnCarry) >= to.w)
                columnRest -= to.w, ++fx;
        }
        fy += rowStep;
        if ((rowRest += rowCarry) >= to.h)
            rowRest -= to.h, ++fy;
    }
}

}  // namespace ui
