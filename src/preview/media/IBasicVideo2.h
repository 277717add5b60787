#pragma once

#include <cstdint>

class IBasicVideo2 {
  public:
    virtual ~IBasicVideo2() = default;
    virtual int32_t VideoWidth() = 0;
    virtual int32_t VideoHeight() = 0;
    // Copies the frame on show into `buffer` as a packed DIB (40-byte header,
    // 32 bits per pixel, rows bottom-up, no colour table). `size` is the buffer's
    // size in bytes on entry and the bytes needed/written on return. A buffer too
    // small raises E_OUTOFMEMORY with nothing written.
    virtual void GetCurrentImage(int32_t& size, int32_t* buffer) = 0;
};
