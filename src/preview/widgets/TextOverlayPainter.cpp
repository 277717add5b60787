#include "TextOverlayPainter.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <algorithm>

int TextOverlayPainter::TextPixels(int height) {
    // Readable in the small preview, not overbearing in the large view.
    return std::clamp(height / 16, 11, 64);
}

void TextOverlayPainter::RenderCorner(const PictureOverlay::Corner& corner, int height) {
    cornerGeneration_ = corner.generation;
    cornerHeight_ = height;
    if (corner.IsEmpty()) {
        corner_ = QImage();
        return;
    }
    QFont font;
    font.setPixelSize(TextPixels(height));
    font.setBold(true);
    const QFontMetrics metrics(font);
    const int pad = std::max(2, metrics.height() / 4);
    const int dot = corner.redDot ? metrics.ascent() * 3 / 4 : 0;
    const int gap = corner.redDot && !corner.text.isEmpty() ? pad : 0;
    const int textWidth = corner.text.isEmpty() ? 0 : metrics.horizontalAdvance(corner.text);
    const QSize size(pad + dot + gap + textWidth + pad, metrics.height() + 2 * pad / 2);
    corner_ = QImage(size, QImage::Format_ARGB32_Premultiplied);
    corner_.fill(Qt::transparent);
    QPainter painter(&corner_);
    painter.setRenderHint(QPainter::Antialiasing);
    // A dark plate keeps the text readable on any picture.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 150));
    painter.drawRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)), pad, pad);
    const int baseline = pad / 2 + metrics.ascent();
    if (corner.redDot) {
        painter.setBrush(QColor(235, 20, 20));
        const double centreY = pad / 2 + metrics.height() / 2.0;
        painter.drawEllipse(QPointF(pad + dot / 2.0, centreY), dot / 2.0, dot / 2.0);
    }
    if (!corner.text.isEmpty()) {
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(QPoint(pad + dot + gap, baseline), corner.text);
    }
}

void TextOverlayPainter::Draw(const PictureOverlay& overlay, uint8_t* bits, int width, int height,
                              int stride) {
    const PictureOverlay::Corner corner = overlay.CornerAt(PictureOverlay::Clock::now());
    if (corner.generation != cornerGeneration_ || height != cornerHeight_)
        RenderCorner(corner, height);
    if (corner_.isNull()) return;
    // The top left corner, a little in from the edges.
    const int margin = std::max(2, TextPixels(height) / 3);
    const int w = std::min(corner_.width(), width - margin);
    const int h = std::min(corner_.height(), height - margin);
    for (int y = 0; y < h; ++y) {
        const auto* from = reinterpret_cast<const uint32_t*>(corner_.constScanLine(y));
        auto* to = reinterpret_cast<uint32_t*>(bits + static_cast<ptrdiff_t>(y + margin) * stride) +
                   margin;
        for (int x = 0; x < w; ++x) {
            const uint32_t s = from[x];
            const uint32_t alpha = s >> 24;
            if (alpha == 0) continue;
            const uint32_t keep = 255 - alpha;
            const uint32_t d = to[x];
            // Premultiplied source over the picture, channel by channel (BGRx in memory).
            const auto blend = [&](int shift) {
                const uint32_t sc = (s >> shift) & 0xFF;
                const uint32_t dc = (d >> shift) & 0xFF;
                return std::min<uint32_t>(255, sc + (dc * keep + 127) / 255) << shift;
            };
            to[x] = 0xFF000000u | blend(16) | blend(8) | blend(0);
        }
    }
}
