#include "TextOverlayPainter.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace {

// Blends the premultiplied `image` over the BGRx picture with its top left corner at
// (left, top); what lies outside the picture is left out.
void Blend(const QImage& image, uint8_t* bits, int width, int height, int stride, int left,
           int top) {
    const int x0 = std::max(0, -left);
    const int y0 = std::max(0, -top);
    const int x1 = std::min(image.width(), width - left);
    const int y1 = std::min(image.height(), height - top);
    for (int y = y0; y < y1; ++y) {
        const auto* from = reinterpret_cast<const uint32_t*>(image.constScanLine(y));
        auto* to =
            reinterpret_cast<uint32_t*>(bits + static_cast<ptrdiff_t>(y + top) * stride) + left;
        for (int x = x0; x < x1; ++x) {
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

// Takes every pixel `strength` (0..1) of the way to white.
void Whiten(uint8_t* bits, int width, int height, int stride, double strength) {
    const auto k = static_cast<uint32_t>(std::lround(std::clamp(strength, 0.0, 1.0) * 256));
    if (k == 0) return;
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(bits + static_cast<ptrdiff_t>(y) * stride);
        for (int x = 0; x < width; ++x) {
            const uint32_t d = row[x];
            const auto whiten = [&](int shift) {
                const uint32_t c = (d >> shift) & 0xFF;
                return (c + (((255 - c) * k) >> 8)) << shift;
            };
            row[x] = 0xFF000000u | whiten(16) | whiten(8) | whiten(0);
        }
    }
}

}  // namespace

int TextOverlayPainter::TextPixels(int height) {
    // Readable in the small preview, not overbearing in the large view.
    return std::clamp(height / 16, 11, 64);
}

int TextOverlayPainter::CentrePixels(int height) {
    // A countdown is read from a step back: close to half the picture.
    return std::max(8, height * 2 / 5);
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

void TextOverlayPainter::RenderCentre(const PictureOverlay::Centre& centre, int height) {
    centreGeneration_ = centre.generation;
    centreHeight_ = height;
    if (centre.text.isEmpty()) {
        centre_ = QImage();
        return;
    }
    QFont font;
    font.setPixelSize(CentrePixels(height));
    font.setBold(true);
    const QFontMetrics metrics(font);
    // White with a dark outline, readable on a bright picture as on a dark one.
    const int outline = std::max(2, metrics.height() / 16);
    const QSize size(metrics.horizontalAdvance(centre.text) + 4 * outline,
                     metrics.height() + 4 * outline);
    centre_ = QImage(size, QImage::Format_ARGB32_Premultiplied);
    centre_.fill(Qt::transparent);
    QPainterPath path;
    path.addText(QPointF(2 * outline, 2 * outline + metrics.ascent()), font, centre.text);
    QPainter painter(&centre_);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.strokePath(
        path, QPen(QColor(0, 0, 0, 170), 2 * outline, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.fillPath(path, Qt::white);
}

void TextOverlayPainter::Draw(const PictureOverlay& overlay, uint8_t* bits, int width, int height,
                              int stride) {
    const PictureOverlay::Clock::time_point now = PictureOverlay::Clock::now();
    // The flash first, so that the texts over it stay as they are.
    Whiten(bits, width, height, stride, overlay.FlashAt(now));

    const PictureOverlay::Centre centre = overlay.CentreNow();
    if (centre.generation != centreGeneration_ || height != centreHeight_)
        RenderCentre(centre, height);
    if (!centre_.isNull())
        Blend(centre_, bits, width, height, stride, (width - centre_.width()) / 2,
              (height - centre_.height()) / 2);

    const PictureOverlay::Corner corner = overlay.CornerAt(now);
    if (corner.generation != cornerGeneration_ || height != cornerHeight_)
        RenderCorner(corner, height);
    if (corner_.isNull()) return;
    // The top left corner, a little in from the edges.
    const int margin = std::max(2, TextPixels(height) / 3);
    Blend(corner_, bits, width, height, stride, margin, margin);
}
