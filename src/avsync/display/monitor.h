// One monitor's DirectDraw surfaces, which all channels share. They are made on first use and only ever grow.
// It is used under the display lock.
#pragma once

#include "avsync/display/adapter.h"
#include "avsync/display/scratch_picture.h"

namespace korvane {

class Monitor {
public:
    Monitor(std::unique_ptr<Adapter> adapter, bool allowYuv);

    const AdapterInfo& Info() const { return info_; }
    Adapter& Device() { return *adapter_; }

    // The format in which the monitor takes pictures, or None when DirectDraw cannot draw here.
    PictureFormat Prepare();
    // Lets Prepare try again after a surface was refused.
    void ForgetRefusals() { refused_ = false; }

    // Brings the picture to the top left corner of PictureSurface(), with the motion frames drawn into it if given.
    // Without a scratch picture it is converted straight into the surface.
    Result LoadPicture(const PictureSource& picture, ScratchPicture* scratch, const MotionFrames* motion);
    Surface& PictureSurface() { return *picture_.surface; }

    // Surfaces in the desktop's format, at least this large; null when refused.
    Surface* BackBuffer(Size size) { return Grow(backBuffer_, info_.desktopFormat, size); }
    Surface* WorkSurface(Size size) { return Grow(work_, info_.desktopFormat, size); }

    // After a failed operation. kDDrawErrWrongMode means that only a new adapter helps.
    Result Restore();

private:
    struct SizedSurface {
        std::unique_ptr<Surface> surface;
        Size size;
    };

    // Exactly as large as asked, or in steps for sizes yet to come.
    Surface* Grow(SizedSurface& held, PictureFormat format, Size size, bool exact = false);
    bool TryYuv(PictureFormat format);

    std::unique_ptr<Adapter> adapter_;
    AdapterInfo info_;
    bool allowYuv_;
    bool refused_ = false;
    PictureFormat format_ = PictureFormat::None;
    SizedSurface picture_, work_, backBuffer_;
    uint64_t heldSerial_ = 0; // of the picture in picture_
};

} // namespace korvane
