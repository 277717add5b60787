// The JPEG writer on odd pictures: any size from 1 by 1, either row order, every
// accepted format with any colour table or masks, any quality and resolution. The
// output must be a JPEG of the picture's size with the resolution written.
#include <fuzzer/FuzzedDataProvider.h>
#include <turbojpeg.h>

#include <cstring>
#include <vector>

#include "FuzzSupport.h"
#include "common/RaisedError.h"
#include "imaging/BitmapInfoHeader.h"
#include "imaging/DSDib2Pic.h"
#include "imaging/JpegEncoder.h"

// Builds a well-formed DIB from the input, turns it into a picture, encodes that and decodes the
// result with TurboJPEG. As the DIB is valid by construction, a refusal at any stage is an error
// and qFatal ends the run.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzApplication();
    FuzzedDataProvider input(data, size);
    static const uint16_t kBitCounts[] = {1, 4, 8, 16, 24, 32};
    BitmapInfoHeader header;
    header.biSize = BitmapInfoHeader::kSize;
    header.biWidth = input.ConsumeIntegralInRange<int32_t>(1, 70);
    header.biHeight = input.ConsumeIntegralInRange<int32_t>(1, 70);
    // A negative height marks rows stored from the top down, a positive one from the bottom up.
    if (input.ConsumeBool()) header.biHeight = -header.biHeight;
    header.biPlanes = 1;
    header.biBitCount = input.PickValueInArray(kBitCounts);
    // BI_BITFIELDS exists only for 16 and 32 bits a pixel; other depths must stay BI_RGB.
    const bool masks = (header.biBitCount == 16 || header.biBitCount == 32) && input.ConsumeBool();
    header.biCompression = masks ? BitmapInfoHeader::BI_BITFIELDS : BitmapInfoHeader::BI_RGB;
    if (header.biBitCount <= 8 && input.ConsumeBool())
        header.biClrUsed = input.ConsumeIntegralInRange<uint32_t>(1, 1u << header.biBitCount);
    const int quality = input.ConsumeIntegralInRange(0, 100);
    // The range is that of the 16-bit density fields without 0. A value of 300 is 0x012C, so bytes
    // 14 and 15 of the file must be 1 and 44.
    const uint16_t xdpi = input.ConsumeIntegralInRange<uint16_t>(1, 65535);
    const uint16_t ydpi = input.ConsumeIntegralInRange<uint16_t>(1, 65535);

    // Header, masks, colour table and rows, all filled from the input.
    const size_t stride = ((size_t{header.biBitCount} * header.biWidth + 31) & ~size_t{31}) / 8;
    // The number of rows without the sign that gives their order; the JPEG's height is compared
    // with this.
    const size_t rows =
        static_cast<size_t>(header.biHeight < 0 ? -header.biHeight : header.biHeight);
    // Entries in the colour table: biClrUsed when set, otherwise the full table for up to 8 bits,
    // so 16 entries at 4 bits, and none above.
    const size_t table = header.biClrUsed         ? header.biClrUsed
                         : header.biBitCount <= 8 ? (size_t{1} << header.biBitCount)
                                                  : 0;
    std::vector<uint8_t> bytes(BitmapInfoHeader::kSize);
    std::memcpy(bytes.data(), &header, BitmapInfoHeader::kSize);
    if (masks) {
        // Contiguous masks of any width and place: a section refuses any other.
        const int width = header.biBitCount;
        // Bits and shift together never exceed the pixel's width, so the mask fits: 5 bits shifted
        // by 11 give 0xF800. The shift is done in 64 bits because 32 mask bits would overflow a
        // 32-bit one. The three masks may overlap.
        for (int i = 0; i < 3; ++i) {
            const int bits = input.ConsumeIntegralInRange(1, width);
            const int shift = input.ConsumeIntegralInRange(0, width - bits);
            const uint32_t mask = static_cast<uint32_t>(((uint64_t{1} << bits) - 1) << shift);
            bytes.insert(bytes.end(), reinterpret_cast<const uint8_t*>(&mask),
                         reinterpret_cast<const uint8_t*>(&mask) + 4);
        }
    }
    // Takes all that is left, so every other draw from the input has to come before it.
    const std::vector<uint8_t> rest = input.ConsumeRemainingBytes<uint8_t>();
    // At 24 bits, a picture 5 wide and 3 high has rows of 120 bits, rounded up to 128, which is 16
    // bytes; without a table that makes 48 bytes to fill.
    const size_t fill = table * 4 + stride * rows;
    // A short input is repeated and an empty one gives zeros, so the DIB is complete however
    // little was left.
    for (size_t i = 0; i < fill; ++i) bytes.push_back(rest.empty() ? 0 : rest[i % rest.size()]);
    std::vector<int32_t> buffer((bytes.size() + 3) / 4);
    std::memcpy(buffer.data(), bytes.data(), bytes.size());

    PicturePtr picture = DSDib2Pic::DibToPicture(buffer);
    if (!picture) qFatal("a well-formed %d-bit picture was refused", header.biBitCount);

    // One encoder serves all inputs, so anything it carries over from one picture to the next
    // shows up as a failure.
    static JpegEncoder encoder;
    if (!encoder.Encode(*picture->Handle(), quality, xdpi, ydpi))
        qFatal("the encoder refused a picture");
    const QByteArrayView output = encoder.Output();
    std::vector<unsigned char> jpeg(output.begin(), output.end());

    tjhandle decoder = tjInitDecompress();
    int width = 0, height = 0, subsampling = 0, colourspace = 0;
    // Reads the header alone, since the size is needed to allocate the pixels before decoding.
    if (tjDecompressHeader3(decoder, jpeg.data(), static_cast<unsigned long>(jpeg.size()), &width,
                            &height, &subsampling, &colourspace) != 0)
        qFatal("the output is not a JPEG: %s", tjGetErrorStr2(decoder));
    if (width != header.biWidth || height != static_cast<int>(rows))
        qFatal("the JPEG is %dx%d, the picture %dx%zu", width, height, header.biWidth, rows);
    // Three bytes a pixel for TJPF_RGB; the pitch of 0 passed below means rows without padding.
    std::vector<unsigned char> pixels(static_cast<size_t>(width) * height * 3);
    if (tjDecompress2(decoder, jpeg.data(), static_cast<unsigned long>(jpeg.size()), pixels.data(),
                      width, 0, height, TJPF_RGB, 0) != 0)
        qFatal("the JPEG does not decode: %s", tjGetErrorStr2(decoder));
    tjDestroy(decoder);
    // The JFIF density: bytes 13 to 17 of the file (unit, then x and y, big-endian).
    if (jpeg.size() < 18 || jpeg[13] != 1 || ((jpeg[14] << 8) | jpeg[15]) != xdpi ||
        ((jpeg[16] << 8) | jpeg[17]) != ydpi)
        qFatal("the resolution is not the one asked for");
    return 0;
}
