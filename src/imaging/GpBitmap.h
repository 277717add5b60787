#pragma once

#include "DibSection.h"

// A bitmap of the imaging layer, made from a picture's bitmap for one save: it reads
// that bitmap's rows where they are (it lives only while the picture does) and keeps
// a resolution of its own, 96 dots per inch until one is set.
class GpBitmap {
  public:
    static constexpr float kDefaultDpi = 96.0f;

    explicit GpBitmap(const DibSection& source) : source_(source) {}

    const DibSection& Source() const { return source_; }
    float HorizontalResolution() const { return xdpi_; }
    float VerticalResolution() const { return ydpi_; }
    void SetResolution(float xdpi, float ydpi) {
        xdpi_ = xdpi;
        ydpi_ = ydpi;
    }

  private:
    const DibSection& source_;
    float xdpi_ = kDefaultDpi;
    float ydpi_ = kDefaultDpi;
};
