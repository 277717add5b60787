/*
 * Decodes one JPEG file in a single static call, row by row into a QImage. A file that cannot be
 * opened or decoded gives a default object with valid false, so callers test valid before the
 * other fields.
 */
#pragma once

// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on

#include <QImage>
#include <QString>
#include <csetjmp>

// A JPEG file read back with libjpeg-turbo: its pixels and its JFIF density.
struct JpegFile {
    bool valid = false;
    QImage image;  // RGB32
    int densityUnit = -1;
    int xDensity = 0;
    int yDensity = 0;

    static JpegFile Read(const QString& path) {
        JpegFile result;
        FILE* file = std::fopen(path.toLocal8Bit().constData(), "rb");
        if (file == nullptr) return result;
        struct Error {
            jpeg_error_mgr pub;
            std::jmp_buf jump;
        } error;
        jpeg_decompress_struct cinfo;
        cinfo.err = jpeg_std_error(&error.pub);
        // libjpeg requires that error_exit does not return, and its default handler ends the
        // process. This one jumps back to the setjmp below. The cast from c->err holds only while
        // pub stays the first member of Error.
        error.pub.error_exit = [](j_common_ptr c) {
            std::longjmp(reinterpret_cast<Error*>(c->err)->jump, 1);
        };
        if (setjmp(error.jump)) {
            jpeg_destroy_decompress(&cinfo);
            std::fclose(file);
            return JpegFile{};
        }
        jpeg_create_decompress(&cinfo);
        jpeg_stdio_src(&cinfo, file);
        jpeg_read_header(&cinfo, TRUE);
        // Blue, green, red and a filler byte is how a little-endian machine stores an RGB32 pixel,
        // so rows decode straight into the image.
        cinfo.out_color_space = JCS_EXT_BGRX;
        jpeg_start_decompress(&cinfo);
        result.image = QImage(static_cast<int>(cinfo.output_width),
                              static_cast<int>(cinfo.output_height), QImage::Format_RGB32);
        while (cinfo.output_scanline < cinfo.output_height) {
            JSAMPROW row = result.image.scanLine(static_cast<int>(cinfo.output_scanline));
            jpeg_read_scanlines(&cinfo, &row, 1);
        }
        result.densityUnit = cinfo.density_unit;
        result.xDensity = cinfo.X_density;
        result.yDensity = cinfo.Y_density;
        jpeg_finish_decompress(&cinfo);
        jpeg_destroy_decompress(&cinfo);
        std::fclose(file);
        result.valid = true;
        return result;
    }
};
