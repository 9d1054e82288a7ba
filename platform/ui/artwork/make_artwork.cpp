// Draws the programs' bitmap resources (our own artwork) into BMP files at build time:
//   make_artwork <output folder>
// Button strips: columns x 4 cells; each cell is drawn as it appears on screen and stored upside down,
// from the top: the unused cell, disabled, pressed, normal (the buttons read the strip turned over).
// Wait animation: 42 frames of 396 x 396 on magenta, which the wait dialog keys out. Program icons 128 (the recognition program) and 127 (the launcher).
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// One 24-bit pixel in screen order; WriteBmp reorders it to the blue, green, red that BMP rows
// hold.
struct Rgb {
    uint8_t r, g, b;
};
// Every image starts filled with this colour; pixels left in it are the transparent parts the
// programs key out, around rounded cells, wait frames and icons.
constexpr Rgb kKey{255, 0, 255};

// A width x height pixel grid stored row by row from the top. at does no bounds check; Set drops
// pixels off the grid, so shapes near an edge are clipped rather than written out of range.
struct Image {
    int w, h;
    std::vector<Rgb> px;
    Image(int width, int height, Rgb fill) : w(width), h(height), px(static_cast<size_t>(width * height), fill) {}
    Rgb& at(int x, int y) { return px[static_cast<size_t>(y * w + x)]; }
    void Set(int x, int y, Rgb c)
    {
        if (x >= 0 && y >= 0 && x < w && y < h)
            at(x, y) = c;
    }
};

// Writes img as an uncompressed 24-bit BMP: a 14-byte file header and a 40-byte info header (54
// bytes), then the rows from the bottom up, each padded to a multiple of 4 bytes. Fields not set
// stay zero, which leaves compression off and the resolution unset. Returns false when the file
// cannot be opened, fully written or closed.
bool WriteBmp(const std::string& path, Image& img)
{
    // Example: a 5-pixel row holds 15 bytes and is padded to 16; the rows of the 104-pixel strip
    // are 312 bytes and need no padding.
    int rowBytes = (img.w * 3 + 3) / 4 * 4;
    uint32_t dataSize = static_cast<uint32_t>(rowBytes * img.h);
    std::vector<uint8_t> file(54 + dataSize, 0);
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            file[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
    };
    file[0] = 'B';
    file[1] = 'M';
    put32(2, 54 + dataSize);
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<uint32_t>(img.w));
    // A positive height marks the rows as stored bottom-up, hence the reversed row index below.
    put32(22, static_cast<uint32_t>(img.h));
    // One colour plane, 24 bits per pixel.
    file[26] = 1;
    file[28] = 24;
    put32(34, dataSize);
    for (int y = 0; y < img.h; ++y) {
        // Image row y goes to file row h-1-y, so row 0, the top, is written last.
        uint8_t* row = &file[54 + static_cast<size_t>(rowBytes) * static_cast<size_t>(img.h - 1 - y)];
        for (int x = 0; x < img.w; ++x) {
            Rgb c = img.at(x, y);
            row[x * 3] = c.b;
            row[x * 3 + 1] = c.g;
            row[x * 3 + 2] = c.r;
        }
    }
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = std::fwrite(file.data(), 1, file.size(), f) == file.size();
    // fclose is checked too, since buffered bytes may only fail to reach the file when it is
    // flushed on close.
    return std::fclose(f) == 0 && ok;
}

// Blends a toward b by t (0 gives a, 1 gives b), per channel, rounded: halfway between 250 and 175
// is 212.5, stored as 213.
Rgb Mix(Rgb a, Rgb b, double t)
{
    auto m = [t](uint8_t x, uint8_t y) { return static_cast<uint8_t>(std::lround(x + (y - x) * t)); };
    return Rgb{m(a.r, b.r), m(a.g, b.g), m(a.b, b.b)};
}

// Fills every pixel whose offset from (cx, cy) lies within radius. The scan covers the bounding
// box plus one extra row and column, because the int casts drop fractions, and Set clips whatever
// falls off the image.
void Disc(Image& img, double cx, double cy, double radius, Rgb c)
{
    for (int y = static_cast<int>(cy - radius); y <= static_cast<int>(cy + radius) + 1; ++y)
        for (int x = static_cast<int>(cx - radius); x <= static_cast<int>(cx + radius) + 1; ++x)
            if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius)
                img.Set(x, y, c);
}

// Draws a thick line as discs of diameter width placed about one pixel apart along it. steps is
// the length rounded down plus one, so even a zero-length line gets two discs and the division
// never sees zero.
void Line(Image& img, double x0, double y0, double x1, double y1, double width, Rgb c)
{
    int steps = static_cast<int>(std::hypot(x1 - x0, y1 - y0)) + 1;
    for (int i = 0; i <= steps; ++i) {
        double t = static_cast<double>(i) / steps;
        Disc(img, x0 + (x1 - x0) * t, y0 + (y1 - y0) * t, width / 2, c);
    }
}

enum class Icon { None, Cross, Back, Box, Check };

// One cell as it appears on screen: a rounded face with a vertical gradient (lighter at the top).
Image Cell(int w, int h, Rgb top, Rgb bottom, Rgb border, Icon icon, Rgb ink)
{
    Image cell(w, h, kKey);
    // The corner radius is an eighth of the shorter side, at least 2: a 104 x 32 cell gets 4, a 24
    // x 24 cell gets 3.
    int radius = std::max(2, std::min(w, h) / 8);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // dx and dy measure how far the pixel lies into a corner square; outside the corners
            // both are 0 and the pixel is always inside. Corner pixels farther than radius from
            // the corner's centre keep the key colour.
            int dx = x < radius ? radius - x : (x >= w - radius ? x - (w - 1 - radius) : 0);
            int dy = y < radius ? radius - y : (y >= h - radius ? y - (h - 1 - radius) : 0);
            double d = std::hypot(dx, dy);
            if (d > radius)
                continue;
            // The outermost one-pixel ring of the rounded shape, and the image border, take the
            // border colour.
            bool edge = d > radius - 1 || x == 0 || y == 0 || x == w - 1 || y == h - 1;
            // The gradient spans the full height: in a 32-pixel cell, row 0 gets top and row 31
            // gets bottom. The h > 1 test keeps a one-row cell from dividing by zero.
            cell.at(x, y) = edge ? border : Mix(top, bottom, h > 1 ? static_cast<double>(y) / (h - 1) : 0);
        }
    }
    // Icons scale with the shorter side and are centred in the cell.
    double s = std::min(w, h);
    double cx = w / 2.0, cy = h / 2.0;
    switch (icon) {
    case Icon::Cross:
        Line(cell, cx - s * 0.25, cy - s * 0.25, cx + s * 0.25, cy + s * 0.25, s * 0.1, ink);
        Line(cell, cx + s * 0.25, cy - s * 0.25, cx - s * 0.25, cy + s * 0.25, s * 0.1, ink);
        break;
    case Icon::Back:
        Line(cell, cx + s * 0.15, cy - s * 0.25, cx - s * 0.15, cy, s * 0.1, ink);
        Line(cell, cx - s * 0.15, cy, cx + s * 0.15, cy + s * 0.25, s * 0.1, ink);
        break;
    case Icon::Check:
        Line(cell, cx - s * 0.25, cy, cx - s * 0.05, cy + s * 0.2, s * 0.12, ink);
        Line(cell, cx - s * 0.05, cy + s * 0.2, cx + s * 0.28, cy - s * 0.22, s * 0.12, ink);
        // A check is drawn inside the box outline, so it falls through to draw the box as well.
        [[fallthrough]];
    case Icon::Box:
        // A square outline inset by 15% of the shorter side, with sides 70% of it long.
        for (int i = 0; i < static_cast<int>(s * 0.7); ++i) {
            int o = static_cast<int>(s * 0.15);
            cell.Set(o + i, o, ink);
            cell.Set(o + i, h - 1 - o, ink);
            cell.Set(o, o + i, ink);
            cell.Set(w - 1 - o, o + i, ink);
        }
        break;
    case Icon::None:
        break;
    }
    return cell;
}

struct Look {
    Rgb top, bottom;
    Icon icon;
};

// A strip of columns x 4 cells; looks gives the normal face of each column.
Image Strip(int cellW, int cellH, const std::vector<Look>& looks)
{
    int columns = static_cast<int>(looks.size());
    Image strip(cellW * columns, cellH * 4, kKey);
    const Rgb blueTop{120, 180, 240}, blueBottom{20, 80, 170}, border{60, 60, 70}, pale{228, 228, 228};
    for (int c = 0; c < columns; ++c) {
        // Stored from the top: unused, disabled, pressed, normal.
        Image cells[4] = {
            Cell(cellW, cellH, blueTop, blueBottom, border, looks[static_cast<size_t>(c)].icon, {255, 255, 255}),
            Cell(cellW, cellH, pale, pale, {170, 170, 170}, looks[static_cast<size_t>(c)].icon, {170, 170, 170}),
            Cell(cellW, cellH, blueTop, blueBottom, border, looks[static_cast<size_t>(c)].icon, {255, 255, 255}),
            Cell(cellW, cellH, looks[static_cast<size_t>(c)].top, looks[static_cast<size_t>(c)].bottom, border,
                 looks[static_cast<size_t>(c)].icon, {40, 40, 40})};
        // Each cell is copied vertically flipped into its row band, so the strip holds the cells
        // upside down as the header describes.
        for (int row = 0; row < 4; ++row)
            for (int y = 0; y < cellH; ++y)
                for (int x = 0; x < cellW; ++x)
                    strip.at(c * cellW + x, row * cellH + y) = cells[row].at(x, cellH - 1 - y);
    }
    return strip;
}

// Frame n of the wait animation. The centre disc's colour is unique per frame: RGB(4n, 128, 192).
Image WaitFrame(int n)
{
    Image img(396, 396, kKey);
    const double cx = 198, cy = 198;
    // Frames 25 to 41 show the finish: green dots and a white tick drawn in.
    bool finishing = n >= 25;
    for (int i = 0; i < 12; ++i) {
        double angle = i * M_PI / 6 - M_PI / 2;
        // Dot n % 12 leads and each dot behind it is one step older: at frame 14, dot 2 leads and
        // dot 0 has age 2. Older dots are smaller (radius 26 down to 15) and paler.
        int age = ((n % 12) - i + 12) % 12;  // 0 = the leading dot
        Rgb lead = finishing ? Rgb{40, 190, 90} : Rgb{250, 150, 30};
        Rgb tail = finishing ? Rgb{200, 235, 210} : Rgb{190, 200, 215};
        Disc(img, cx + 150 * std::cos(angle), cy + 150 * std::sin(angle), 26 - age, Mix(lead, tail, age / 11.0));
    }
    // 4n reaches 164 at the last frame, so it fits in a byte.
    Disc(img, cx, cy, 60, Rgb{static_cast<uint8_t>(4 * n), 128, 192});
    if (finishing) {
        // grow runs from 0 at frame 25 to 1 at frame 41. The tick's first stroke is full length at
        // grow 0.5 (frame 33), and only then does the second stroke start to grow.
        double grow = (n - 25) / 16.0;
        Line(img, cx - 40, cy, cx - 40 + 30 * std::min(1.0, grow * 2), cy + 30 * std::min(1.0, grow * 2), 14,
             {255, 255, 255});
        if (grow > 0.5)
            Line(img, cx - 10, cy + 30, cx - 10 + 60 * (grow - 0.5) * 2, cy + 30 - 70 * (grow - 0.5) * 2, 14,
                 {255, 255, 255});
    }
    return img;
}

// A program icon, 32 x 32 on magenta: a camera body with its lens in the program's colour.
Image ProgramIcon(Rgb lens)
{
    // A dark body from row 9 to 26 and a small raised block above its left part, with a ring, the
    // coloured lens and a highlight dot drawn over it.
    Image img(32, 32, kKey);
    for (int y = 9; y < 27; ++y)
        for (int x = 3; x < 29; ++x)
            img.at(x, y) = Rgb{60, 66, 78};
    for (int y = 6; y < 9; ++y)
        for (int x = 8; x < 15; ++x)
            img.at(x, y) = Rgb{60, 66, 78};
    Disc(img, 16, 18, 7, Rgb{20, 22, 28});
    Disc(img, 16, 18, 5, lens);
    Disc(img, 14, 16, 1.5, Rgb{230, 240, 255});
    return img;
}

}  // namespace

int main(int argc, char** argv)
{
    // Exit code 2 for wrong usage, 1 when any file could not be written, 0 otherwise.
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_artwork <output folder>\n");
        return 2;
    }
    std::string dir = argv[1];
    // Each bitmap goes to <folder>/bitmap<id>.bmp.
    auto save = [&](int id, Image img) { return WriteBmp(dir + "/bitmap" + std::to_string(id) + ".bmp", img); };
    const Look grey{{250, 250, 250}, {175, 178, 185}, Icon::None};
    bool ok = save(130, Strip(104, 32, {grey}));
    // The 42 wait frames take ids 131 to 172. Each later save runs only while every earlier one
    // succeeded.
    for (int n = 0; n < 42 && ok; ++n)
        ok = save(131 + n, WaitFrame(n));
    ok = ok && save(174, Strip(40, 40, {{{250, 250, 250}, {175, 178, 185}, Icon::Cross}}));
    ok = ok && save(179, Strip(120, 24, {grey, {{255, 240, 200}, {230, 180, 90}, Icon::None}}));
    ok = ok && save(182, Strip(24, 24,
                               {{{250, 250, 250}, {200, 200, 200}, Icon::Box},
                                {{250, 250, 250}, {200, 200, 200}, Icon::Check}}));
    ok = ok && save(186, Strip(40, 40, {{{250, 250, 250}, {175, 178, 185}, Icon::Back}}));
    ok = ok &&
         save(187, Strip(136, 40,
                         {{{140, 220, 140}, {40, 150, 60}, Icon::None}, {{250, 150, 150}, {190, 40, 40}, Icon::None}}));
    // The two icons differ only in lens colour.
    Image recognition = ProgramIcon({70, 150, 230}), launcher = ProgramIcon({90, 190, 110});
    ok = ok && WriteBmp(dir + "/icon128.bmp", recognition) && WriteBmp(dir + "/icon127.bmp", launcher);
    if (!ok) {
        std::fprintf(stderr, "make_artwork: cannot write into %s\n", dir.c_str());
        return 1;
    }
    return 0;
}
