#pragma once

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
    // Why the last save could not write its file, in the system's words ("No space left
    // on device"); empty when it wrote the file or failed before reaching it.
    QString LastError() const;

  private:
    std::shared_ptr<GdiPlus> Imaging;
    Guid EncoderQualityGuid;
    Guid JpegEncoderClsid;
    GdiplusStartupInput StartupInput;
    uintptr_t GdiplusToken = 0;
    bool GdiplusStarted = false;
};
