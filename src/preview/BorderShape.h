#pragma once

#include <QWidget>
#include <cstdint>

#include "OleColor.h"

// A rectangle shape: a 1-pixel outline in an OLE colour (the system window-frame colour
// unless told otherwise), no fill, along the edges of its own area. It takes no input.
class BorderShape : public QWidget {
    Q_OBJECT
  public:
    explicit BorderShape(QWidget* parent = nullptr);

    uint32_t BorderColor() const { return borderColor_; }
    // Raises error 380 (invalid property value) for a colour that names none.
    void SetBorderColor(uint32_t color);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    uint32_t borderColor_ = OleColor::kWindowFrame;
};
