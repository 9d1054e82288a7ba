/*
 * Off-screen drawing of recognition views into a memory DC that owns a 24-bit DIB section. Create
 * must run before any drawing, and Release or the destructor frees the DC and bitmap. DrawImage
 * fits an image into the area and keeps the scale and offsets it used. DrawRect and the face
 * labels of CTavikResultDC map image coordinates with those same values, so they are only right
 * after a DrawImage of the matching image. CTavikResultDC adds a second, all-black DC of the same
 * size, which serves as the AlphaBlend source that darkens the label boxes.
 */
#include "result_dc.h"

#include <algorithm>

#include "common_strings.h"
#include "dib_section.h"

namespace {

// Statuses 1 and 2 mean a result is there to show; any other value hides it.
bool Shown(int32_t status) { return status == 1 || status == 2; }

// The text of a string resource.
CString Text(unsigned id)
{
    CString text;
    text.LoadString(id);
    return text;
}

// The resource string serves as the printf-style format for one int.
CString Formatted(unsigned id, int value)
{
    CString text;
    text.Format(Text(id).c_str(), value);
    return text;
}

}  // namespace

// One DrawDib handle serves every DrawImage for the object's lifetime.
CResultDC::CResultDC() : m_hDrawDib(DrawDibOpen()) {}

CResultDC::~CResultDC()
{
    DrawDibClose(m_hDrawDib);
    m_bitmap.DeleteObject();
    DeleteDC();
}

int CResultDC::Create(CDC* reference, int width, int height)
{
    // A second Create without Release gives 0 and leaves the existing DC and bitmap alone.
    if (GetSafeHdc() || m_bitmap.GetSafeHandle())
        return 0;
    int created = CreateCompatibleDC(reference);
    // A failed CreateCompatibleDC result is passed on unchanged.
    if (created != 1)
        return created;
    m_nWidth = width;
    m_nHeight = height;
    CreateDibSection24(reference, width, height, m_bitmap);
    SelectObject(&m_bitmap);
    return 1;
}

void CResultDC::Release()
{
    if (m_bitmap.GetSafeHandle())
        m_bitmap.DeleteObject();
    DeleteDC();
}

BOOL CResultDC::DrawImage(const CImageData& image)
{
    const int iw = image.width, ih = image.height, W = m_nWidth, H = m_nHeight;
    // An empty image (a failed decode, say) has no size to fit: nothing is drawn.
    if (iw <= 0 || ih <= 0 || !image.planes[0] || W <= 0 || H <= 0)
        return FALSE;
    // The first guess fits the longer side: the height for tall images, the width otherwise. For a
    // 640 x 480 image in a 400 x 200 area, scale = 400 / 640 = 0.625, giving 400 x 300.
    double scale = ih > iw ? static_cast<double>(H) / ih : static_cast<double>(W) / iw;
    int dw = static_cast<int>(iw * scale), dh = static_cast<int>(ih * scale);
    // When the first guess overflows, the other side is fitted. In the example, 300 > 200, so
    // scale = 200 / 480 ≈ 0.417, giving 266 x 200.
    if (dw > W || dh > H) {
        scale = ih > iw ? static_cast<double>(W) / iw : static_cast<double>(H) / ih;
        dw = static_cast<int>(iw * scale);
        dh = static_cast<int>(ih * scale);
    }
    m_dScale = scale;
    // The image is centred with truncated halves: 400 / 2 - 266 / 2 = 67 and 200 / 2 - 200 / 2 =
    // 0.
    m_nOffsetX = W / 2 - dw / 2;
    m_nOffsetY = H / 2 - dh / 2;
    BITMAPINFOHEADER header{};
    image.GetBitmapInfo(&header);
    // The whole image is stretched with halftoning into the fitted rectangle.
    return DrawDibDraw(m_hDrawDib, GetSafeHdc(), m_nOffsetX, m_nOffsetY, dw, dh, &header, image.planes[0], 0, 0, iw, ih,
                       DDF_HALFTONE);
}

BOOL CResultDC::DrawImageOn(const CImageData& image, COLORREF background)
{
    if (!DrawImage(image))
        return FALSE;
    // Right and bottom are rebuilt with the same truncating product that DrawImage used for its
    // size, so the margins meet the image edge exactly.
    const int right = m_nOffsetX + static_cast<int>(image.width * m_dScale);
    const int bottom = m_nOffsetY + static_cast<int>(image.height * m_dScale);
    // There are four bands: full-width bands above and below, then left and right strips between
    // them.
    FillSolidRect(0, 0, m_nWidth, m_nOffsetY, background);
    FillSolidRect(0, bottom, m_nWidth, m_nHeight - bottom, background);
    FillSolidRect(0, m_nOffsetY, m_nOffsetX, bottom - m_nOffsetY, background);
    FillSolidRect(right, m_nOffsetY, m_nWidth - right, bottom - m_nOffsetY, background);
    return TRUE;
}

void CResultDC::GetImage(CImageData& image)
{
    BITMAP info{};
    if (!m_bitmap.GetBitmap(&info))
        return;
    // Only 16, 24 and 32 bits per pixel map to an image format; any other depth leaves the image
    // untouched.
    int32_t format = 0;
    switch (info.bmBitsPixel) {
    case 16:
        format = kImageFormatRgb565;
        break;
    case 24:
        format = kImageFormatBgr24;
        break;
    case 32:
        format = kImageFormatBgra32;
        break;
    default:
        return;
    }
    if (!image.ImageData(nullptr, nullptr, nullptr, info.bmWidth, info.bmHeight, format, false))
        return;
    // The bitmap's bits are copied into plane 0, up to that plane's size.
    m_bitmap.GetBitmapBits(static_cast<DWORD>(image.Size(0)), image.planes[0]);
}

void CResultDC::DrawRect(int left, int top, int right, int bottom, double factor)
{
    // The stored scale times the caller's factor; for example, scale 0.5 and factor 2 draw at
    // image size 1:1, shifted by the offsets.
    const double s = m_dScale * factor;
    const int x1 = static_cast<int>(m_nOffsetX + s * left), y1 = static_cast<int>(m_nOffsetY + s * top);
    const int x2 = static_cast<int>(m_nOffsetX + s * right), y2 = static_cast<int>(m_nOffsetY + s * bottom);
    MoveTo(x1, y1);
    // The fifth point repeats the first, closing the outline.
    const POINT outline[5] = {{x1, y1}, {x2, y1}, {x2, y2}, {x1, y2}, {x1, y1}};
    Polyline(outline, 5);
}

// Only the scale is replaced; the offsets keep their DrawImage values.
void CResultDC::SetScale(double scale) { m_dScale = scale; }

CTavikResultDC::CTavikResultDC() = default;

CTavikResultDC::~CTavikResultDC()
{
    m_redPen.DeleteObject();
    m_greenPen.DeleteObject();
    m_labelBitmap.DeleteObject();
    m_labelDC.DeleteDC();
}

int CTavikResultDC::Create(CDC* reference, int width, int height)
{
    int created = CResultDC::Create(reference, width, height);
    if (created != 1)
        return created;
    // The label DC is compatible with this DC, and its bitmap has the same size, so any label box
    // within the area has source pixels.
    m_labelDC.CreateCompatibleDC(this);
    CreateDibSection24(this, width, height, m_labelBitmap);
    m_labelDC.SelectObject(&m_labelBitmap);
    // Black everywhere: blending it at the constant alpha of m_blend darkens what is under the
    // label boxes.
    m_labelDC.FillSolidRect(0, 0, width, height, RGB(0, 0, 0));
    return 1;
}

void CTavikResultDC::Release()
{
    // The label objects are freed before the base class releases its own DC and bitmap.
    if (m_labelBitmap.GetSafeHandle())
        m_labelBitmap.DeleteObject();
    if (m_labelDC.GetSafeHdc())
        m_labelDC.DeleteDC();
    CResultDC::Release();
}

void CTavikResultDC::DrawResultFrames(double factor, const std::vector<StabilizedFace>* faces)
{
    if (!faces)
        return;
    for (const StabilizedFace& f : *faces) {
        // Green when the recognition status is not shown, red for a negative user ID, blue for any
        // other ID.
        COLORREF colour = !Shown(f.recognitionStatus) ? RGB(0, 255, 0) : f.userId < 0 ? RGB(255, 0, 0) : RGB(0, 0, 255);
        CPen pen(PS_SOLID, 1, colour);
        CPen* old = SelectObject(&pen);
        // The frame is a square centred on the face's point: x = 100 and size = 41 give left 80
        // and right 121.
        int left = f.x - f.size / 2, top = f.y - f.size / 2;
        DrawRect(left, top, left + f.size, top + f.size, factor);
        // The previous pen is selected back before the temporary one is deleted, so a pen is never
        // deleted while it is selected.
        SelectObject(old);
        pen.DeleteObject();
    }
}

std::vector<CTavikResultDC::LabelLine> CTavikResultDC::LabelLines(const StabilizedFace& face) const
{
    // The tracking ID line always comes first, in white.
    std::vector<LabelLine> lines{{Formatted(common_strings::kTrackingId, face.trackingId), RGB(255, 255, 255)}};
    if (Shown(face.recognitionStatus)) {
        CString user;
        // The IDs -1, -128 and -127 have fixed texts. Any other ID is looked up in m_users, and an
        // ID not found still adds a line, with empty text.
        switch (face.userId) {
        case -1:
            user = Text(common_strings::kUnregistered);
            break;
        case -128:
            user = Text(common_strings::kUnknownUser);
            break;
        case -127:
            user = Text(common_strings::kNotInAlbum);
            break;
        default: {
            auto it = std::find_if(m_users.begin(), m_users.end(),
                                   [&](const UserEntry& u) { return u.userId == face.userId; });
            if (it != m_users.end())
                user = it->name;
        }
        }
        lines.push_back({user, RGB(255, 204, 0)});
    }
    if (Shown(face.genderStatus)) {
        // Gender -128 reads as unknown and 1 as male; every other value is shown as female.
        if (face.gender == -128)
            lines.push_back({Text(common_strings::kUnknownValue), RGB(240, 240, 240)});
        else if (face.gender == 1)
            lines.push_back({Text(common_strings::kMale), RGB(0, 255, 255)});
        else
            lines.push_back({Text(common_strings::kFemale), RGB(246, 174, 198)});
    }
    if (Shown(face.ageStatus))
        lines.push_back(
            {face.age == -128 ? Text(common_strings::kUnknownValue) : Formatted(common_strings::kAge, face.age),
             RGB(255, 204, 0)});
    return lines;
}

void CTavikResultDC::DrawLabel(double factor, const StabilizedFace& face)
{
    std::vector<LabelLine> lines = LabelLines(face);
    std::vector<SIZE> extents(lines.size());
    int lineHeight = 0, boxWidth = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        GetTextExtentPoint32(lines[i].text.c_str(), lines[i].text.GetLength(), &extents[i]);
        // All lines share the tallest extent as their height, and the box is as wide as the widest
        // line.
        lineHeight = std::max<int>(lineHeight, extents[i].cy);
        boxWidth = std::max<int>(boxWidth, extents[i].cx);
    }
    const double s = m_dScale * factor;
    const int left = static_cast<int>(s * (face.x - face.size / 2)) + m_nOffsetX;
    // The box ends 4 pixels above the frame's top: three 16-pixel lines start 52 pixels above it.
    const int top =
        static_cast<int>(s * (face.y - face.size / 2)) + m_nOffsetY - lineHeight * static_cast<int>(lines.size()) - 4;
    SetBkColor(RGB(0, 0, 0));
    // The text goes over the darkened box rather than on black cells of its own, so the box shows.
    int oldMode = SetBkMode(TRANSPARENT);
    CRect line(left, top, left + boxWidth, top + lineHeight);
    for (size_t i = 0; i < lines.size(); ++i) {
        // Each line darkens only its own text width, cut at the right edge of the area.
        int width = std::min<int>(extents[i].cx, m_nWidth - left);
        AlphaBlend(line.left, line.top, width, extents[i].cy, &m_labelDC, 0, 0, width, extents[i].cy, m_blend);
        SetTextColor(lines[i].colour);
        DrawText(lines[i].text, &line, DT_VCENTER);
        line.OffsetRect(0, lineHeight);
    }
    SetBkMode(oldMode);
}

void CTavikResultDC::DrawLabeledResults(double factor, const std::vector<StabilizedFace>* faces)
{
    if (!faces)
        return;
    // Every frame uses the green pen, and every frame is drawn before any label, so labels lie
    // over neighbouring frames.
    SelectObject(&m_greenPen);
    for (const StabilizedFace& f : *faces) {
        int left = f.x - f.size / 2, top = f.y - f.size / 2;
        DrawRect(left, top, left + f.size, top + f.size, factor);
    }
    for (const StabilizedFace& f : *faces)
        DrawLabel(factor, f);
}
