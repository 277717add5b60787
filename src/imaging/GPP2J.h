#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <memory>

#include "GdiPlus.h"
#include "GdiplusStartupInput.h"
#include "Guid.h"
#include "Picture.h"

// Writes a bitmap picture to a JPEG file. The imaging layer is started once when the
// object is made and shut down when it goes; every save in between uses it.
class GPP2J {
  public:
    GPP2J();
    // Works on the given imaging layer (which tests can then watch).
    explicit GPP2J(std::shared_ptr<GdiPlus> imaging);
    ~GPP2J();
    GPP2J(const GPP2J&) = delete;
    GPP2J& operator=(const GPP2J&) = delete;

    // Writes `Picture` to `FileName` at JPEG quality `Quality` (0 to 100). A non-zero
    // `xdpi` writes `xdpi` by `ydpi` dots per inch into the file; a resolution the
    // layer refuses (zero or negative) fails the save. True only when the file was
    // written; a failed save leaves no file behind and an existing file untouched.
    // Raises error 91 when `Picture` is empty.
    bool JpegSaveFromPicture(const PicturePtr& Picture, int32_t Quality, const QString& FileName,
                             float xdpi, float ydpi);
    // Writes `Picture` as JpegSaveFromPicture() does, into a new file of `Folder` named
    // "<Stem>.jpg", or "<Stem> (2).jpg" and so on when that is taken; no file is ever
    // replaced. True when written, with its name in `Path` (on failure the name tried).
    bool JpegSaveNumbered(const PicturePtr& Picture, int32_t Quality, const QString& Folder,
                          const QString& Stem, QString& Path);
    // Makes the JPEG that JpegSaveFromPicture() would write, into `Bytes` instead of a
    // file (for a picture sent down a pipe). True when it was made.
    bool JpegFromPicture(const PicturePtr& Picture, int32_t Quality, float xdpi, float ydpi,
                         QByteArray& Bytes);
    // Writes `Picture` to `FileName` as a lossless PNG file, through the same safe save
    // as JpegSaveFromPicture(). True only when the file was written.
    bool PngSaveFromPicture(const PicturePtr& Picture, const QString& FileName);
    // Why the last save could not write its file, in the system's words ("No space left
    // on device"); empty when it wrote the file or failed before reaching it.
    QString LastError() const;

  private:
    // The steps of a save, with `save` writing the prepared bitmap out.
    template <typename Save>
    bool SaveFromPicture(const PicturePtr& Picture, int32_t Quality, float xdpi, float ydpi,
                         Save save);

    std::shared_ptr<GdiPlus> Imaging;
    Guid EncoderQualityGuid;
    Guid JpegEncoderClsid;
    GdiplusStartupInput StartupInput;
    uintptr_t GdiplusToken = 0;
    bool GdiplusStarted = false;
};
