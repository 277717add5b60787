#pragma once

#include <QFrame>
#include <QImage>
#include <functional>

class QPainter;

// A picture area with a single sunken border that keeps what is drawn into it (its
// persistent image) until it is cleared, so a drawing survives being covered.
class PictureBox : public QFrame {
    Q_OBJECT
  public:
    explicit PictureBox(QWidget* parent = nullptr);

    // Draws into the persistent image; `inner` is the whole drawing area, in the window's
    // (device independent) pixels.
    void Draw(const std::function<void(QPainter& painter, const QRectF& inner)>& draw);
    // Erases the persistent image to the background colour.
    void Clear();
    // The persistent image, as large as the drawing area in device pixels.
    const QImage& Image() const;
    QColor BackColor() const;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    // Brings the image to the drawing area's size; the drawing keeps its place at the
    // top left and new room shows the background.
    void Fit() const;

    mutable QImage image_;
};
