#pragma once

#include <QPointer>
#include <QRect>
#include <QWidget>
#include <memory>

#include "preview/widgets/VideoWindowWidget.h"

class QShortcut;
class WindowFrames;

// The large view: a window of its own (resizable, maximisable) that shows the running
// camera's live picture as large as it fits, in the video's proportions, with black bars
// where the window's shape differs. F11 in it toggles full screen and Esc closes it;
// Space and Ctrl+S ask for the main window's "Snap" and "Snap+Save". The picture is made
// on the streaming thread at the size shown, as the preview's is, by a video window of
// its own; without pictures (no camera runs) the window is black.
class LargeView : public QWidget {
    Q_OBJECT
  public:
    // A window of its own that stays with `owner` (above it, and gone with it).
    explicit LargeView(QWidget* owner);
    ~LargeView() override;

    // Shows `pictures` (null: black) of a video `aspectRatio` (height over width) high.
    void SetVideo(std::shared_ptr<WindowFrames> pictures, double aspectRatio);
    const std::shared_ptr<WindowFrames>& Pictures() const { return pictures_; }
    // Whether Space and Ctrl+S ask for a snapshot now.
    void SetSnapEnabled(bool enabled);
    // Where the picture is, in this window; empty while it is black.
    QRect PictureArea() const;
    // The video window showing the pictures; null while black.
    VideoWindowWidget* Video() const { return video_.data(); }

    static QString Title();

  Q_SIGNALS:
    void SnapRequested();
    void SnapSaveRequested();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    // The largest area of the video's proportions in the window, centred.
    QRect FittedArea() const;
    void DropVideo();

    std::shared_ptr<WindowFrames> pictures_;
    double aspectRatio_ = 0.75;
    QPointer<VideoWindowWidget> video_;  // a child of this window
    QShortcut* snapKey_ = nullptr;
    QShortcut* snapSaveKey_ = nullptr;
};
