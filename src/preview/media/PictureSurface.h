#pragma once

#include <QSize>
#include <cstdint>

// Where the streaming thread can show a video window's pictures itself, without the UI
// thread: memory to convert a picture into, and a way to put it on screen.
class PictureSurface {
  public:
    virtual ~PictureSurface() = default;

    // Memory for the next picture of `size`: 32-bit BGRx pixels, the top row first, rows
    // width * 4 bytes apart, that nothing on screen reads meanwhile. Null when none can
    // be had; the window's pictures then go through the UI thread.
    virtual uint8_t* Begin(QSize size) = 0;
    // Shows the picture written since Begin in the window's top-left corner. False when
    // it cannot be shown (the window went, for one).
    virtual bool Put() = 0;
};
