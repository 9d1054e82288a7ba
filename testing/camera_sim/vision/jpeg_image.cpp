/*
 * Each image is drawn as an RGB canvas and compressed with libjpeg-turbo at quality 85 with 4:2:0
 * sampling. Plain scenes are drawn as a grey 320x240 frame with one coloured square per object,
 * drawn in the order bodies, hands, faces, pets, so later ones cover earlier ones. Staged scenes
 * scale sensor coordinates to 1280x720 and draw each person as filled ellipses on a wall colour.
 */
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
        // The side is 8 to 39 pixels, taken from the low 5 bits of size. The position drops the
        // sign bit and wraps into the canvas, so x = -1 gives 32767 % 320 = 127. Squares are cut
        // at the right and bottom edges.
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

    void fill(int x0, int y0, int x1, int y1, const uint8_t colour[3], bool round)
    {
        // The ellipse test uses doubled coordinates to stay in integers: a point is inside when
        // (dx/rx)² + (dy/ry)² ≤ 1, with dx and dy doubled and rx and ry full widths. The box
        // itself is clipped to the canvas.
        const int cx2 = x0 + x1, cy2 = y0 + y1, rx = std::max(1, x1 - x0), ry = std::max(1, y1 - y0);
        for (int y = std::max(0, y0); y < std::min(height, y1); ++y)
            for (int x = std::max(0, x0); x < std::min(width, x1); ++x) {
                const long dx = 2L * x - cx2, dy = 2L * y - cy2;  // twice the distance from the centre
                if (round && dx * dx * ry * ry + dy * dy * rx * rx > 1L * rx * rx * ry * ry)
                    continue;
                std::copy(colour, colour + 3, &rgb[static_cast<size_t>((y * width + x) * 3)]);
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
    // A pitch of 0 lets the library take width × 3 as the row length.
    const int r = tjCompress2(tj, c.rgb.data(), c.width, 0, c.height, TJPF_RGB, &jpeg, &size, TJSAMP_420, 85, 0);
    Bytes out;
    if (r == 0)
        out.assign(jpeg, jpeg + size);
    // The buffer is freed and the handle destroyed before the throw, so a failed compression
    // releases both.
    tjFree(jpeg);
    tjDestroy(tj);
    if (r != 0)
        throw std::runtime_error("tjCompress2 failed");
    return out;
}

// People of a staged scene: a head (its colour tells the person) above shoulders, on a plain wall.
Bytes StagedJpeg(const Scene& scene)
{
    Canvas c(stagedWidth, stagedHeight, 0);
    const uint8_t wall[3] = {70, 90, 110}, shirt[3] = {40, 50, 60}, eye[3] = {20, 20, 20};
    c.fill(0, 0, c.width, c.height, wall, false);
    // Faces and people are paired by index; extra entries on either side are not drawn.
    for (size_t i = 0; i < scene.faces.size() && i < scene.people.size(); ++i) {
        const Box& b = scene.faces[i].box;
        // Sensor coordinates are scaled to the staged canvas. The head radius is half the scaled
        // face size, and at least 4.
        const int x = b.x * stagedWidth / sensorWidth, y = b.y * stagedHeight / sensorHeight;
        const int r = std::max(4, b.size * stagedWidth / sensorWidth / 2);
        const int p = scene.people[i];
        // The skin colour is derived from the person number, so each person has a steady colour:
        // person 1 gives 187, 163, 151.
        const uint8_t skin[3] = {static_cast<uint8_t>(150 + p * 37 % 100), static_cast<uint8_t>(110 + p * 53 % 90),
                                 static_cast<uint8_t>(80 + p * 71 % 80)};
        // The shirt is an ellipse below the head, 4r wide on each side, from y + r to y + 4r. It
        // is drawn first, then the head circle, then two small eyes just above the head's centre.
        c.fill(x - 2 * r, y + r, x + 2 * r, y + 4 * r, shirt, true);
        c.fill(x - r, y - r, x + r, y + r, skin, true);
        c.fill(x - r / 2, y - r / 4, x - r / 4, y, eye, true);
        c.fill(x + r / 4, y - r / 4, x + r / 2, y, eye, true);
    }
    return Compress(c);
}

}  // namespace

Bytes SceneJpeg(const Scene& scene)
{
    if (scene.staged)
        return StagedJpeg(scene);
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
    // The square is drawn at 8,8 with the face's size, so its side is 8 plus the low 5 bits of
    // that size.
    c.square({8, 8, static_cast<int16_t>(face.box.size), 0}, 240, 220, 180);
    return Compress(c);
}

Bytes PlainJpeg(int width, int height) { return Compress(Canvas(width, height, 128)); }

}  // namespace camera_sim::vision
