#pragma once

#include <QImage>
#include <QWidget>
#include <memory>

#include "FrameConverter.h"
#include "LatestFrame.h"

// The graph's video window: paints the latest frame scaled to its own size (inside a
// thin frame when it has a border). Frames are converted straight into a kept image of
// the window's size, so a frame costs one conversion and one blit.
class VideoWindowWidget : public QWidget {
    Q_OBJECT
  public:
    explicit VideoWindowWidget(QWidget* parent = nullptr);

    void SetFrames(std::shared_ptr<LatestFrame> frames);
    void SetBorder(bool border);
    bool HasBorder() const { return border_; }
    // Frames painted so far.
    uint64_t PaintedFrames() const { return painted_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    std::shared_ptr<LatestFrame> frames_;
    FrameConverter converter_{true};
    QImage image_;
    bool border_ = false;
    uint64_t painted_ = 0;
};
