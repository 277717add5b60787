#include "PngEncoder.h"

#include <png.h>

#include <memory>

namespace {

// Ends the picture's writing at its first error, back at setjmp in Encode(); libpng's own
// messages are not printed.
[[noreturn]] void OnError(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}
void OnWarning(png_structp, png_const_charp) {}

void Append(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}
void Flush(png_structp) {}

// zlib's level 3: within a few percent of the default's size at about half its time.
constexpr int kCompressionLevel = 3;

// Writes the whole picture; false when libpng failed. Nothing here lives across the
// jump back from an error but the arguments.
bool Write(png_structp png, png_infop info, const DibSection& bitmap, uint32_t* rowBuffer) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_compression_level(png, kCompressionLevel);
    png_set_IHDR(png, info, static_cast<png_uint_32>(bitmap.Width()),
                 static_cast<png_uint_32>(bitmap.Height()), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_set_bgr(png);
    // 4 bytes a pixel (the 32-bit rows and the converted ones): the fourth is dropped.
    if (!bitmap.IsBgr24()) png_set_filler(png, 0, PNG_FILLER_AFTER);
    for (int32_t y = 0; y < bitmap.Height(); ++y) {
        if (bitmap.IsBgrx32() || bitmap.IsBgr24()) {
            png_write_row(png, const_cast<png_bytep>(bitmap.ScanLine(y)));
        } else {
            bitmap.ConvertRowToRgb32(y, rowBuffer);
            png_write_row(png, reinterpret_cast<png_bytep>(rowBuffer));
        }
    }
    png_write_end(png, nullptr);
    return true;
}

}  // namespace

bool PngEncoder::Encode(const DibSection& bitmap) {
    output_.clear();
    if (bitmap.Width() <= 0 || bitmap.Height() <= 0) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, OnError, OnWarning);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    struct End {
        png_structp* png;
        png_infop* info;
        ~End() { png_destroy_write_struct(png, info); }
    } end{&png, &info};
    if (!info) return false;
    rowBuffer_.resize(static_cast<std::size_t>(bitmap.Width()));
    png_set_write_fn(png, &output_, Append, Flush);
    if (!Write(png, info, bitmap, rowBuffer_.data())) {
        output_.clear();
        return false;
    }
    return true;
}

QByteArrayView PngEncoder::Output() const {
    return QByteArrayView(reinterpret_cast<const char*>(output_.data()),
                          static_cast<qsizetype>(output_.size()));
}
