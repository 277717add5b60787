#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <memory>
#include <set>

#include "EncoderParameters.h"
#include "GdiHandles.h"
#include "GdiplusStartupInput.h"
#include "GpBitmap.h"
#include "GpStatus.h"
#include "Guid.h"

class JpegEncoder;
class PngEncoder;

// The imaging layer the JPEG writer stands on: started up with a token and shut down
// with it, it makes bitmaps from a picture's bitmap and palette, sets their
// resolution and saves them to a file with an encoder named by its class id. Its
// encoders are JPEG, through libjpeg-turbo, and PNG (lossless, no parameters), through
// libpng; they are made at the first start-up and kept until the last shut-down.
class GdiPlus {
  public:
    static const Guid kJpegEncoderClsid;  // {557CF401-1A04-11D3-9A73-0000F81EF32E}
    static const Guid kPngEncoderClsid;   // {557CF406-1A04-11D3-9A73-0000F81EF32E}
    static const Guid kEncoderQuality;    // {1D5BE4B5-FA4A-452D-9CDD-5DB35105E7EB}

    GdiPlus();
    ~GdiPlus();
    GdiPlus(const GdiPlus&) = delete;
    GdiPlus& operator=(const GdiPlus&) = delete;

    // Starts the layer for one user and gives that user's token. Version 1 only.
    GpStatus Startup(uintptr_t* token, const GdiplusStartupInput& input, void* output);
    // Ends the use that `token` names; the last one ends the layer.
    void Shutdown(uintptr_t token);

    // A bitmap over `bitmap`'s pixels. The palette must be 0: this layer has none.
    GpStatus CreateBitmapFromHBITMAP(HBITMAP bitmap, HPALETTE palette,
                                     std::unique_ptr<GpBitmap>& result);
    // Refuses zero, negative and non-finite resolutions.
    GpStatus BitmapSetResolution(GpBitmap* bitmap, float xdpi, float ydpi);
    // Encodes `image` into the file `fileName` (a path, nothing else), replacing it
    // whole through SafeSave: a failure leaves neither a partial file nor a changed old
    // one, and LastError() then says why.
    GpStatus SaveImageToFile(GpBitmap* image, const QString& fileName, const Guid& encoder,
                             const EncoderParameters* parameters);
    // Encodes `image` into a new file in `folder` named "<stem><suffix>", or
    // "<stem> (2)<suffix>" and so on when that is taken (SafeSave::SaveNumbered): the
    // file appears whole and replaces none. `path` gets its name, or the name that could
    // not be written, with LastError() saying why.
    GpStatus SaveImageNumbered(GpBitmap* image, const QString& folder, const QString& stem,
                               const QString& suffix, const Guid& encoder,
                               const EncoderParameters* parameters, QString& path);
    // Encodes `image` as SaveImageToFile() does, into `bytes` instead of a file.
    GpStatus SaveImageToMemory(GpBitmap* image, const Guid& encoder,
                               const EncoderParameters* parameters, QByteArray& bytes);
    // Why the last SaveImageToFile() could not write its file (the system's reason);
    // empty after a save that wrote it or failed before touching the file.
    const QString& LastError() const { return lastError_; }
    void DisposeImage(std::unique_ptr<GpBitmap>& image) { image.reset(); }

    // How often the layer has been started up and shut down, and whether it runs.
    int32_t StartupCount() const { return startups_; }
    int32_t ShutdownCount() const { return shutdowns_; }
    bool Running() const { return !tokens_.empty(); }

  private:
    // The checks every save makes first, and the quality its parameters ask for.
    GpStatus CheckSave(GpBitmap* image, const Guid& encoder, const EncoderParameters* parameters,
                       int32_t& quality) const;
    // CheckSave, then Encode into `output`; a failure to encode is told in LastError().
    GpStatus CheckAndEncode(GpBitmap* image, const Guid& encoder,
                            const EncoderParameters* parameters, QByteArrayView& output);
    // Encodes `image` with `encoder` (checked already); the bytes, or empty on failure.
    QByteArrayView Encode(GpBitmap* image, const Guid& encoder, int32_t quality);

    std::set<uintptr_t> tokens_;
    uintptr_t nextToken_ = 1;
    int32_t startups_ = 0;
    int32_t shutdowns_ = 0;
    std::unique_ptr<JpegEncoder> encoder_;
    std::unique_ptr<PngEncoder> png_;
    QString lastError_;
};
