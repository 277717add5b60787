#pragma once

#include <QRect>
#include <QWidget>
#include <memory>

#include "preview/gst/WindowFrames.h"
#include "preview/widgets/VideoWindowWidget.h"

namespace mediatest {

// A video window at `geometry` in a shown owner of 200 x 100, showing `frames`.
struct ShownVideoWindow {
    explicit ShownVideoWindow(QRect geometry, bool border = false) {
        owner.resize(200, 100);
        window = new VideoWindowWidget(&owner);
        window->setGeometry(geometry);
        window->SetBorder(border);
        window->SetFrames(frames);
        owner.show();
    }

    std::shared_ptr<WindowFrames> frames = std::make_shared<WindowFrames>();
    QWidget owner;
    VideoWindowWidget* window = nullptr;  // a child of `owner`
};

}  // namespace mediatest
