#include <gtest/gtest.h>
#include <sys/resource.h>

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <memory>

#include "DibBuilder.h"
#include "common/RaisedError.h"
#include "imaging/DSDib2Pic.h"
#include "imaging/PictureDrawing.h"

namespace {

void ExpectStateCleared() {
    EXPECT_EQ(DSDib2Pic::CurrentMemoryDC(), nullptr);
    EXPECT_EQ(DSDib2Pic::CurrentPreviousBitmap(), nullptr);
}

int32_t RaisedNumber(const std::vector<int32_t>& buffer) {
    try {
        DSDib2Pic::DibToPicture(buffer);
    } catch (const RaisedError& e) {
        return e.Number();
    }
    return 0;
}

struct StrideCase {
    uint16_t bitCount;
    int32_t width;
    int32_t height;
    int32_t stride;
    int32_t count;
};

// Test names in ctest show the bitmap.
void PrintTo(const StrideCase& c, std::ostream* os) {
    *os << c.bitCount << " bits " << c.width << "x" << c.height << " stride " << c.stride;
}

class DibStrides : public ::testing::TestWithParam<StrideCase> {};

// The rows are copied with the stride the format gives: a buffer holding exactly
// the header and `count` bytes converts, and the section has that stride and size.
TEST_P(DibStrides, RowsTakeTheFormatsStride) {
    const StrideCase c = GetParam();
    DibBuilder dib;
    dib.width = c.width;
    dib.height = c.height;
    dib.bitCount = c.bitCount;
    if (c.bitCount <= 8) dib.colorTable.assign(size_t{1} << c.bitCount, 0);
    dib.Blank();
    ASSERT_EQ(dib.pixels.size(), static_cast<size_t>(c.count));
    // The last pixel byte of the last row marks that the whole count was copied.
    dib.pixels.back() = 0xA5;
    const auto buffer = dib.Build();

    const PicturePtr picture = DSDib2Pic::DibToPicture(buffer);
    ASSERT_TRUE(picture);
    const DibSection* section = picture->Handle();
    EXPECT_EQ(section->Stride(), c.stride);
    EXPECT_EQ(section->ByteCount(), static_cast<size_t>(c.count));
    EXPECT_EQ(section->Bits()[c.count - 1], 0xA5);
    EXPECT_EQ(picture->Width(), c.width);
    EXPECT_EQ(picture->Height(), c.height < 0 ? -c.height : c.height);
    ExpectStateCleared();
}

INSTANTIATE_TEST_SUITE_P(Formats, DibStrides,
                         ::testing::Values(StrideCase{24, 640, 480, 1920, 921600},
                                           StrideCase{24, 640, -480, 1920, 921600},
                                           StrideCase{32, 3, 1, 12, 12},
                                           StrideCase{24, 3, 1, 12, 12}, StrideCase{1, 33, 1, 8, 8},
                                           StrideCase{4, 3, 2, 4, 8}, StrideCase{16, 3, 2, 8, 16}));

TEST(DSDib2Pic, BufferShorterThanItsRowsIsRefusedNotReadPast) {
    DibBuilder dib;
    dib.width = 64;
    dib.height = 48;
    dib.Blank();
    EXPECT_TRUE(DSDib2Pic::DibToPicture(dib.Build()));
    EXPECT_FALSE(DSDib2Pic::DibToPicture(dib.Build(1)));
    ExpectStateCleared();
    // Shorter than the header itself.
    const std::vector<int32_t> stub = {40, 1, 1};
    EXPECT_FALSE(DSDib2Pic::DibToPicture(stub));
    EXPECT_FALSE(DSDib2Pic::DibToPicture({}));
    ExpectStateCleared();
}

TEST(DSDib2Pic, ColourTableReachingPastTheBufferIsRefused) {
    DibBuilder dib;
    dib.width = 4;
    dib.height = 4;
    dib.bitCount = 8;
    dib.clrUsed = 256;
    dib.colorTable.assign(16, 0);  // the header claims 256 entries
    dib.Blank();
    EXPECT_FALSE(DSDib2Pic::DibToPicture(dib.Build()));
    ExpectStateCleared();
}

TEST(DSDib2Pic, CompressedFormatsAreRefused) {
    for (uint32_t compression : {BitmapInfoHeader::BI_RLE8, BitmapInfoHeader::BI_RLE4, 4u, 5u}) {
        DibBuilder dib;
        dib.width = 8;
        dib.height = 8;
        dib.bitCount = compression == BitmapInfoHeader::BI_RLE4 ? 4 : 8;
        dib.compression = compression;
        dib.colorTable.assign(size_t{1} << dib.bitCount, 0);
        dib.pixels.assign(64, 0);
        dib.sizeImage = 64;
        EXPECT_FALSE(DSDib2Pic::DibToPicture(dib.Build())) << compression;
        ExpectStateCleared();
    }
}

TEST(DSDib2Pic, HeadersNoSectionAcceptsAreRefused) {
    struct Bad {
        int32_t width, height;
        uint16_t bitCount;
        uint32_t compression;
    };
    for (const Bad& b : {Bad{0, 4, 24, 0}, Bad{-4, 4, 24, 0}, Bad{4, 0, 24, 0}, Bad{4, 4, 12, 0},
                         Bad{4, 4, 24, BitmapInfoHeader::BI_BITFIELDS},
                         Bad{4, 4, 8, BitmapInfoHeader::BI_BITFIELDS}}) {
        DibBuilder dib;
        dib.width = b.width;
        dib.height = b.height;
        dib.bitCount = b.bitCount;
        dib.compression = b.compression;
        if (b.compression == BitmapInfoHeader::BI_BITFIELDS) dib.masks = {0xFF0000, 0xFF00, 0xFF};
        if (b.bitCount <= 8) dib.colorTable.assign(size_t{1} << b.bitCount, 0);
        dib.pixels.assign(256, 0);
        EXPECT_FALSE(DSDib2Pic::DibToPicture(dib.Build()))
            << b.width << "x" << b.height << " " << b.bitCount << " " << b.compression;
        ExpectStateCleared();
    }
}

TEST(DSDib2Pic, PixelStartOutsideTheBufferRaisesSubscriptOutOfRange) {
    DibBuilder dib;
    dib.width = 2;
    dib.height = 2;
    const auto headerOnly = dib.Build();  // no rows at all: they would start past the end
    EXPECT_EQ(RaisedNumber(headerOnly), RaisedError::kSubscriptOutOfRange);
    ExpectStateCleared();
}

TEST(DSDib2Pic, OverflowInTheArithmeticRaisesOverflow) {
    DibBuilder wide;
    wide.width = 0x7FFFFFFF;
    wide.height = 1;
    wide.bitCount = 32;
    EXPECT_EQ(RaisedNumber(wide.Build()), RaisedError::kOverflow);
    ExpectStateCleared();

    DibBuilder tall;
    tall.width = 1024;
    tall.height = -0x7FFFFFFF;
    tall.bitCount = 32;
    EXPECT_EQ(RaisedNumber(tall.Build()), RaisedError::kOverflow);
    ExpectStateCleared();

    DibBuilder table;
    table.width = 1;
    table.height = 1;
    table.clrUsed = 0x7FFFFFFF;
    EXPECT_EQ(RaisedNumber(table.Build()), RaisedError::kOverflow);
    ExpectStateCleared();
}

long PeakResidentKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// A tiny header describing a bitmap of about 1 GB (1 bit, 256 by 33 million) is
// refused from the buffer's length alone: no pixel memory is taken and cleared first.
TEST(DSDib2Pic, HugeBitmapInATinyBufferIsRefusedBeforeItsMemoryIsTaken) {
    DibBuilder dib;
    dib.width = 256;
    dib.height = 33'000'000;
    dib.bitCount = 1;
    dib.colorTable = {0x000000, 0xFFFFFF};
    const auto headerOnly = dib.Build();  // 48 bytes: header and colour table
    auto withARow = headerOnly;
    withARow.resize(withARow.size() + 8, 0);  // one row of 32 bytes, not 33 million

    const long before = PeakResidentKiB();
    EXPECT_EQ(RaisedNumber(headerOnly), RaisedError::kSubscriptOutOfRange);
    ExpectStateCleared();
    EXPECT_FALSE(DSDib2Pic::DibToPicture(withARow));
    ExpectStateCleared();
    EXPECT_LT(PeakResidentKiB() - before, 256 * 1024) << "the bitmap's memory was taken";

    // A header no section accepts is still refused as such, even with a short buffer.
    DibBuilder compressed = dib;
    compressed.compression = BitmapInfoHeader::BI_RLE8;
    compressed.bitCount = 8;
    compressed.sizeImage = 0x7FFFFFFF;
    compressed.colorTable.assign(256, 0);
    EXPECT_FALSE(DSDib2Pic::DibToPicture(compressed.Build()));
    ExpectStateCleared();
}

// A 2 by 2 24-bit image: stored rows are bottom-up unless the height is negative.
TEST(DSDib2Pic, RowOrderFollowsTheSignOfTheHeight) {
    for (int32_t height : {2, -2}) {
        DibBuilder dib;
        dib.width = 2;
        dib.height = height;
        dib.Blank();
        // First stored row: red, green. Second: blue, white.
        const uint8_t first[] = {0, 0, 255, 0, 255, 0};
        const uint8_t second[] = {255, 0, 0, 255, 255, 255};
        std::memcpy(dib.Row(0), first, 6);
        std::memcpy(dib.Row(1), second, 6);
        const PicturePtr picture = DSDib2Pic::DibToPicture(dib.Build());
        ASSERT_TRUE(picture);
        const QImage image = PictureDrawing::ToImage(*picture);
        const int firstRowY = height > 0 ? 1 : 0;
        EXPECT_EQ(image.pixel(0, firstRowY), qRgb(255, 0, 0)) << height;
        EXPECT_EQ(image.pixel(1, firstRowY), qRgb(0, 255, 0)) << height;
        EXPECT_EQ(image.pixel(0, 1 - firstRowY), qRgb(0, 0, 255)) << height;
        EXPECT_EQ(image.pixel(1, 1 - firstRowY), qRgb(255, 255, 255)) << height;
    }
}

TEST(DSDib2Pic, PictureOutlivesTheBuffer) {
    DibBuilder dib;
    dib.width = 3;
    dib.height = 1;
    dib.bitCount = 32;
    dib.Blank();
    const uint32_t colours[] = {0x00112233, 0x00445566, 0x00778899};
    std::memcpy(dib.Row(0), colours, sizeof colours);
    auto buffer = std::make_unique<std::vector<int32_t>>(dib.Build());
    const PicturePtr picture = DSDib2Pic::DibToPicture(*buffer);
    std::fill(buffer->begin(), buffer->end(), -1);
    buffer.reset();
    ASSERT_TRUE(picture);
    const QImage image = PictureDrawing::ToImage(*picture);
    EXPECT_EQ(image.pixel(0, 0), 0xFF112233u);
    EXPECT_EQ(image.pixel(2, 0), 0xFF778899u);
    EXPECT_EQ(picture->hPal(), nullptr);
}

// Colour tables (stated, or implied by a count of 0) and colour masks sit between the
// header and the rows; the rows are found after them and decoded through them.
TEST(DSDib2Pic, ColourTablesAndMasksAreCountedAndUsed) {
    struct Case {
        const char* name;
        DibBuilder dib;
        QRgb expected[2];
    };
    std::vector<Case> cases;
    {
        DibBuilder d;  // 1 bit, implied two-entry table
        d.width = 2, d.bitCount = 1, d.colorTable = {0x00102030, 0x00A0B0C0};
        d.Blank();
        d.Row(0)[0] = 0x40;  // pixel 0 -> 0, pixel 1 -> 1
        cases.push_back({"1-bit implied", d, {qRgb(0x10, 0x20, 0x30), qRgb(0xA0, 0xB0, 0xC0)}});
    }
    {
        DibBuilder d;  // 4 bits, implied 16 entries
        d.width = 2, d.bitCount = 4;
        d.colorTable.assign(16, 0);
        d.colorTable[3] = 0x00FF0000, d.colorTable[12] = 0x0000FF00;
        d.Blank();
        d.Row(0)[0] = 0x3C;
        cases.push_back({"4-bit implied", d, {qRgb(255, 0, 0), qRgb(0, 255, 0)}});
    }
    {
        DibBuilder d;  // 8 bits, two stated entries
        d.width = 2, d.bitCount = 8, d.clrUsed = 2, d.colorTable = {0x00010203, 0x00FDFEFF};
        d.Blank();
        d.Row(0)[0] = 1, d.Row(0)[1] = 0;
        cases.push_back({"8-bit stated", d, {qRgb(0xFD, 0xFE, 0xFF), qRgb(1, 2, 3)}});
    }
    {
        DibBuilder d;  // 16 bits 5-5-5
        d.width = 2, d.bitCount = 16;
        d.Blank();
        const uint16_t px[] = {0x7C00, 0x001F};
        std::memcpy(d.Row(0), px, 4);
        cases.push_back({"16-bit 555", d, {qRgb(255, 0, 0), qRgb(0, 0, 255)}});
    }
    {
        DibBuilder d;  // 16 bits 5-6-5 with masks after the header
        d.width = 2, d.bitCount = 16, d.compression = BitmapInfoHeader::BI_BITFIELDS;
        d.masks = {0xF800, 0x07E0, 0x001F};
        d.Blank();
        const uint16_t px[] = {0x07E0, 0xF81F};
        std::memcpy(d.Row(0), px, 4);
        cases.push_back({"16-bit 565", d, {qRgb(0, 255, 0), qRgb(255, 0, 255)}});
    }
    {
        DibBuilder d;  // 32 bits, red and blue swapped by the masks
        d.width = 2, d.bitCount = 32, d.compression = BitmapInfoHeader::BI_BITFIELDS;
        d.masks = {0x000000FF, 0x0000FF00, 0x00FF0000};
        d.Blank();
        const uint32_t px[] = {0x000000FF, 0x00FF0000};
        std::memcpy(d.Row(0), px, 8);
        cases.push_back({"32-bit swapped masks", d, {qRgb(255, 0, 0), qRgb(0, 0, 255)}});
    }
    {
        DibBuilder d;  // 32 bits, 124-byte header holding the masks: nothing more to skip
        d.width = 2, d.bitCount = 32, d.compression = BitmapInfoHeader::BI_BITFIELDS;
        d.headerSize = 124;
        d.masks = {0x0000FF00, 0x00FF0000, 0xFF000000};
        d.Blank();
        const uint32_t px[] = {0x0000FF00, 0x12345678};
        std::memcpy(d.Row(0), px, 8);
        cases.push_back({"32-bit 124-byte header", d, {qRgb(255, 0, 0), qRgb(0x56, 0x34, 0x12)}});
    }
    {
        DibBuilder d;  // 24 bits with an optional stated table before the rows
        d.width = 2, d.bitCount = 24, d.clrUsed = 3, d.colorTable = {1, 2, 3};
        d.Blank();
        const uint8_t px[] = {10, 20, 30, 40, 50, 60};
        std::memcpy(d.Row(0), px, 6);
        cases.push_back({"24-bit with table", d, {qRgb(30, 20, 10), qRgb(60, 50, 40)}});
    }
    for (const Case& c : cases) {
        const PicturePtr picture = DSDib2Pic::DibToPicture(c.dib.Build());
        ASSERT_TRUE(picture) << c.name;
        const QImage image = PictureDrawing::ToImage(*picture);
        EXPECT_EQ(image.pixel(0, 0), c.expected[0]) << c.name;
        EXPECT_EQ(image.pixel(1, 0), c.expected[1]) << c.name;
        ExpectStateCleared();
    }
}

// Drawing stretches the whole picture into the target, upright, for the formats drawn
// straight from the bitmap's memory and for the converted ones.
TEST(Picture, RenderStretchesTheWholePictureUpright) {
    for (uint16_t bits : {32, 24, 16}) {
        for (int32_t height : {2, -2}) {
            DibBuilder dib;
            dib.width = 2;
            dib.height = height;
            dib.bitCount = bits;
            dib.Blank();
            // The top row is white, the bottom row black.
            const int32_t topRow = height > 0 ? 1 : 0;
            std::memset(dib.Row(topRow), 0xFF, static_cast<size_t>(bits / 8) * 2);
            const PicturePtr picture = DSDib2Pic::DibToPicture(dib.Build());
            ASSERT_TRUE(picture);
            QImage target(20, 40, QImage::Format_RGB32);
            target.fill(Qt::red);
            {
                QPainter painter(&target);
                PictureDrawing::Render(*picture, painter, QRectF(0, 10, 20, 20));
            }
            EXPECT_EQ(target.pixel(10, 5), qRgb(255, 0, 0)) << bits << " " << height;
            EXPECT_EQ(target.pixel(10, 12), qRgb(255, 255, 255)) << bits << " " << height;
            EXPECT_EQ(target.pixel(10, 27), qRgb(0, 0, 0)) << bits << " " << height;
            // A plain copy: no blending where the two rows meet.
            EXPECT_EQ(target.pixel(10, 19), qRgb(255, 255, 255)) << bits << " " << height;
            EXPECT_EQ(target.pixel(10, 20), qRgb(0, 0, 0)) << bits << " " << height;
            EXPECT_EQ(target.pixel(10, 35), qRgb(255, 0, 0)) << bits << " " << height;
        }
    }
}

// A buffer handed over, as Snap hands over the image it asked for: the picture keeps the
// rows where they lie instead of copying them, and shows what a copied picture shows.
TEST(DSDib2Pic, HandedOverBufferBecomesThePicturesMemory) {
    struct Case {
        uint16_t bitCount;
        int32_t height;
        size_t spareElements;  // a buffer longer than the image, as Snap's is
    };
    for (const Case& c : {Case{32, 3, 0}, Case{32, -3, 30}, Case{24, 3, 1}, Case{8, 3, 0}}) {
        DibBuilder dib;
        dib.width = 5;
        dib.height = c.height;
        dib.bitCount = c.bitCount;
        if (c.bitCount <= 8)
            for (uint32_t i = 0; i < 256; ++i) dib.colorTable.push_back(i * 0x010203u);
        dib.Blank();
        for (size_t i = 0; i < dib.pixels.size(); ++i) dib.pixels[i] = static_cast<uint8_t>(i * 7);
        std::vector<int32_t> built = dib.Build();
        const size_t rowsAt = built.size() - dib.pixels.size() / 4;
        built.resize(built.size() + c.spareElements, -1);

        DibMemory::Buffer buffer = DibMemory::Allocate(built.size());
        std::copy(built.begin(), built.end(), buffer.get());
        const auto* rows = reinterpret_cast<const uint8_t*>(buffer.get() + rowsAt);
        const PicturePtr picture = DSDib2Pic::DibToPicture(buffer, built.size());
        ASSERT_TRUE(picture) << c.bitCount << " " << c.height;
        EXPECT_FALSE(buffer);
        EXPECT_EQ(picture->Handle()->Bits(), rows);
        const PicturePtr copied = DSDib2Pic::DibToPicture(built);
        ASSERT_TRUE(copied);
        EXPECT_EQ(PictureDrawing::ToImage(*picture), PictureDrawing::ToImage(*copied))
            << c.bitCount << " " << c.height;
        ExpectStateCleared();
    }
}

// What is refused or raised for a buffer lent is the same for one handed over, and the
// buffer then stays the caller's.
TEST(DSDib2Pic, RefusedHandOverLeavesTheBufferWithTheCaller) {
    DibBuilder rows;
    rows.width = 8;
    rows.height = 8;
    rows.Blank();
    DibBuilder compressed = rows;
    compressed.bitCount = 8;
    compressed.compression = BitmapInfoHeader::BI_RLE8;
    compressed.colorTable.assign(256, 0);
    compressed.sizeImage = static_cast<uint32_t>(compressed.pixels.size());
    DibBuilder headerOnly;
    headerOnly.width = 2;
    headerOnly.height = 2;
    struct Case {
        const char* what;
        std::vector<int32_t> dib;
        int32_t raised;
    };
    for (const Case& c :
         {Case{"rows cut short", rows.Build(1), 0}, Case{"compressed", compressed.Build(), 0},
          Case{"no rows", headerOnly.Build(), RaisedError::kSubscriptOutOfRange}}) {
        DibMemory::Buffer buffer = DibMemory::Allocate(c.dib.size());
        std::copy(c.dib.begin(), c.dib.end(), buffer.get());
        const int32_t* before = buffer.get();
        int32_t raised = 0;
        try {
            EXPECT_FALSE(DSDib2Pic::DibToPicture(buffer, c.dib.size())) << c.what;
        } catch (const RaisedError& e) {
            raised = e.Number();
        }
        EXPECT_EQ(raised, c.raised) << c.what;
        EXPECT_EQ(buffer.get(), before) << c.what;
        ExpectStateCleared();
    }
}

}  // namespace
