/*
 * Saves a picture as JPEG or PNG, to a named file, a numbered file or memory, through an imaging
 * layer. The constructor starts the layer and keeps its token, and the destructor gives the token
 * back. In between, each public save hands a callable to SaveFromPicture, which makes a bitmap
 * from the picture, sets its resolution if asked, builds the quality parameter, runs the callable
 * and disposes of the bitmap.
 */
#include "GPP2J.h"

#include <exception>

#include "EncoderParameters.h"
#include "common/RaisedError.h"

GPP2J::GPP2J() : GPP2J(std::make_shared<GdiPlus>()) {}

GPP2J::GPP2J(std::shared_ptr<GdiPlus> imaging) : Imaging(std::move(imaging)) {
    // The layer compares these two ids with its own constants when it checks a save, so a changed
    // digit here would make the JPEG saves fail with an error status.
    EncoderQualityGuid = Guid::FromString(u"{1D5BE4B5-FA4A-452D-9CDD-5DB35105E7EB}");
    JpegEncoderClsid = Guid::FromString(u"{557CF401-1A04-11D3-9A73-0000F81EF32E}");
    StartupInput.GdiplusVersion = 1;
    // A null layer or a refused start-up leaves this false, which keeps the saves and the
    // destructor from using a layer or token they do not have.
    GdiplusStarted =
        Imaging && Imaging->Startup(&GdiplusToken, StartupInput, nullptr) == GpStatus::Ok;
}

GPP2J::~GPP2J() {
    if (GdiplusStarted) Imaging->Shutdown(GdiplusToken);
}

QString GPP2J::LastError() const {
    return Imaging ? Imaging->LastError() : QString();
}

bool GPP2J::JpegSaveFromPicture(const PicturePtr& Picture, int32_t Quality, const QString& FileName,
                                float xdpi, float ydpi) {
    return SaveFromPicture(
        Picture, Quality, xdpi, ydpi, [&](GpBitmap* image, const EncoderParameters* parameters) {
            return Imaging->SaveImageToFile(image, FileName, JpegEncoderClsid, parameters);
        });
}

bool GPP2J::JpegSaveNumbered(const PicturePtr& Picture, int32_t Quality, const QString& Folder,
                             const QString& Stem, QString& Path) {
    return SaveFromPicture(
        Picture, Quality, 0, 0, [&](GpBitmap* image, const EncoderParameters* parameters) {
            return Imaging->SaveImageNumbered(image, Folder, Stem, QStringLiteral(".jpg"),
                                              JpegEncoderClsid, parameters, Path);
        });
}

bool GPP2J::JpegFromPicture(const PicturePtr& Picture, int32_t Quality, float xdpi, float ydpi,
                            QByteArray& Bytes) {
    return SaveFromPicture(
        Picture, Quality, xdpi, ydpi, [&](GpBitmap* image, const EncoderParameters* parameters) {
            return Imaging->SaveImageToMemory(image, JpegEncoderClsid, parameters, Bytes);
        });
}

bool GPP2J::PngSaveFromPicture(const PicturePtr& Picture, const QString& FileName) {
    // The quality of 0 only fills the argument, since the callable passes nullptr for the
    // parameters; the horizontal resolution of 0 skips BitmapSetResolution.
    return SaveFromPicture(Picture, 0, 0, 0, [&](GpBitmap* image, const EncoderParameters*) {
        return Imaging->SaveImageToFile(image, FileName, GdiPlus::kPngEncoderClsid, nullptr);
    });
}

template <typename Save>
bool GPP2J::SaveFromPicture(const PicturePtr& Picture, int32_t Quality, float xdpi, float ydpi,
                            Save save) {
    bool result = false;
    // Tested before the picture, so without a started layer an empty picture gives false, not
    // error 91.
    if (!GdiplusStarted) return false;
    if (!Picture) {
        throw RaisedError(91, QStringLiteral("GPP2J"),
                          QStringLiteral("Object variable or With block variable not set"));
    }
    const HBITMAP bitmap = Picture->Handle();
    const HPALETTE palette = Picture->hPal();

    std::unique_ptr<GpBitmap> image;
    // Only `xdpi` decides whether a resolution is set: 0 by 300 sets none, while 300 by 0 is
    // refused by the layer and nothing is saved.
    if (Imaging->CreateBitmapFromHBITMAP(bitmap, palette, image) == GpStatus::Ok &&
        (xdpi == 0.0f || Imaging->BitmapSetResolution(image.get(), xdpi, ydpi) == GpStatus::Ok)) {
        // A failure while the save is prepared or made leaves the result as it stands.
        try {
            EncoderParameters parameters;
            parameters.Count = 1;
            parameters.Parameter[0].Guid = EncoderQualityGuid;
            parameters.Parameter[0].NumberOfValues = 1;
            parameters.Parameter[0].Type = EncoderParameters::EncoderParameterValueTypeLong;
            // Points at this function's own argument, so the list is valid only while the call
            // runs.
            parameters.Parameter[0].Value = &Quality;
            if (save(image.get(), &parameters) == GpStatus::Ok) result = true;
        } catch (const std::exception&) {
        }
    }
    if (image) Imaging->DisposeImage(image);
    return result;
}
