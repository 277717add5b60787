#include "Picture.h"

#include <QPainter>
#include <new>

HRESULT Picture::CreateIndirect(const PictDesc& description, std::unique_ptr<DibSection>& bitmap,
                                PicturePtr& picture) {
    picture.reset();
    if (description.cbSizeofstruct != sizeof(PictDesc) ||
        description.picType != PictDesc::PICTYPE_BITMAP)
        return hr::E_INVALIDARG;
    if (description.hbitmap == nullptr || description.hbitmap != bitmap.get())
        return hr::E_INVALIDARG;
    try {
        picture = std::make_shared<Picture>(Key{}, std::move(bitmap), description.hpal);
    } catch (const std::bad_alloc&) {
        return hr::E_OUTOFMEMORY;  // `bitmap` has not been moved from: it stays with the caller
    }
    return hr::S_OK;
}

Picture::Picture(Key, std::unique_ptr<DibSection> bitmap, HPALETTE palette)
    : bitmap_(std::move(bitmap)), palette_(palette) {}

QImage Picture::ToImage() const {
    QImage image(Width(), Height(), QImage::Format_RGB32);
    if (image.isNull()) return image;
    for (int32_t y = 0; y < Height(); ++y)
        bitmap_->ConvertRowToRgb32(y, reinterpret_cast<uint32_t*>(image.scanLine(y)));
    return image;
}

void Picture::Render(QPainter& painter, const QRectF& target) const {
    // The two formats a camera frame comes in are drawn straight from the bitmap's
    // memory; the rows of a bottom-up bitmap are then drawn mirrored back upright.
    QImage view;
    if (bitmap_->IsBgrx32())
        view = QImage(bitmap_->Bits(), Width(), Height(), bitmap_->Stride(), QImage::Format_RGB32);
    else if (bitmap_->IsBgr24())
        view = QImage(bitmap_->Bits(), Width(), Height(), bitmap_->Stride(), QImage::Format_BGR888);

    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    if (view.isNull()) {
        painter.drawImage(target, ToImage());
    } else if (bitmap_->TopDown()) {
        painter.drawImage(target, view);
    } else {
        painter.translate(target.left(), target.top() + target.height());
        painter.scale(1.0, -1.0);
        painter.drawImage(QRectF(0.0, 0.0, target.width(), target.height()), view);
    }
    painter.restore();
}
