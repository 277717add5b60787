#pragma once

// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on

#include <QByteArrayView>
#include <csetjmp>
#include <cstdint>
#include <memory>
#include <vector>

#include "DibSection.h"

// libjpeg-turbo's compressor, made once and used for one image after another. The JPEG
// is made in memory, in a buffer that grows as needed and is kept for the next image. The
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

    // Makes a JPEG file of `bitmap` with JFIF density `xdpi` by `ydpi` dots per inch;
    // Output() then holds its bytes. False on any failure of the compressor.
    bool Encode(const DibSection& bitmap, int quality, uint16_t xdpi, uint16_t ydpi);
    // The bytes of the last JPEG made, valid until the next Encode().
    QByteArrayView Output() const;

  private:
    struct ErrorManager {
        jpeg_error_mgr pub;
        std::jmp_buf jump;
    };
    struct Destination {
        jpeg_destination_mgr pub;
        // Not cleared: only the bytes written are ever read (or brought into memory).
        std::unique_ptr<JOCTET[]> buffer;
        std::size_t size;
        std::size_t used;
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
};
