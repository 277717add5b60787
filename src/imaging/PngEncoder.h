#pragma once

#include <QByteArrayView>
#include <cstdint>
#include <vector>

#include "DibSection.h"

// libpng's writer for lossless pictures: an 8-bit RGB PNG of a bitmap, made in memory in a
// buffer kept for the next picture. The rows of a 32-bit (blue, green, red, unused) or
// 24-bit (blue, green, red) bitmap are handed to libpng where they lie, which drops the
// unused byte and swaps blue and red as it writes; other formats are converted one row at
// a time.
class PngEncoder {
  public:
    // Makes a PNG file of `bitmap`; Output() then holds its bytes. False on any failure
    // of libpng.
    bool Encode(const DibSection& bitmap);
    // The bytes of the last PNG made, valid until the next Encode().
    QByteArrayView Output() const;

  private:
    std::vector<uint8_t> output_;
    std::vector<uint32_t> rowBuffer_;
};
