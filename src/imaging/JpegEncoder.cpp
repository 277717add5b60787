#include "JpegEncoder.h"

#include <jerror.h>

#include <bit>
#include <cstring>
#include <new>

static_assert(std::endian::native == std::endian::little,
              "32-bit pixels are read as blue, green, red, unused bytes");

namespace {

// Enough for most camera pictures at the usual qualities; larger ones grow it.
constexpr std::size_t kOutputBufferSize = 256 * 1024;

// Asks for the cache lines of `bytes` bytes at `row`, to be read soon.
void Prefetch(const JSAMPLE* row, std::size_t bytes) {
    constexpr std::size_t kCacheLine = 64;
    for (std::size_t offset = 0; offset < bytes; offset += kCacheLine)
        __builtin_prefetch(row + offset, 0, 3);
}

}  // namespace

// Errors of the compressor come back to Encode() through the jump buffer; no C++
// object with a destructor is made between the setjmp and the compressor's calls.
void JpegEncoder::ErrorExit(j_common_ptr cinfo) {
    auto* error = reinterpret_cast<ErrorManager*>(cinfo->err);
    std::longjmp(error->jump, 1);
}

void JpegEncoder::OutputMessage(j_common_ptr) {}

void JpegEncoder::InitDestination(j_compress_ptr cinfo) {
    auto* dest = reinterpret_cast<Destination*>(cinfo->dest);
    dest->pub.next_output_byte = dest->buffer.get();
    dest->pub.free_in_buffer = dest->size;
    dest->used = 0;
}

// The buffer is full: it doubles, and the compressor goes on in the new half.
boolean JpegEncoder::EmptyOutputBuffer(j_compress_ptr cinfo) {
    auto* dest = reinterpret_cast<Destination*>(cinfo->dest);
    const std::size_t full = dest->size;
    bool grown = false;
    try {
        auto bigger = std::make_unique_for_overwrite<JOCTET[]>(full * 2);
        std::memcpy(bigger.get(), dest->buffer.get(), full);
        dest->buffer = std::move(bigger);
        dest->size = full * 2;
        grown = true;
    } catch (const std::bad_alloc&) {
    }
    if (!grown) {
        cinfo->err->msg_code = JERR_OUT_OF_MEMORY;
        (*cinfo->err->error_exit)(reinterpret_cast<j_common_ptr>(cinfo));
    }
    dest->pub.next_output_byte = dest->buffer.get() + full;
    dest->pub.free_in_buffer = dest->size - full;
    return TRUE;
}

void JpegEncoder::TermDestination(j_compress_ptr cinfo) {
    auto* dest = reinterpret_cast<Destination*>(cinfo->dest);
    dest->used = dest->size - dest->pub.free_in_buffer;
}

JpegEncoder::JpegEncoder() {
    cinfo_.err = jpeg_std_error(&error_.pub);
    error_.pub.error_exit = &JpegEncoder::ErrorExit;
    error_.pub.output_message = &JpegEncoder::OutputMessage;
    if (setjmp(error_.jump)) return;  // the compressor could not be made
    jpeg_create_compress(&cinfo_);
    created_ = true;

    destination_.pub.init_destination = &JpegEncoder::InitDestination;
    destination_.pub.empty_output_buffer = &JpegEncoder::EmptyOutputBuffer;
    destination_.pub.term_destination = &JpegEncoder::TermDestination;
    destination_.buffer = std::make_unique_for_overwrite<JOCTET[]>(kOutputBufferSize);
    destination_.size = kOutputBufferSize;
    destination_.used = 0;
    cinfo_.dest = &destination_.pub;
}

JpegEncoder::~JpegEncoder() {
    if (created_) jpeg_destroy_compress(&cinfo_);
}

QByteArrayView JpegEncoder::Output() const {
    return QByteArrayView(reinterpret_cast<const char*>(destination_.buffer.get()),
                          static_cast<qsizetype>(destination_.used));
}

bool JpegEncoder::Encode(const DibSection& bitmap, int quality, uint16_t xdpi, uint16_t ydpi) {
    if (!created_) return false;
    const int32_t width = bitmap.Width();
    const int32_t height = bitmap.Height();
    const bool bgr = bitmap.IsBgr24();
    const bool direct = bgr || bitmap.IsBgrx32();

    // Everything that allocates is done before the jump point. The row pointers and
    // the row buffer keep their memory from one save to the next.
    if (direct) {
        rows_.resize(static_cast<std::size_t>(height));
        for (int32_t y = 0; y < height; ++y) rows_[y] = const_cast<JSAMPROW>(bitmap.ScanLine(y));
    } else {
        rowBuffer_.resize(static_cast<std::size_t>(width));
    }
    destination_.used = 0;

    if (setjmp(error_.jump)) {
        jpeg_abort_compress(&cinfo_);
        destination_.used = 0;
        return false;
    }
    cinfo_.image_width = static_cast<JDIMENSION>(width);
    cinfo_.image_height = static_cast<JDIMENSION>(height);
    cinfo_.input_components = bgr ? 3 : 4;
    cinfo_.in_color_space = bgr ? JCS_EXT_BGR : JCS_EXT_BGRX;
    jpeg_set_defaults(&cinfo_);
    jpeg_set_quality(&cinfo_, quality, TRUE);
    // libjpeg-turbo's own choice: the fast integer transform below quality 96, where
    // its error is lost in the quantisation, the accurate one from 96 up.
    cinfo_.dct_method = quality >= 96 ? JDCT_ISLOW : JDCT_IFAST;
    cinfo_.write_JFIF_header = TRUE;
    cinfo_.density_unit = 1;  // dots per inch
    cinfo_.X_density = xdpi;
    cinfo_.Y_density = ydpi;
    jpeg_start_compress(&cinfo_, TRUE);
    if (direct) {
        // A bottom-up bitmap keeps its rows in the reverse of the order the compressor
        // takes them, and the processor's own prefetching does not follow reads that
        // jump back a row at a time: a 1920x1080 picture then took a sixth longer. So
        // the rows go in one at a time, and the next one is asked for ahead of time.
        const std::size_t rowBytes = static_cast<std::size_t>(width) * (bgr ? 3 : 4);
        while (cinfo_.next_scanline < cinfo_.image_height) {
            const JDIMENSION y = cinfo_.next_scanline;
            if (y + 1 < cinfo_.image_height) Prefetch(rows_[y + 1], rowBytes);
            jpeg_write_scanlines(&cinfo_, &rows_[y], 1);
        }
    } else {
        JSAMPROW row = reinterpret_cast<JSAMPROW>(rowBuffer_.data());
        while (cinfo_.next_scanline < cinfo_.image_height) {
            bitmap.ConvertRowToRgb32(static_cast<int32_t>(cinfo_.next_scanline), rowBuffer_.data());
            jpeg_write_scanlines(&cinfo_, &row, 1);
        }
    }
    jpeg_finish_compress(&cinfo_);
    return true;
}
