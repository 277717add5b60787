#pragma once

// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on

#include <csetjmp>
#include <cstdint>
#include <vector>

#include "DibSection.h"

// libjpeg-turbo's compressor, made once and used for one image after another. The
// rows of a 32-bit (blue, green, red, unused) or 24-bit (blue, green, red) bitmap
// are handed to the compressor where they lie, in either stored order, through row
// pointers; other formats are converted one row at a time.
class JpegEncoder {
  public:
    JpegEncoder();
    ~JpegEncoder();
    JpegEncoder(const JpegEncoder&) = delete;
    JpegEncoder& operator=(const JpegEncoder&) = delete;

    // The compressor could be made.
    bool Valid() const { return created_; }

    // Writes `bitmap` as a JPEG file with JFIF density `xdpi` by `ydpi` dots per inch
    // to the open file `fd`. False on any failure of the compressor or of writing.
    bool Encode(const DibSection& bitmap, int quality, uint16_t xdpi, uint16_t ydpi, int fd);

  private:
    struct ErrorManager {
        jpeg_error_mgr pub;
        std::jmp_buf jump;
    };
    struct Destination {
        jpeg_destination_mgr pub;
        int fd;
        JOCTET* buffer;
        std::size_t size;
    };

    static void ErrorExit(j_common_ptr cinfo);
    static void OutputMessage(j_common_ptr cinfo);
    static void InitDestination(j_compress_ptr cinfo);
    static boolean EmptyOutputBuffer(j_compress_ptr cinfo);
    static void TermDestination(j_compress_ptr cinfo);

    jpeg_compress_struct cinfo_{};
    ErrorManager error_{};
    Destination destination_{};
    bool created_ = false;
    std::vector<JSAMPROW> rows_;
    std::vector<uint32_t> rowBuffer_;
    std::vector<JOCTET> output_;
};
