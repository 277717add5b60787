// JpegSaveFromPicture of a 1920x1080 32-bit picture against libjpeg-turbo's own encode
// of the same pixels at the same quality written to a file with fdatasync (the work a
// durable save cannot skip), in the same process and run, rounds alternated.
#include <fcntl.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "ReferenceFiles.h"
#include "imaging/BitmapInfoHeader.h"
#include "imaging/DSDib2Pic.h"
#include "imaging/GPP2J.h"
#include "imaging/JpegEncoder.h"

namespace {

constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;
constexpr int32_t kQuality = 70;
constexpr int kRounds = 40;

// A camera-like frame: smooth gradients with a little sensor noise, bottom-up rows.
std::vector<int32_t> MakeFrame() {
    std::vector<int32_t> buffer(10 + static_cast<size_t>(kWidth) * kHeight);
    BitmapInfoHeader h;
    h.biSize = BitmapInfoHeader::kSize;
    h.biWidth = kWidth;
    h.biHeight = kHeight;
    h.biPlanes = 1;
    h.biBitCount = 32;
    std::memcpy(buffer.data(), &h, sizeof h);
    uint32_t seed = 12345;
    for (int32_t y = 0; y < kHeight; ++y) {
        for (int32_t x = 0; x < kWidth; ++x) {
            seed = seed * 1664525u + 1013904223u;
            const int noise = static_cast<int>(seed >> 28) - 8;
            auto clamp = [](int v) { return static_cast<uint32_t>(std::clamp(v, 0, 255)); };
            const uint32_t r = clamp(x * 255 / kWidth + noise);
            const uint32_t g = clamp(y * 255 / kHeight + noise);
            const uint32_t b = clamp(((x + y) / 8) % 256 + noise);
            buffer[10 + static_cast<size_t>(y) * kWidth + x] =
                static_cast<int32_t>((r << 16) | (g << 8) | b);
        }
    }
    return buffer;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double Best(const std::vector<double>& v) {
    return *std::min_element(v.begin(), v.end());
}

double Millis(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bench.jpg"));

    const PicturePtr picture = DSDib2Pic::DibToPicture(MakeFrame());
    if (!picture) {
        std::fprintf(stderr, "no picture\n");
        return 1;
    }
    const DibSection* bitmap = picture->Handle();

    GPP2J writer;
    tjhandle tj = tjInitCompress();
    std::vector<unsigned char> out(tjBufSize(kWidth, kHeight, TJSAMP_420));
    unsigned long outSize = 0;
    const QByteArray referencePath = dir.filePath(QStringLiteral("reference.jpg")).toLocal8Bit();
    auto reference = [&] {
        unsigned char* data = out.data();
        outSize = out.size();
        if (tjCompress2(tj, bitmap->Bits(), kWidth, static_cast<int>(bitmap->Stride()), kHeight,
                        TJPF_BGRX, &data, &outSize, TJSAMP_420, kQuality,
                        TJFLAG_BOTTOMUP | TJFLAG_NOREALLOC) != 0)
            return false;
        return bench::WriteSynced(referencePath.constData(), data, outSize, ::fdatasync);
    };
    // The writer's encoder alone, into memory: what the file handling adds is the rest.
    JpegEncoder encoder;
    auto encodeOnly = [&] { return encoder.Encode(*bitmap, kQuality, 96, 96); };
    auto ours = [&] { return writer.JpegSaveFromPicture(picture, kQuality, path, 0, 0); };

    // Warm up both, then alternate so that both see the same machine.
    if (!reference() || !ours()) {
        std::fprintf(stderr, "encode failed\n");
        return 1;
    }
    encodeOnly();
    std::vector<double> tRef, tOurs, tEncode;
    for (int i = 0; i < kRounds; ++i) {
        // Each round runs the two in turns first and second.
        auto t0 = std::chrono::steady_clock::now();
        if (i % 2 == 0)
            reference();
        else
            ours();
        auto t1 = std::chrono::steady_clock::now();
        if (i % 2 == 0)
            ours();
        else
            reference();
        auto t2 = std::chrono::steady_clock::now();
        encodeOnly();
        auto t3 = std::chrono::steady_clock::now();
        tRef.push_back(Millis(i % 2 == 0 ? t1 - t0 : t2 - t1));
        tOurs.push_back(Millis(i % 2 == 0 ? t2 - t1 : t1 - t0));
        tEncode.push_back(Millis(t3 - t2));
    }
    tjDestroy(tj);

    const double ref = Median(tRef), mine = Median(tOurs), encode = Median(tEncode);
    std::printf("jpeg_bench: %dx%d 32-bit bottom-up, quality %d, median of %d rounds\n", kWidth,
                kHeight, kQuality, kRounds);
    std::printf("  tjCompress2 + write + fdatasync:       %8.2f ms, %lu bytes\n", ref, outSize);
    std::printf("  GPP2J::JpegSaveFromPicture (to file):  %8.2f ms, %lld bytes\n", mine,
                static_cast<long long>(QFileInfo(path).size()));
    std::printf("  its encoder alone (to /dev/null):      %8.2f ms\n", encode);
    std::printf("  ratio of the medians GPP2J / reference: %.3f\n", mine / ref);
    // Other work on the machine only ever adds time: the best rounds show the code.
    std::printf("  best rounds: reference %.2f ms, GPP2J %.2f ms, encoder alone %.2f ms\n",
                Best(tRef), Best(tOurs), Best(tEncode));
    std::printf("  ratio of the best rounds GPP2J / reference: %.3f\n", Best(tOurs) / Best(tRef));
    // Each round's two runs are next to each other in time: their ratio is the least
    // disturbed by load that comes and goes.
    std::vector<double> perRound;
    for (size_t i = 0; i < tRef.size(); ++i) perRound.push_back(tOurs[i] / tRef[i]);
    std::printf("  median of the per-round ratios: %.3f (goal <= 1.15)\n", Median(perRound));
    return 0;
}
