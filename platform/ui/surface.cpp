#include "surface.h"

namespace ui {

std::shared_ptr<BitmapData> BitmapData::Make(int width, int height, int bpp, bool bottomUp)
{
    auto data = std::make_shared<BitmapData>();
    data->width = width;
    data->height = height;
    data->bpp = bpp;
    data->bottomUp = bottomUp;
    data->stride = RowBytes(width, bpp);
    data->bits.assign(static_cast<size_t>(data->stride) * static_cast<size_t>(height), 0);
    if (bpp == 32) {
        // Device pixels keep an opaque fourth byte so that Qt can show them as they are.
        for (size_t i = 3; i < data->bits.size(); i += 4)
            data->bits[i] = 0xFF;
    }
    return data;
}

QImage BitmapData::View()
{
    if (width <= 0 || height <= 0)
        return QImage();
    return QImage(bits.data(), width, height, stride, bpp == 32 ? QImage::Format_RGB32 : QImage::Format_BGR888);
}

QTransform BitmapData::StorageTransform() const { return bottomUp ? QTransform(1, 0, 0, -1, 0, height) : QTransform(); }

QImage BitmapData::ToImage()
{
    std::lock_guard<std::recursive_mutex> hold(lock);
    QImage image = View().convertToFormat(QImage::Format_RGB32);
    return bottomUp ? image.mirrored(false, true) : image;
}

}  // namespace ui
