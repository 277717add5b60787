// DIB to picture: any header with any buffer length either gives a picture whose
// bitmap holds what the header says, or nothing, or one of the two errors the layer
// raises; never a read outside the buffer. A picture made is also drawn.
#include <QImage>
#include <QPainter>
#include <cstring>
#include <vector>

#include "FuzzSupport.h"
#include "common/RaisedError.h"
#include "imaging/DSDib2Pic.h"
#include "imaging/PictureDrawing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzApplication();
    // The buffer holds exactly the input's whole 32-bit elements, so that any read
    // past it is caught.
    std::vector<int32_t> buffer(size / 4);
    if (!buffer.empty()) std::memcpy(buffer.data(), data, buffer.size() * 4);
    PicturePtr picture;
    try {
        picture = DSDib2Pic::DibToPicture(buffer);
    } catch (const RaisedError& e) {
        if (e.Number() != RaisedError::kOverflow && e.Number() != RaisedError::kSubscriptOutOfRange)
            qFatal("unexpected error %d", e.Number());
    }
    if (DSDib2Pic::CurrentMemoryDC() || DSDib2Pic::CurrentPreviousBitmap())
        qFatal("conversion state left behind");
    if (!picture) return 0;

    const DibSection* section = picture->Handle();
    if (section->Width() <= 0 || section->Height() <= 0 ||
        static_cast<size_t>(section->Stride()) * section->Height() != section->ByteCount())
        qFatal("picture does not match its header");
    QImage target(8, 8, QImage::Format_RGB32);
    QPainter painter(&target);
    PictureDrawing::Render(*picture, painter, QRectF(0, 0, 8, 8));
    return 0;
}
