// The drawing path of the recognition program's views with a 1280 x 720 camera image; see README.md.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" {
#include <libswscale/swscale.h>
}
#include <turbojpeg.h>
#include <libyuv/convert_argb.h>
#include <libyuv/convert_from.h>
#include <libyuv/scale.h>
#include <libyuv/scale_rgb.h>
#include <pixman.h>

#include "dib_section.h"
#include "img_data_convert.h"
#include "jpeg_converter.h"
#include "jpeg_scans.h"
#include "result_dc.h"

namespace {

constexpr int kCameraWidth = 1280, kCameraHeight = 720;
constexpr int kViewWidth = 1024, kViewHeight = 576;

// A camera-like picture: gradients, so that no step can take a short cut over uniform rows.
CImageData CameraPicture(int width = kCameraWidth, int height = kCameraHeight)
{
    CImageData image(nullptr, nullptr, nullptr, width, height, kImageFormatBgr24, false);
    for (int y = 0; y < height; ++y) {
        uint8_t* row = image.planes[0] + size_t(image.Stride(0)) * size_t(y);
        for (int x = 0; x < width; ++x) {
            row[3 * x] = uint8_t(x);
            row[3 * x + 1] = uint8_t(y);
            row[3 * x + 2] = uint8_t(x + y);
        }
    }
    return image;
}

CImageData CameraFrameI420(int width = kCameraWidth, int height = kCameraHeight)
{
    CImageData image(nullptr, nullptr, nullptr, width, height, kImageFormatYuv420, false);
    for (int p = 0; p < 3; ++p)
        for (int i = 0; i < image.Size(p); ++i)
            image.planes[p][i] = uint8_t(i * (p + 1));
    return image;
}

double g_memcpySeconds = 0;  // one 1280 x 720 24-bit copy, measured first

double ProcessCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Runs the body once per iteration and counts the CPU time of the whole process (threads that a library
// hands work to included), which is the share of a core the step costs.
template <typename Body>
void Measure(benchmark::State& state, Body body)
{
    double total = 0;
    for (auto _ : state) {
        double start = ProcessCpuSeconds();
        body();
        double spent = ProcessCpuSeconds() - start;
        state.SetIterationTime(spent);
        total += spent;
    }
    if (state.iterations() > 0 && g_memcpySeconds > 0)
        state.counters["ratio_to_memcpy"] = total / double(state.iterations()) / g_memcpySeconds;
}

void BM_Memcpy(benchmark::State& state)
{
    std::vector<uint8_t> from(size_t(kCameraWidth) * kCameraHeight * 3, 1), to(from.size());
    double total = 0;
    for (auto _ : state) {
        double start = ProcessCpuSeconds();
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
        double spent = ProcessCpuSeconds() - start;
        state.SetIterationTime(spent);
        total += spent;
    }
    g_memcpySeconds = total / double(state.iterations());
}
BENCHMARK(BM_Memcpy)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The measurement worker's drawing of one result into its own image and its publication to the image
// that the paint copies.
void BM_ResultViewPass(benchmark::State& state)
{
    CTavikResultDC dc;
    dc.Create(nullptr, kViewWidth, kViewHeight);
    dc.SetScale(0.8);
    CDC shown;
    shown.CreateCompatibleDC(nullptr);
    CBitmap shownBitmap;
    CreateDibSection24(nullptr, kViewWidth, kViewHeight, shownBitmap);
    shown.SelectObject(&shownBitmap);
    CImageData picture = CameraPicture();
    std::vector<StabilizedFace> faces{{1, 960, 540, 300, 0, 0, 0, 0, 7, 1}};
    Measure(state, [&] {
        if (!dc.DrawImageOn(picture, RGB(0, 0, 0)))
            dc.FillSolidRect(0, 0, kViewWidth, kViewHeight, RGB(0, 0, 0));
        dc.DrawResultFrames(2.0 / 3.0, &faces);
        shown.BitBlt(0, 0, kViewWidth, kViewHeight, &dc, 0, 0, SRCCOPY);
    });
}
BENCHMARK(BM_ResultViewPass)->UseManualTime()->Unit(benchmark::kMillisecond);

// The paint's copy of the view's image onto a 32-bit surface like a window's.
void BM_ResultViewPaint(benchmark::State& state)
{
    CResultDC view;
    view.Create(nullptr, kViewWidth, kViewHeight);
    view.DrawImage(CameraPicture());
    CDC window;
    window.CreateCompatibleDC(nullptr);
    CBitmap surface;
    surface.CreateCompatibleBitmap(nullptr, kViewWidth, 640);
    window.SelectObject(&surface);
    Measure(state, [&] { window.BitBlt(0, 0, kViewWidth, kViewHeight, &view, 0, 0, SRCCOPY); });
}
BENCHMARK(BM_ResultViewPaint)->UseManualTime()->Unit(benchmark::kMillisecond);

// The live view's handling of one decoded frame, up to the drawn 1280 x 720 image: the I420 picture drawn
// fitted, converted on its way. A 1280 x 720 frame is drawn 1:1, a 640 x 360 one (what the program's start
// asks the camera for) at twice its size.
void BM_LiveViewFrame(benchmark::State& state)
{
    CResultDC view;
    view.Create(nullptr, kCameraWidth, kCameraHeight);
    CImageData frame = CameraFrameI420(int(state.range(0)), int(state.range(1)));
    Measure(state, [&] { view.DrawImageOn(frame, RGB(0, 0, 0)); });
}
BENCHMARK(BM_LiveViewFrame)->Args({1280, 720})->Args({640, 360})->UseManualTime()->Unit(benchmark::kMillisecond);

// ---- 1280 x 720 -> 1024 x 576, top-down BGR into a bottom-up 24-bit DIB ----------------------------------

struct ScaleFixture {
    CImageData picture = CameraPicture();
    int dstStride = ((kViewWidth * 24 + 31) / 32) * 4;
    std::vector<uint8_t> dst = std::vector<uint8_t>(size_t(dstStride) * kViewHeight);
    uint8_t* LastRow() { return dst.data() + size_t(dstStride) * (kViewHeight - 1); }
};

void BM_Scale_QtSmooth(benchmark::State& state)
{
    ScaleFixture f;
    Measure(state, [&] {
        QImage source(f.picture.planes[0], kCameraWidth, kCameraHeight, f.picture.Stride(0), QImage::Format_BGR888);
        QImage scaled = source.scaled(kViewWidth, kViewHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        for (int y = 0; y < kViewHeight; ++y)
            std::memcpy(f.LastRow() - size_t(f.dstStride) * y, scaled.constScanLine(y), size_t(kViewWidth) * 3);
    });
}
BENCHMARK(BM_Scale_QtSmooth)->UseManualTime()->Unit(benchmark::kMillisecond);

void LibyuvScale(benchmark::State& state, libyuv::FilterMode filter)
{
    ScaleFixture f;
    Measure(state, [&] {
        libyuv::RGBScale(f.picture.planes[0], f.picture.Stride(0), kCameraWidth, kCameraHeight, f.LastRow(),
                         -f.dstStride, kViewWidth, kViewHeight, filter);
    });
}
void BM_Scale_LibyuvBox(benchmark::State& state) { LibyuvScale(state, libyuv::kFilterBox); }
void BM_Scale_LibyuvBilinear(benchmark::State& state) { LibyuvScale(state, libyuv::kFilterBilinear); }
BENCHMARK(BM_Scale_LibyuvBox)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Scale_LibyuvBilinear)->UseManualTime()->Unit(benchmark::kMillisecond);

// The picture's 32-bit form, as the drawing layer scales it; the depth conversions are in ResultViewPass.
void BM_Scale_PixmanBilinear(benchmark::State& state)
{
    std::vector<uint32_t> from(size_t(kCameraWidth) * kCameraHeight), to(size_t(kViewWidth) * kViewHeight);
    CImageData picture = CameraPicture();
    libyuv::RGB24ToARGB(picture.planes[0], picture.Stride(0), reinterpret_cast<uint8_t*>(from.data()), kCameraWidth * 4,
                        kCameraWidth, kCameraHeight);
    pixman_image_t* in =
        pixman_image_create_bits(PIXMAN_x8r8g8b8, kCameraWidth, kCameraHeight, from.data(), kCameraWidth * 4);
    pixman_image_t* out = pixman_image_create_bits(PIXMAN_x8r8g8b8, kViewWidth, kViewHeight, to.data(), kViewWidth * 4);
    pixman_transform_t toSource;
    pixman_transform_init_scale(&toSource, pixman_double_to_fixed(double(kCameraWidth) / kViewWidth),
                                pixman_double_to_fixed(double(kCameraHeight) / kViewHeight));
    pixman_image_set_transform(in, &toSource);
    pixman_image_set_filter(in, PIXMAN_FILTER_BILINEAR, nullptr, 0);
    pixman_image_set_repeat(in, PIXMAN_REPEAT_PAD);
    Measure(state, [&] {
        pixman_image_composite32(PIXMAN_OP_SRC, in, nullptr, out, 0, 0, 0, 0, 0, 0, kViewWidth, kViewHeight);
    });
    pixman_image_unref(in);
    pixman_image_unref(out);
}
BENCHMARK(BM_Scale_PixmanBilinear)->UseManualTime()->Unit(benchmark::kMillisecond);

void SwsScale(benchmark::State& state, int flags)
{
    ScaleFixture f;
    SwsContext* context = sws_getContext(kCameraWidth, kCameraHeight, AV_PIX_FMT_BGR24, kViewWidth, kViewHeight,
                                         AV_PIX_FMT_BGR24, flags, nullptr, nullptr, nullptr);
    const uint8_t* src[1] = {f.picture.planes[0]};
    int srcStride[1] = {f.picture.Stride(0)};
    uint8_t* dst[1] = {f.LastRow()};
    int dstStride[1] = {-f.dstStride};
    Measure(state, [&] { sws_scale(context, src, srcStride, 0, kCameraHeight, dst, dstStride); });
    sws_freeContext(context);
}
// As the drawing layer scales: colour at full resolution across the row (right at odd widths).
void BM_Scale_SwsArea(benchmark::State& state) { SwsScale(state, SWS_AREA | SWS_FULL_CHR_H_INP | SWS_FULL_CHR_H_INT); }
void BM_Scale_SwsBilinear(benchmark::State& state) { SwsScale(state, SWS_BILINEAR); }
void BM_Scale_SwsFastBilinear(benchmark::State& state) { SwsScale(state, SWS_FAST_BILINEAR); }
BENCHMARK(BM_Scale_SwsArea)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Scale_SwsBilinear)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Scale_SwsFastBilinear)->UseManualTime()->Unit(benchmark::kMillisecond);

// Nearest pixel by integer stepping, the cheapest a loop of our own can be.
void BM_Scale_OwnNearest(benchmark::State& state)
{
    ScaleFixture f;
    std::vector<int> columns(kViewWidth);
    for (int x = 0; x < kViewWidth; ++x)
        columns[size_t(x)] = 3 * (x * kCameraWidth / kViewWidth);
    Measure(state, [&] {
        for (int y = 0; y < kViewHeight; ++y) {
            const uint8_t* from = f.picture.planes[0] + size_t(f.picture.Stride(0)) * (y * kCameraHeight / kViewHeight);
            uint8_t* to = f.LastRow() - size_t(f.dstStride) * y;
            for (int x = 0; x < kViewWidth; ++x, to += 3)
                std::memcpy(to, from + columns[size_t(x)], 3);
        }
        benchmark::DoNotOptimize(f.dst.data());
    });
}
BENCHMARK(BM_Scale_OwnNearest)->UseManualTime()->Unit(benchmark::kMillisecond);

// ---- I420 -> BGR, 1280 x 720 --------------------------------------------------------------------------

// The program's conversion (our own loop before libyuv took the I420 case).
void BM_I420ToBgr_ConvertFormat(benchmark::State& state)
{
    CImageData frame = CameraFrameI420();
    CImageData bgr(nullptr, nullptr, nullptr, kCameraWidth, kCameraHeight, kImageFormatBgr24, false);
    Measure(state, [&] { CImgDataConvert::ConvertFormat(frame, &bgr); });
}
BENCHMARK(BM_I420ToBgr_ConvertFormat)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_I420ToBgr_Libyuv(benchmark::State& state)
{
    CImageData frame = CameraFrameI420();
    CImageData bgr(nullptr, nullptr, nullptr, kCameraWidth, kCameraHeight, kImageFormatBgr24, false);
    Measure(state, [&] {
        libyuv::I420ToRGB24(frame.planes[0], frame.Stride(0), frame.planes[1], frame.Stride(1), frame.planes[2],
                            frame.Stride(2), bgr.planes[0], bgr.Stride(0), kCameraWidth, kCameraHeight);
    });
}
BENCHMARK(BM_I420ToBgr_Libyuv)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_I420ToBgr_Sws(benchmark::State& state)
{
    CImageData frame = CameraFrameI420();
    CImageData bgr(nullptr, nullptr, nullptr, kCameraWidth, kCameraHeight, kImageFormatBgr24, false);
    SwsContext* context = sws_getContext(kCameraWidth, kCameraHeight, AV_PIX_FMT_YUV420P, kCameraWidth, kCameraHeight,
                                         AV_PIX_FMT_BGR24, SWS_POINT, nullptr, nullptr, nullptr);
    const uint8_t* src[3] = {frame.planes[0], frame.planes[1], frame.planes[2]};
    int srcStride[3] = {frame.Stride(0), frame.Stride(1), frame.Stride(2)};
    uint8_t* dst[1] = {bgr.planes[0]};
    int dstStride[1] = {bgr.Stride(0)};
    Measure(state, [&] { sws_scale(context, src, srcStride, 0, kCameraHeight, dst, dstStride); });
    sws_freeContext(context);
}
BENCHMARK(BM_I420ToBgr_Sws)->UseManualTime()->Unit(benchmark::kMillisecond);

// ---- 640 x 360 I420 -> 1280 x 720 BGR, into a bottom-up 24-bit DIB ----------------------------------------
// The live view's usual stream: the camera sends 640 x 360 unless asked for more, scaled by 2 into the view.

constexpr int kSmallWidth = 640, kSmallHeight = 360;

struct UpscaleFixture {
    CImageData frame = CameraFrameI420(kSmallWidth, kSmallHeight);
    int dstStride = ((kCameraWidth * 24 + 31) / 32) * 4;
    std::vector<uint8_t> dst = std::vector<uint8_t>(size_t(dstStride) * kCameraHeight);
    uint8_t* LastRow() { return dst.data() + size_t(dstStride) * (kCameraHeight - 1); }
};

// Converted at its own size by libyuv, then scaled in BGR by libswscale's area averaging.
void BM_UpscaleI420_LibyuvThenSwsArea(benchmark::State& state)
{
    UpscaleFixture f;
    CImageData bgr(nullptr, nullptr, nullptr, kSmallWidth, kSmallHeight, kImageFormatBgr24, false);
    SwsContext* context =
        sws_getContext(kSmallWidth, kSmallHeight, AV_PIX_FMT_BGR24, kCameraWidth, kCameraHeight, AV_PIX_FMT_BGR24,
                       SWS_AREA | SWS_FULL_CHR_H_INP | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr);
    const uint8_t* src[1] = {bgr.planes[0]};
    int srcStride[1] = {bgr.Stride(0)};
    uint8_t* dst[1] = {f.LastRow()};
    int dstStride[1] = {-f.dstStride};
    Measure(state, [&] {
        libyuv::I420ToRGB24(f.frame.planes[0], f.frame.Stride(0), f.frame.planes[1], f.frame.Stride(1),
                            f.frame.planes[2], f.frame.Stride(2), bgr.planes[0], bgr.Stride(0), kSmallWidth,
                            kSmallHeight);
        sws_scale(context, src, srcStride, 0, kSmallHeight, dst, dstStride);
    });
    sws_freeContext(context);
}
BENCHMARK(BM_UpscaleI420_LibyuvThenSwsArea)->UseManualTime()->Unit(benchmark::kMillisecond);

// Scaled and converted in one step by libswscale.
void SwsUpscale(benchmark::State& state, int flags)
{
    UpscaleFixture f;
    SwsContext* context = sws_getContext(kSmallWidth, kSmallHeight, AV_PIX_FMT_YUV420P, kCameraWidth, kCameraHeight,
                                         AV_PIX_FMT_BGR24, flags, nullptr, nullptr, nullptr);
    const uint8_t* src[3] = {f.frame.planes[0], f.frame.planes[1], f.frame.planes[2]};
    int srcStride[3] = {f.frame.Stride(0), f.frame.Stride(1), f.frame.Stride(2)};
    uint8_t* dst[1] = {f.LastRow()};
    int dstStride[1] = {-f.dstStride};
    Measure(state, [&] { sws_scale(context, src, srcStride, 0, kSmallHeight, dst, dstStride); });
    sws_freeContext(context);
}
void BM_UpscaleI420_SwsArea(benchmark::State& state)
{
    SwsUpscale(state, SWS_AREA | SWS_FULL_CHR_H_INP | SWS_FULL_CHR_H_INT);
}
void BM_UpscaleI420_SwsBilinear(benchmark::State& state) { SwsUpscale(state, SWS_BILINEAR); }
BENCHMARK(BM_UpscaleI420_SwsArea)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UpscaleI420_SwsBilinear)->UseManualTime()->Unit(benchmark::kMillisecond);

// Scaled in I420 by libyuv (bilinear), then converted by libyuv.
void BM_UpscaleI420_LibyuvScaleThenConvert(benchmark::State& state)
{
    UpscaleFixture f;
    CImageData scaled(nullptr, nullptr, nullptr, kCameraWidth, kCameraHeight, kImageFormatYuv420, false);
    Measure(state, [&] {
        libyuv::I420Scale(f.frame.planes[0], f.frame.Stride(0), f.frame.planes[1], f.frame.Stride(1), f.frame.planes[2],
                          f.frame.Stride(2), kSmallWidth, kSmallHeight, scaled.planes[0], scaled.Stride(0),
                          scaled.planes[1], scaled.Stride(1), scaled.planes[2], scaled.Stride(2), kCameraWidth,
                          kCameraHeight, libyuv::kFilterBilinear);
        libyuv::I420ToRGB24(scaled.planes[0], scaled.Stride(0), scaled.planes[1], scaled.Stride(1), scaled.planes[2],
                            scaled.Stride(2), f.LastRow(), -f.dstStride, kCameraWidth, kCameraHeight);
    });
}
BENCHMARK(BM_UpscaleI420_LibyuvScaleThenConvert)->UseManualTime()->Unit(benchmark::kMillisecond);

// ---- a 1280 x 720 JPEG -> the registration preview's 480 x 270 --------------------------------------------

std::vector<uint8_t> CameraJpeg(int width = kCameraWidth, int height = kCameraHeight)
{
    CImageData picture = CameraPicture(width, height);
    tjhandle tj = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    tjCompress2(tj, picture.planes[0], width, picture.Stride(0), height, TJPF_BGR, &jpeg, &size, TJSAMP_420, 90, 0);
    std::vector<uint8_t> out(jpeg, jpeg + size);
    tjFree(jpeg);
    tjDestroy(tj);
    return out;
}

constexpr int kPreviewWidth = 480, kPreviewHeight = 270;

// Decoded whole, then area-averaged into the preview.
void BM_PreviewJpeg_DecodeThenSwsArea(benchmark::State& state)
{
    const std::vector<uint8_t> jpeg = CameraJpeg();
    tjhandle tj = tjInitDecompress();
    CImageData bgr(nullptr, nullptr, nullptr, kCameraWidth, kCameraHeight, kImageFormatBgr24, false);
    CResultDC view;
    view.Create(nullptr, kPreviewWidth, kPreviewHeight);
    Measure(state, [&] {
        tjDecompress2(tj, jpeg.data(), jpeg.size(), bgr.planes[0], kCameraWidth, bgr.Stride(0), kCameraHeight, TJPF_BGR,
                      0);
        view.DrawImage(bgr);
    });
    tjDestroy(tj);
}
BENCHMARK(BM_PreviewJpeg_DecodeThenSwsArea)->UseManualTime()->Unit(benchmark::kMillisecond);

// Decoded at 3/8 of its size (the decoder's own scaling, in its transform), then drawn 1:1.
void BM_PreviewJpeg_DecodeScaled(benchmark::State& state)
{
    const std::vector<uint8_t> jpeg = CameraJpeg();
    tjhandle tj = tjInitDecompress();
    CImageData bgr(nullptr, nullptr, nullptr, kPreviewWidth, kPreviewHeight, kImageFormatBgr24, false);
    CResultDC view;
    view.Create(nullptr, kPreviewWidth, kPreviewHeight);
    Measure(state, [&] {
        tjDecompress2(tj, jpeg.data(), jpeg.size(), bgr.planes[0], kPreviewWidth, bgr.Stride(0), kPreviewHeight,
                      TJPF_BGR, 0);
        view.DrawImage(bgr);
    });
    tjDestroy(tj);
}
BENCHMARK(BM_PreviewJpeg_DecodeScaled)->UseManualTime()->Unit(benchmark::kMillisecond);

// The program's call: decoded for the box it is shown in (4:2:0: at half its size to its planes, area-averaged
// in them by libyuv and converted), then drawn 1:1.
void BM_PreviewJpeg_DecodeToFit(benchmark::State& state)
{
    const std::vector<uint8_t> jpeg = CameraJpeg();
    CImageData picture;
    CResultDC view;
    view.Create(nullptr, kPreviewWidth, kPreviewHeight);
    Measure(state, [&] {
        CJpegConverter::DecodeToFit(int32_t(jpeg.size()), jpeg.data(), kPreviewWidth, kPreviewHeight, &picture);
        view.DrawImage(picture);
    });
}
BENCHMARK(BM_PreviewJpeg_DecodeToFit)->UseManualTime()->Unit(benchmark::kMillisecond);

// The count of a JPEG's scans that every decode makes before it decodes (a search through the
// entropy-coded data for markers), against the decode of the same picture whole, measured in the same run:
// `decode_share`.
void BM_JpegScanCount(benchmark::State& state)
{
    const std::vector<uint8_t> jpeg = CameraJpeg(int(state.range(0)), int(state.range(1)));
    CImageData picture;
    double decodeStart = ProcessCpuSeconds();
    constexpr int kDecodes = 20;
    for (int i = 0; i < kDecodes; ++i)
        CJpegConverter::Decode(int32_t(jpeg.size()), jpeg.data(), &picture);
    const double decodeSeconds = (ProcessCpuSeconds() - decodeStart) / kDecodes;
    double total = 0;
    for (auto _ : state) {
        const double start = ProcessCpuSeconds();
        benchmark::DoNotOptimize(CountJpegScans(jpeg.data(), jpeg.size(), CJpegConverter::kMaxScans + 1));
        const double spent = ProcessCpuSeconds() - start;
        state.SetIterationTime(spent);
        total += spent;
    }
    state.counters["jpeg_bytes"] = double(jpeg.size());
    if (state.iterations() > 0)
        state.counters["decode_share"] = total / double(state.iterations()) / decodeSeconds;
}
BENCHMARK(BM_JpegScanCount)->Args({1920, 1080})->UseManualTime()->Unit(benchmark::kMicrosecond);

// Decoded whole to its YUV planes, then scaled and converted in one step by libswscale.
void BM_PreviewJpeg_DecodeYuvThenSwsArea(benchmark::State& state)
{
    const std::vector<uint8_t> jpeg = CameraJpeg();
    tjhandle tj = tjInitDecompress();
    CImageData yuv(nullptr, nullptr, nullptr, kCameraWidth, kCameraHeight, kImageFormatYuv420, false);
    std::vector<uint8_t> dst(size_t(((kPreviewWidth * 24 + 31) / 32) * 4) * kPreviewHeight);
    SwsContext* context =
        sws_getContext(kCameraWidth, kCameraHeight, AV_PIX_FMT_YUVJ420P, kPreviewWidth, kPreviewHeight,
                       AV_PIX_FMT_BGR24, SWS_AREA | SWS_FULL_CHR_H_INP | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr);
    unsigned char* planes[3] = {yuv.planes[0], yuv.planes[1], yuv.planes[2]};
    int strides[3] = {yuv.Stride(0), yuv.Stride(1), yuv.Stride(2)};
    const uint8_t* src[3] = {yuv.planes[0], yuv.planes[1], yuv.planes[2]};
    uint8_t* out[1] = {dst.data()};
    int outStride[1] = {((kPreviewWidth * 24 + 31) / 32) * 4};
    Measure(state, [&] {
        tjDecompressToYUVPlanes(tj, jpeg.data(), jpeg.size(), planes, kCameraWidth, strides, kCameraHeight, 0);
        sws_scale(context, src, strides, 0, kCameraHeight, out, outStride);
    });
    sws_freeContext(context);
    tjDestroy(tj);
}
BENCHMARK(BM_PreviewJpeg_DecodeYuvThenSwsArea)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
