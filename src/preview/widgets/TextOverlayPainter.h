#pragma once

#include <QImage>

#include "preview/media/PictureOverlay.h"

// Draws a PictureOverlay with Qt's text rendering: each text is rendered into a small
// cached image only when it or the picture's height changes, then blended into every
// picture, so nothing is allocated per frame. One painter a picture stream (streaming
// thread only).
class TextOverlayPainter : public OverlayPainter {
  public:
    void Draw(const PictureOverlay& overlay, uint8_t* bits, int width, int height,
              int stride) override;

    // The height of the corner's text for pictures `height` pixels high.
    static int TextPixels(int height);
    // The height of the centre's text (a countdown's digits) for such pictures.
    static int CentrePixels(int height);

  private:
    void RenderCorner(const PictureOverlay::Corner& corner, int height);
    void RenderCentre(const PictureOverlay::Centre& centre, int height);

    QImage corner_;  // premultiplied ARGB; null: nothing to draw
    uint64_t cornerGeneration_ = 0;
    int cornerHeight_ = -1;  // the picture height it was rendered for
    QImage centre_;          // as corner_
    uint64_t centreGeneration_ = 0;
    int centreHeight_ = -1;
};
