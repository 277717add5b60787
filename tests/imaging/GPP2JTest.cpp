/*
 * Checks the JPEG and PNG writer by saving generated pictures into a temporary folder and looking
 * at the files that result. MakePicture paints a known gradient into a DIB and converts it; the
 * writer saves it, the file is decoded again, and Compare measures how far it is from the
 * picture's own image. Refused saves are judged by the return value and by what the folder holds
 * afterwards, so a leftover temporary file fails a test as well. The last fixture passes the same
 * writer, wrapped in a callback, to save cases shared with other writers.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdlib>

#include "../support/SaveCases.h"
#include "DibBuilder.h"
#include "JpegFile.h"
#include "common/RaisedError.h"
#include "imaging/DSDib2Pic.h"
#include "imaging/GPP2J.h"
#include "imaging/PictureDrawing.h"

namespace {

// A smooth picture (JPEG keeps it closely) whose colour tells every row and column
// apart: red grows to the right, green downwards.
QRgb Expected(int x, int y, int w, int h) {
    // The last column and row reach exactly 255: with w = 96, x = 95 gives 95 * 255 / 95 = 255,
    // and x = 1 gives 2. Both w and h must be at least 2, because a size of 1 divides by zero.
    return qRgb(x * 255 / (w - 1), y * 255 / (h - 1), 96);
}

// The sign of height picks the row order in memory, not the picture: 64 and -64 show the same
// image. The result does not depend on the local builder or its buffer, and is null if the
// conversion refuses the bitmap.
PicturePtr MakePicture(uint16_t bits, int32_t width, int32_t height) {
    DibBuilder dib;
    dib.width = width;
    dib.height = height;
    dib.bitCount = bits;
    const int32_t rows = dib.Rows();
    if (bits == 8) {
        // A grey ramp through the table.
        for (uint32_t i = 0; i < 256; ++i) dib.colorTable.push_back(i * 0x010101u);
    }
    dib.Blank();
    for (int32_t stored = 0; stored < rows; ++stored) {
        // Maps a stored row to its picture row. With 64 rows, stored row 0 is y = 63 when the
        // bitmap is bottom-up and y = 0 when it is top-down, so the gradient always ends up
        // upright.
        const int32_t y = height > 0 ? rows - 1 - stored : stored;
        uint8_t* row = dib.Row(stored);
        for (int32_t x = 0; x < width; ++x) {
            const QRgb c = Expected(x, y, width, rows);
            switch (bits) {
                case 32:
                    row[4 * x] = qBlue(c), row[4 * x + 1] = qGreen(c), row[4 * x + 2] = qRed(c);
                    row[4 * x + 3] = 0x5A;  // the unused byte is ignored
                    break;
                case 24:
                    row[3 * x] = qBlue(c), row[3 * x + 1] = qGreen(c), row[3 * x + 2] = qRed(c);
                    break;
                case 16: {
                    // Packs 5-5-5 by dropping the low three bits of each channel: red 255 becomes
                    // 31 << 10 = 0x7C00, and blue 96 becomes 12. Because of that loss, tests
                    // compare a file with the picture's decoded image and not with Expected.
                    const uint16_t p = static_cast<uint16_t>(
                        ((qRed(c) >> 3) << 10) | ((qGreen(c) >> 3) << 5) | (qBlue(c) >> 3));
                    std::memcpy(row + 2 * x, &p, 2);
                    break;
                }
                case 8:
                    // The grey level serves directly as the table index, since entry i of the ramp
                    // is the grey i: level 200 finds 0x00C8C8C8. This format therefore shows the
                    // gradient in grey, not in colour.
                    row[x] = static_cast<uint8_t>(qGray(c));
                    break;
            }
        }
    }
    return DSDib2Pic::DibToPicture(dib.Build());
}

// Mean and largest difference per channel between a decoded file and the picture.
struct Difference {
    double mean = 0;
    int max = 0;
};

// Walks the size of the original, so the decoded image must be at least as large; callers that
// care about the size check it separately. Alpha is ignored. The mean is taken over all channels,
// not pixels: in a 2 by 1 picture with a single channel off by 6, the sum 6 is divided by 3 * 2 *
// 1, giving a mean of 1 and a max of 6.
Difference Compare(const QImage& decoded, const QImage& original) {
    Difference d;
    long long sum = 0;
    for (int y = 0; y < original.height(); ++y) {
        for (int x = 0; x < original.width(); ++x) {
            const QRgb a = decoded.pixel(x, y), b = original.pixel(x, y);
            for (int diff : {std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                             std::abs(qBlue(a) - qBlue(b))}) {
                sum += diff;
                d.max = std::max(d.max, diff);
            }
        }
    }
    d.mean = static_cast<double>(sum) / (3.0 * original.width() * original.height());
    return d;
}

// googletest builds a new fixture object for each test, so every test starts with its own empty
// folder, which is removed with its contents when dir is destroyed.
class GPP2JTest : public ::testing::Test {
  protected:
    QString PathOf(const QString& name) const { return dir.filePath(name); }
    // Hidden files are included so that a temporary file left under a dotted name shows up. Tests
    // compare the whole list, which catches extra files as well as missing ones.
    QStringList Entries() const {
        return QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }
    // An unreadable or missing file gives the same empty array as an empty file, so compare with
    // content that is not empty.
    static QByteArray Contents(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QTemporaryDir dir;
};

// One bitmap format and row order, shared by the JPEG and the PNG round trips.
struct RoundTrip {
    uint16_t bits;
    int32_t height;  // negative: top-down
};

// Test names in ctest show the bitmap.
void PrintTo(const RoundTrip& c, std::ostream* os) {
    *os << c.bits << " bits, " << (c.height > 0 ? "bottom-up" : "top-down");
}

// Uses WithParamInterface and not TestWithParam, because the fixture already derives from
// testing::Test and a second such base would be ambiguous.
class GPP2JRoundTrip : public GPP2JTest, public ::testing::WithParamInterface<RoundTrip> {};

TEST_P(GPP2JRoundTrip, FileDecodesToThePicturesSizeAndPixels) {
    const RoundTrip c = GetParam();
    const PicturePtr picture = MakePicture(c.bits, 96, c.height);
    ASSERT_TRUE(picture);
    GPP2J writer;
    const QString path = PathOf(QStringLiteral("shot.jpg"));
    ASSERT_TRUE(writer.JpegSaveFromPicture(picture, 70, path, 0, 0));

    const JpegFile file = JpegFile::Read(path);
    ASSERT_TRUE(file.valid);
    EXPECT_EQ(file.image.width(), picture->Width());
    EXPECT_EQ(file.image.height(), picture->Height());
    // The reference is what the picture itself shows, so only the loss from JPEG counts and not
    // the loss from a 16-bit or 8-bit source. The mean limit catches a general shift, such as
    // swapped channels or flipped rows; the max limit catches a few badly wrong pixels.
    const Difference d = Compare(file.image, PictureDrawing::ToImage(*picture));
    EXPECT_LT(d.mean, 2.5) << "bits " << c.bits << " height " << c.height;
    EXPECT_LT(d.max, 24) << "bits " << c.bits << " height " << c.height;
    EXPECT_EQ(Entries(), QStringList{QStringLiteral("shot.jpg")});
}

INSTANTIATE_TEST_SUITE_P(Formats, GPP2JRoundTrip,
                         ::testing::Values(RoundTrip{24, 64}, RoundTrip{24, -64}, RoundTrip{32, 64},
                                           RoundTrip{32, -64}, RoundTrip{16, 64},
                                           RoundTrip{8, -64}));

class PngRoundTrip : public GPP2JTest, public ::testing::WithParamInterface<RoundTrip> {};

// A PNG holds the picture's pixels exactly, in every bitmap format and row order, and is
// put in place by the safe save as a JPEG is.
TEST_P(PngRoundTrip, FileDecodesToExactlyThePicturesPixels) {
    const RoundTrip c = GetParam();
    // An odd width makes the rows need padding: 97 pixels of 24 bits are 291 bytes in a stride of
    // 292, and 97 of 8 bits take 100. A writer that treated rows as tightly packed would skew the
    // image, which a width of 96 would not reveal at 24 bits.
    const PicturePtr picture = MakePicture(c.bits, 97, c.height);
    ASSERT_TRUE(picture);
    GPP2J writer;
    const QString path = PathOf(QStringLiteral("shot.png"));
    ASSERT_TRUE(writer.PngSaveFromPicture(picture, path)) << writer.LastError().toStdString();
    EXPECT_TRUE(Contents(path).startsWith("\x89PNG\r\n\x1a\n"));
    const QImage decoded(path, "PNG");
    ASSERT_FALSE(decoded.isNull());
    // QImage equality also compares the formats, so both sides are brought to RGB32 before an
    // exact comparison.
    const QImage original = PictureDrawing::ToImage(*picture).convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(decoded.convertToFormat(QImage::Format_RGB32), original);
    EXPECT_EQ(Entries(), QStringList{QStringLiteral("shot.png")});
    // A folder that is not there: false, with the system's reason, and no file.
    EXPECT_FALSE(writer.PngSaveFromPicture(picture, PathOf(QStringLiteral("no/such.png"))));
    EXPECT_FALSE(writer.LastError().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Formats, PngRoundTrip,
                         ::testing::Values(RoundTrip{24, 64}, RoundTrip{24, -64}, RoundTrip{32, 64},
                                           RoundTrip{32, -64}, RoundTrip{16, 64},
                                           RoundTrip{8, -64}));

// The file does not depend on how the bitmap keeps its rows: a bottom-up and a top-down
// bitmap of the same picture give the same bytes, at heights that fill the compressor's
// 16-row bands or leave a part of one.
TEST_F(GPP2JTest, RowOrderInMemoryDoesNotChangeTheFile) {
    GPP2J writer;
    for (const uint16_t bits : {uint16_t{24}, uint16_t{32}}) {
        // 2 rows are less than one band, 17 are a full band plus one row, and 64 are exactly four
        // bands. A height of 1 would not work here, as Expected divides by the height less one.
        for (const int32_t height : {2, 17, 64}) {
            QByteArray bottomUp, topDown;
            ASSERT_TRUE(writer.JpegFromPicture(MakePicture(bits, 40, height), 70, 0, 0, bottomUp));
            ASSERT_TRUE(writer.JpegFromPicture(MakePicture(bits, 40, -height), 70, 0, 0, topDown));
            EXPECT_FALSE(bottomUp.isEmpty());
            EXPECT_EQ(bottomUp, topDown) << "bits " << bits << " height " << height;
        }
    }
}

// A JPEG larger than the writer's first output buffer (grey noise at the highest
// quality) is whole: the buffer grows, twice here, and keeps what was already written.
TEST_F(GPP2JTest, AJpegLargerThanTheFirstBufferIsWhole) {
    DibBuilder dib;
    dib.width = 800;
    dib.height = 600;
    dib.bitCount = 32;
    dib.Blank();
    uint32_t state = 12345;
    for (size_t i = 0; i < dib.pixels.size(); i += 4) {
        // A fixed seed and unsigned wrap-around give the same noise on every run. The top byte is
        // used because the low bits of such a generator repeat after short periods.
        state = state * 1103515245u + 12345u;
        // Sets blue, green and red to the same value, which makes the pixel grey, and leaves the
        // fourth byte at zero.
        std::memset(&dib.pixels[i], static_cast<uint8_t>(state >> 24), 3);
    }
    const PicturePtr picture = DSDib2Pic::DibToPicture(dib.Build());
    ASSERT_TRUE(picture);
    GPP2J writer;
    QByteArray bytes;
    ASSERT_TRUE(writer.JpegFromPicture(picture, 100, 0, 0, bytes));
    // Guards the premise of the test: a smaller file would pass the checks below without making
    // the output grow.
    EXPECT_GT(bytes.size(), 512 * 1024);
    const QString path = PathOf(QStringLiteral("noise.jpg"));
    ASSERT_TRUE(writer.JpegSaveFromPicture(picture, 100, path, 0, 0));
    EXPECT_EQ(Contents(path), bytes);
    const JpegFile file = JpegFile::Read(path);
    ASSERT_TRUE(file.valid);
    const Difference d = Compare(file.image, PictureDrawing::ToImage(*picture));
    EXPECT_LT(d.mean, 2.0);
}

// Size alone could differ for other reasons, so the test also requires the low-quality file to be
// further from the original than the high-quality one.
TEST_F(GPP2JTest, QualityChangesTheFile) {
    const PicturePtr picture = MakePicture(32, 160, 120);
    GPP2J writer;
    const QString low = PathOf(QStringLiteral("low.jpg")),
                  high = PathOf(QStringLiteral("high.jpg"));
    ASSERT_TRUE(writer.JpegSaveFromPicture(picture, 5, low, 0, 0));
    ASSERT_TRUE(writer.JpegSaveFromPicture(picture, 95, high, 0, 0));
    EXPECT_LT(QFileInfo(low).size(), QFileInfo(high).size());
    const QImage original = PictureDrawing::ToImage(*picture);
    EXPECT_GT(Compare(JpegFile::Read(low).image, original).mean,
              Compare(JpegFile::Read(high).image, original).mean);
}

// The JPEG made in memory (for a pipe) is byte for byte the file a save writes, also
// with a resolution; what the save refuses, it refuses too.
TEST_F(GPP2JTest, JpegInMemoryIsTheFileASaveWrites) {
    const PicturePtr picture = MakePicture(32, 64, -48);
    GPP2J writer;
    for (const float dpi : {0.0f, 300.0f}) {
        const QString path = PathOf(QStringLiteral("file.jpg"));
        ASSERT_TRUE(writer.JpegSaveFromPicture(picture, 80, path, dpi, dpi));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QByteArray bytes;
        ASSERT_TRUE(writer.JpegFromPicture(picture, 80, dpi, dpi, bytes));
        EXPECT_EQ(bytes, file.readAll()) << "dpi " << dpi;
    }
    // The marker text shows that a refusal leaves the caller's array alone instead of clearing it
    // or filling it partly.
    QByteArray refused("untouched");
    EXPECT_FALSE(writer.JpegFromPicture(picture, 101, 0, 0, refused));
    EXPECT_FALSE(writer.JpegFromPicture(picture, 70, -1, 0, refused));
    EXPECT_EQ(refused, "untouched");
}

TEST_F(GPP2JTest, QualityOutsideZeroToHundredIsRefused) {
    const PicturePtr picture = MakePicture(24, 16, 16);
    GPP2J writer;
    EXPECT_TRUE(writer.JpegSaveFromPicture(picture, 0, PathOf(QStringLiteral("q0.jpg")), 0, 0));
    EXPECT_TRUE(writer.JpegSaveFromPicture(picture, 100, PathOf(QStringLiteral("q100.jpg")), 0, 0));
    EXPECT_FALSE(writer.JpegSaveFromPicture(picture, 101, PathOf(QStringLiteral("a.jpg")), 0, 0));
    EXPECT_FALSE(writer.JpegSaveFromPicture(picture, -1, PathOf(QStringLiteral("b.jpg")), 0, 0));
    // Only the two saves at the limits, 0 and 100, may leave a file; the refused values just
    // outside them leave nothing, not even a temporary one.
    EXPECT_EQ(Entries().size(), 2);
}

TEST_F(GPP2JTest, ResolutionIsWrittenAsDotsPerInch) {
    const PicturePtr picture = MakePicture(24, 16, 16);
    GPP2J writer;
    struct Case {
        float xdpi, ydpi;
        int x, y;
    };
    // Without a resolution the file carries the bitmap's own 96 by 96.
    for (const Case& c : {Case{300, 300, 300, 300}, Case{300, 150, 300, 150}, Case{0, 0, 96, 96},
                          Case{0, 300, 96, 96}, Case{72.4f, 71.6f, 72, 72}}) {
        const QString path = PathOf(QStringLiteral("dpi.jpg"));
        ASSERT_TRUE(writer.JpegSaveFromPicture(picture, 70, path, c.xdpi, c.ydpi)) << c.xdpi;
        const JpegFile file = JpegFile::Read(path);
        // In a JFIF header, unit 1 means dots per inch.
        EXPECT_EQ(file.densityUnit, 1) << c.xdpi;
        EXPECT_EQ(file.xDensity, c.x) << c.xdpi;
        EXPECT_EQ(file.yDensity, c.y) << c.xdpi;
    }
}

TEST_F(GPP2JTest, RefusedResolutionWritesNoFile) {
    const PicturePtr picture = MakePicture(24, 16, 16);
    GPP2J writer;
    const QString path = PathOf(QStringLiteral("refused.jpg"));
    // The pair 300 by 0 is refused although 0 by 300 is accepted in the test above: once a
    // horizontal value is given, the vertical one must be positive too. NaN has its own case
    // because it compares false with every number, so a plain check for negative values lets it
    // through.
    for (auto [x, y] : {std::pair{300.0f, 0.0f}, std::pair{-300.0f, 300.0f},
                        std::pair{300.0f, -1.0f}, std::pair{NAN, 300.0f}}) {
        EXPECT_FALSE(writer.JpegSaveFromPicture(picture, 70, path, x, y)) << x << " " << y;
    }
    EXPECT_TRUE(Entries().isEmpty());
}

TEST_F(GPP2JTest, MissingDirectoryGivesFalseAndNoFile) {
    const PicturePtr picture = MakePicture(24, 16, 16);
    GPP2J writer;
    EXPECT_FALSE(
        writer.JpegSaveFromPicture(picture, 70, PathOf(QStringLiteral("none/x.jpg")), 0, 0));
    // The save must not create the folder that is missing from the path.
    EXPECT_FALSE(QFileInfo::exists(PathOf(QStringLiteral("none"))));
    EXPECT_TRUE(Entries().isEmpty());
    // A name that is a directory, or no name at all, is not written either.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("sub")));
    EXPECT_FALSE(writer.JpegSaveFromPicture(picture, 70, PathOf(QStringLiteral("sub")), 0, 0));
    EXPECT_FALSE(writer.JpegSaveFromPicture(picture, 70, PathOf(QStringLiteral("sub/")), 0, 0));
    EXPECT_FALSE(writer.JpegSaveFromPicture(picture, 70, QString(), 0, 0));
    EXPECT_EQ(Entries(), QStringList{QStringLiteral("sub")});
    EXPECT_TRUE(QDir(PathOf(QStringLiteral("sub")))
                    .isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
}

TEST_F(GPP2JTest, ExistingFileSurvivesAFailedSaveAndIsReplacedByAGoodOne) {
    const QString path = PathOf(QStringLiteral("keep.jpg"));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("precious");
    }
    GPP2J writer;
    // Refused before the encoder runs.
    EXPECT_FALSE(writer.JpegSaveFromPicture(MakePicture(24, 16, 16), 70, path, 300, 0));
    // Refused by the encoder once the new file has been started: wider than JPEG allows.
    DibBuilder wide;
    // JPEG stores each dimension in 16 bits, so 65535 is the largest width. As a bitmap, 70000 by
    // 1 is still valid, one row of 210000 bytes, so the conversion succeeds and the failure comes
    // from the encoder.
    wide.width = 70000;
    wide.height = 1;
    wide.Blank();
    const PicturePtr tooWide = DSDib2Pic::DibToPicture(wide.Build());
    ASSERT_TRUE(tooWide);
    EXPECT_FALSE(writer.JpegSaveFromPicture(tooWide, 70, path, 0, 0));
    EXPECT_EQ(Contents(path), QByteArray("precious"));
    EXPECT_EQ(Entries(), QStringList{QStringLiteral("keep.jpg")});

    // The replaced file keeps the permissions of the one it replaces.
    const auto mode = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup;
    // Owner read and write plus group read is 0640, which differs from the 0644 a new file would
    // get under the common umask 022.
    ASSERT_TRUE(QFile::setPermissions(path, mode));
    EXPECT_TRUE(writer.JpegSaveFromPicture(MakePicture(24, 16, 16), 70, path, 0, 0));
    EXPECT_TRUE(JpegFile::Read(path).valid);
    // The mask keeps Qt's owner, group and other bits and drops the 0x0700 group, which describes
    // the current user and would otherwise add bits that mode does not hold.
    EXPECT_EQ(QFile::permissions(path) & 0x7077, mode);
    EXPECT_EQ(Entries(), QStringList{QStringLiteral("keep.jpg")});
}

TEST_F(GPP2JTest, FileNameIsOnlyEverAPath) {
    const PicturePtr picture = MakePicture(24, 16, 16);
    GPP2J writer;
    // Holds spaces, shell syntax, percent sequences, quotes and a non-ASCII letter. Finding
    // exactly this name in the folder shows that nothing expanded, split or re-encoded it on the
    // way.
    const QString odd = QStringLiteral("a b;$(touch pwned) %s%n 'q' \"é\".jpg");
    EXPECT_TRUE(writer.JpegSaveFromPicture(picture, 70, PathOf(odd), 0, 0));
    EXPECT_EQ(Entries(), QStringList{odd});
    // A NUL would cut the name short for the file system: refused.
    EXPECT_FALSE(writer.JpegSaveFromPicture(
        picture, 70, PathOf(QStringLiteral("cut")) + QChar(u'\0') + QStringLiteral(".jpg"), 0, 0));
    EXPECT_EQ(Entries(), QStringList{odd});
}

TEST_F(GPP2JTest, TwoSavesStartTheImagingLayerOnce) {
    // The test keeps its own reference to the layer so that it can still read the counters after
    // the writer is gone. The inner block ends the writer's life: its constructor starts the layer
    // and its destructor shuts it down, with no start or stop per save.
    auto imaging = std::make_shared<GdiPlus>();
    {
        GPP2J writer(imaging);
        EXPECT_EQ(imaging->StartupCount(), 1);
        const PicturePtr picture = MakePicture(32, 16, 16);
        EXPECT_TRUE(writer.JpegSaveFromPicture(picture, 70, PathOf(QStringLiteral("1.jpg")), 0, 0));
        EXPECT_TRUE(writer.JpegSaveFromPicture(picture, 70, PathOf(QStringLiteral("2.jpg")), 0, 0));
        EXPECT_EQ(imaging->StartupCount(), 1);
        EXPECT_EQ(imaging->ShutdownCount(), 0);
        EXPECT_TRUE(imaging->Running());
    }
    EXPECT_EQ(imaging->ShutdownCount(), 1);
    EXPECT_FALSE(imaging->Running());
}

TEST_F(GPP2JTest, SavingIsRefusedOnceTheLayerIsShutDown) {
    auto imaging = std::make_shared<GdiPlus>();
    GPP2J writer(imaging);
    uintptr_t token = 0;
    GdiplusStartupInput input;
    // Version 2 is turned down with a status while the writer's own start stays in force.
    input.GdiplusVersion = 2;
    EXPECT_EQ(imaging->Startup(&token, input, nullptr), GpStatus::UnsupportedGdiplusVersion);
    // Shut down behind the writer's back (token 1 is the writer's): saves now fail.
    imaging->Shutdown(1);
    // Confirms that the writer's token was the last one holding the layer up; otherwise the
    // refused save below would prove nothing.
    ASSERT_FALSE(imaging->Running());
    EXPECT_FALSE(writer.JpegSaveFromPicture(MakePicture(24, 8, 8), 70,
                                            PathOf(QStringLiteral("x.jpg")), 0, 0));
    EXPECT_TRUE(Entries().isEmpty());
}

// A null picture is raised as error 91, unlike a bad quality, resolution or path, for which the
// save returns false. FAIL returns from the test without throwing, so the handler below does not
// swallow it.
TEST_F(GPP2JTest, EmptyPictureRaisesObjectNotSet) {
    GPP2J writer;
    try {
        writer.JpegSaveFromPicture(nullptr, 70, PathOf(QStringLiteral("x.jpg")), 0, 0);
        FAIL() << "no error raised";
    } catch (const RaisedError& e) {
        EXPECT_EQ(e.Number(), 91);
    }
    EXPECT_TRUE(Entries().isEmpty());
}

}  // namespace

namespace {

TEST_F(GPP2JTest, NewFileGetsTheUsualPermissions) {
    // Under umask 027 an ordinary new file gets 0666 less 027, which is 0640. A file created
    // privately as 0600 and then moved into place would fail this. The umask belongs to the whole
    // process, so the result is kept in a variable and the old mask restored before any assertion
    // can leave the test early.
    const mode_t mask = ::umask(027);
    GPP2J writer;
    const QString path = PathOf(QStringLiteral("new.jpg"));
    const bool saved = writer.JpegSaveFromPicture(MakePicture(24, 8, 8), 70, path, 0, 0);
    ::umask(mask);
    ASSERT_TRUE(saved);
    EXPECT_EQ(QFile::permissions(path) & 0x7077,
              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
}

}  // namespace

namespace {

// The cases every writer passes, for the JPEG writer.
class GPP2JSaveCases : public GPP2JTest {
  protected:
    // A fatal failure here stops the test body from running, so the shared cases never work on an
    // empty path when the temporary folder could not be made.
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    std::string Dir() const { return dir.path().toStdString(); }
    // Adapts the writer to the form the shared cases call: save to a path, return success and hand
    // back the reason. The lambda uses picture_ and writer_, which are declared after it; that
    // works because it is only called once the fixture is fully built.
    save_cases::Saver saver_ = [this](const QString& path, QString& reason) {
        const bool saved = writer_.JpegSaveFromPicture(picture_, 70, path, 0, 0);
        reason = writer_.LastError();
        return saved;
    };
    PicturePtr picture_ = MakePicture(24, 64, 64);
    GPP2J writer_;
};

// Each shared case returns a text that is empty on success, so a failed comparison prints what
// went wrong.
TEST_F(GPP2JSaveCases, LinksAreFollowed) {
    EXPECT_EQ(save_cases::LinksAreFollowed(Dir(), saver_), "");
}

TEST_F(GPP2JSaveCases, NonRegularTargetsAreRefused) {
    EXPECT_EQ(save_cases::NonRegularTargetsAreRefused(Dir(), saver_), "");
}

TEST_F(GPP2JSaveCases, ReadOnlyFileIsRefused) {
    // Root is exempt from ordinary permission checks, so the case has to switch to another user to
    // see a read-only file refused, and only root can switch.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
    EXPECT_EQ(save_cases::ReadOnlyFileIsRefused(Dir(), saver_), "");
}

TEST_F(GPP2JSaveCases, KillAtAnyPointLeavesAWholeFile) {
    if (!save_cases::HasUnnamedFiles(Dir())) GTEST_SKIP() << "no unnamed files here";
    EXPECT_EQ(save_cases::KillAtAnyPointLeavesAWholeFile(Dir(), saver_), "");
}

TEST_F(GPP2JSaveCases, FullFileSystemKeepsTheOldFile) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount a file system";
    EXPECT_EQ(save_cases::FullFileSystemKeepsTheOldFile(Dir(), saver_), "");
}

}  // namespace
