/*
 * Keeps a JPEG and a PNG encoder while at least one start-up token is held, and uses them to turn
 * bitmaps into bytes for a named file, a numbered file or memory. A caller starts up, makes a
 * bitmap, may set its resolution, saves, and shuts down with its token. Each save clears the error
 * text, passes CheckSave, then gets a view of the encoded bytes from Encode. Refused arguments
 * give a status alone; a failure to encode sets the error text too.
 */
#include "GdiPlus.h"

#include <cmath>

#include "JpegEncoder.h"
#include "PngEncoder.h"
#include "common/SafeSave.h"

const Guid GdiPlus::kJpegEncoderClsid = Guid::FromString(u"{557CF401-1A04-11D3-9A73-0000F81EF32E}");
const Guid GdiPlus::kPngEncoderClsid = Guid::FromString(u"{557CF406-1A04-11D3-9A73-0000F81EF32E}");
const Guid GdiPlus::kEncoderQuality = Guid::FromString(u"{1D5BE4B5-FA4A-452D-9CDD-5DB35105E7EB}");

namespace {

constexpr int32_t kDefaultQuality = 75;

// A resolution as the JFIF header holds it: whole dots per inch, 1 to 65535.
uint16_t DensityOf(float dpi) {
    // Rounds, then clamps while the value is still a float, so that the cast stays in range: 71.6
    // gives 72, 0.3 gives 1 and 70000 gives 65535.
    const float rounded = std::round(dpi);
    if (rounded < 1.0f) return 1;
    if (rounded > 65535.0f) return 65535;
    return static_cast<uint16_t>(rounded);
}

}  // namespace

GdiPlus::GdiPlus() = default;
GdiPlus::~GdiPlus() = default;

GpStatus GdiPlus::Startup(uintptr_t* token, const GdiplusStartupInput& input, void* output) {
    if (token == nullptr) return GpStatus::InvalidParameter;
    if (input.GdiplusVersion != 1) return GpStatus::UnsupportedGdiplusVersion;
    // Without a background thread the caller must take the hooks it would have run.
    if (input.SuppressBackgroundThread && output == nullptr) return GpStatus::InvalidParameter;
    // Later start-ups share the encoders already made. The JPEG encoder is stored only once it
    // proves valid, so a start-up that fails here issues no token and leaves the layer not
    // running.
    if (!encoder_) {
        auto encoder = std::make_unique<JpegEncoder>();
        if (!encoder->Valid()) return GpStatus::OutOfMemory;
        encoder_ = std::move(encoder);
        png_ = std::make_unique<PngEncoder>();
    }
    *token = nextToken_++;
    tokens_.insert(*token);
    ++startups_;
    return GpStatus::Ok;
}

void GdiPlus::Shutdown(uintptr_t token) {
    // An unknown token, or one already given back, changes nothing, so shutting down twice cannot
    // end the layer for another user.
    if (tokens_.erase(token) == 0) return;
    ++shutdowns_;
    if (tokens_.empty()) {
        encoder_.reset();
        png_.reset();
    }
}

GpStatus GdiPlus::CreateBitmapFromHBITMAP(HBITMAP bitmap, HPALETTE palette,
                                          std::unique_ptr<GpBitmap>& result) {
    // Cleared first, so a refused call leaves the caller with no bitmap instead of an earlier one.
    result.reset();
    if (!Running()) return GpStatus::GdiplusNotInitialized;
    if (bitmap == nullptr || palette != nullptr) return GpStatus::InvalidParameter;
    result = std::make_unique<GpBitmap>(*bitmap);
    return GpStatus::Ok;
}

GpStatus GdiPlus::BitmapSetResolution(GpBitmap* bitmap, float xdpi, float ydpi) {
    if (!Running()) return GpStatus::GdiplusNotInitialized;
    if (bitmap == nullptr) return GpStatus::InvalidParameter;
    if (!std::isfinite(xdpi) || !std::isfinite(ydpi) || xdpi <= 0.0f || ydpi <= 0.0f)
        return GpStatus::InvalidParameter;
    bitmap->SetResolution(xdpi, ydpi);
    return GpStatus::Ok;
}

GpStatus GdiPlus::CheckSave(GpBitmap* image, const Guid& encoder,
                            const EncoderParameters* parameters, int32_t& quality) const {
    if (!Running() || !encoder_) return GpStatus::GdiplusNotInitialized;
    if (image == nullptr) return GpStatus::InvalidParameter;
    if (encoder != kJpegEncoderClsid && encoder != kPngEncoderClsid)
        return GpStatus::FileNotFound;  // no such encoder

    quality = kDefaultQuality;
    if (parameters != nullptr) {
        // The list has room for one entry, so this bound keeps the loop inside the array. A count
        // of 0 is accepted and leaves the quality at 75.
        if (parameters->Count > 1) return GpStatus::InvalidParameter;
        for (uint32_t i = 0; i < parameters->Count; ++i) {
            const auto& p = parameters->Parameter[i];
            if (p.Guid != kEncoderQuality || p.NumberOfValues != 1 ||
                p.Type != EncoderParameters::EncoderParameterValueTypeLong || p.Value == nullptr)
                return GpStatus::InvalidParameter;
            // The value must point to a 32-bit integer, as GPP2J supplies. 100 passes and 101 is
            // refused, for PNG as well, although Encode then ignores the quality.
            quality = *static_cast<const int32_t*>(p.Value);
            if (quality < 0 || quality > 100) return GpStatus::InvalidParameter;
        }
    }
    return GpStatus::Ok;
}

GpStatus GdiPlus::CheckAndEncode(GpBitmap* image, const Guid& encoder,
                                 const EncoderParameters* parameters, QByteArrayView& output) {
    int32_t quality = kDefaultQuality;
    if (const GpStatus status = CheckSave(image, encoder, parameters, quality);
        status != GpStatus::Ok)
        return status;
    output = Encode(image, encoder, quality);
    if (output.isEmpty()) {
        lastError_ = QStringLiteral("The picture could not be encoded");
        return GpStatus::Win32Error;
    }
    return GpStatus::Ok;
}

GpStatus GdiPlus::SaveImageToMemory(GpBitmap* image, const Guid& encoder,
                                    const EncoderParameters* parameters, QByteArray& bytes) {
    lastError_.clear();
    QByteArrayView output;
    if (const GpStatus status = CheckAndEncode(image, encoder, parameters, output);
        status != GpStatus::Ok)
        return status;
    // The view does not own its bytes, so they are copied for the caller. On a failure above,
    // `bytes` keeps its earlier content.
    bytes = QByteArray(output.data(), output.size());
    return GpStatus::Ok;
}

GpStatus GdiPlus::SaveImageToFile(GpBitmap* image, const QString& fileName, const Guid& encoder,
                                  const EncoderParameters* parameters) {
    lastError_.clear();
    if (!Running() || !encoder_) return GpStatus::GdiplusNotInitialized;
    if (fileName.isEmpty() || fileName.contains(QChar(u'\0'))) return GpStatus::InvalidParameter;
    int32_t quality = kDefaultQuality;
    // CheckSave and Encode are called separately here, not through CheckAndEncode, so that the
    // file can be opened between them.
    if (const GpStatus status = CheckSave(image, encoder, parameters, quality);
        status != GpStatus::Ok)
        return status;

    // A file that cannot be replaced is known before the picture is encoded.
    SafeSave file(fileName);
    if (!file.Open()) {
        lastError_ = file.Reason();
        return GpStatus::Win32Error;
    }
    const QByteArrayView output = Encode(image, encoder, quality);
    if (output.isEmpty()) {
        lastError_ = QStringLiteral("The picture could not be encoded");
        return GpStatus::Win32Error;
    }
    // Commit is reached only after Write succeeds; a failure of either takes its reason from the
    // same file object.
    if (!file.Write(output) || !file.Commit()) {
        lastError_ = file.Reason();
        return GpStatus::Win32Error;
    }
    return GpStatus::Ok;
}

GpStatus GdiPlus::SaveImageNumbered(GpBitmap* image, const QString& folder, const QString& stem,
                                    const QString& suffix, const Guid& encoder,
                                    const EncoderParameters* parameters, QString& path) {
    lastError_.clear();
    if (!Running() || !encoder_) return GpStatus::GdiplusNotInitialized;
    QByteArrayView output;
    // Encoding comes before a name is chosen, so a picture that fails here leaves `path` as it
    // was.
    if (const GpStatus status = CheckAndEncode(image, encoder, parameters, output);
        status != GpStatus::Ok)
        return status;
    if (!SafeSave::SaveNumbered(folder, stem, suffix, output, path, &lastError_))
        return GpStatus::Win32Error;
    return GpStatus::Ok;
}

QByteArrayView GdiPlus::Encode(GpBitmap* image, const Guid& encoder, int32_t quality) {
    // CheckSave lets just two ids through, so one that is not PNG means JPEG. PNG uses neither the
    // quality nor the resolution. Both branches turn a failure into an empty view, which the
    // callers test for.
    if (encoder == kPngEncoderClsid)
        return png_->Encode(image->Source()) ? png_->Output() : QByteArrayView();
    if (!encoder_->Encode(image->Source(), quality, DensityOf(image->HorizontalResolution()),
                          DensityOf(image->VerticalResolution())))
        return {};
    return encoder_->Output();
}
