#include "jpeg_image.h"

#include <turbojpeg.h>

#include <algorithm>
#include <stdexcept>

namespace camera_sim::vision {
namespace {

struct Canvas {
    int width, height;
    std::vector<uint8_t> rgb;
    Canvas(int w, int h, uint8_t grey) : width(w), height(h), rgb(static_cast<size_t>(w * h * 3), grey) {}

    void square(const Box& b, uint8_t r, uint8_t g, uint8_t bl)
    {
        const int side = 8 + (b.size & 0x1F);
        const int x0 = (b.x & 0x7FFF) % width, y0 = (b.y & 0x7FFF) % height;
        for (int y = y0; y < std::min(height, y0 + side); ++y)
            for (int x = x0; x < std::min(width, x0 + side); ++x) {
                uint8_t* p = &rgb[static_cast<size_t>((y * width + x) * 3)];
                p[0] = r;
                p[1] = g;
                p[2] = bl;
            }
    }
};

Bytes Compress(const Canvas& c)
{
    tjhandle tj = tjInitCompress();
    if (!tj)
        throw std::runtime_error("tjInitCompress failed");
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    const int r = tjCompress2(tj, c.rgb.data(), c.width, 0, c.height, TJPF_RGB, &jpeg, &size, TJSAMP_420, 85, 0);
    Bytes out;
    if (r == 0)
        out.assign(jpeg, jpeg + size);
    tjFree(jpeg);
    tjDestroy(tj);
    if (r != 0)
        throw std::runtime_error("tjCompress2 failed");
    return out;
}

}  // namespace

Bytes SceneJpeg(const Scene& scene)
{
    Canvas c(imageWidth, imageHeight, 96);
    for (const Box& b : scene.bodies)
        c.square(b, 200, 200, 200);
    for (const Box& h : scene.hands)
        c.square(h, 200, 160, 120);
    for (const Face& f : scene.faces)
        c.square(f.box, 240, 220, 180);
    for (const Pet& p : scene.pets)
        c.square(p.box, 120, 200, 120);
    return Compress(c);
}

Bytes FaceJpeg(const Face& face)
{
    Canvas c(64, 64, 64);
    c.square({8, 8, static_cast<int16_t>(face.box.size), 0}, 240, 220, 180);
    return Compress(c);
}

}  // namespace camera_sim::vision
