/*
 * Supplies the encoder benchmarks with pictures, either rendered up front and handed out in
 * rotation, or drawn by a simulated camera whose clock next() moves on by hand.
 */
#include "camera_pictures.h"

#include <span>

#include "devices/picture_code.h"
#include "plat/board.h"
#include "video/encoder.h"
#include "vorn.h"

namespace qrbench {
namespace {

constexpr size_t kPictureBytes = size_t(kWidth) * kHeight * 2;
constexpr int kRenderedPictures = 32;

}  // namespace

CameraPictures::CameraPictures(Source source)
{
    if (source == Source::Rendered) {
        rendered_.resize(kRenderedPictures * kPictureBytes);
        for (int n = 0; n < kRenderedPictures; ++n) {
            const int64_t number = n + 1;
            sim::render_test_picture(std::span(rendered_).subspan(n * kPictureBytes, kPictureBytes), kWidth,
                                     kHeight, number, static_cast<uint32_t>(number * 1000 / board::kFramesPerSecond));
        }
        return;
    }
    window_ = std::make_unique<sim::MemoryWindow>();
    // The clock callback holds this object's address, so the object must not be moved once the
    // camera exists.
    camera_ = std::make_unique<sim::Camera>(*window_, [this] { return now_us_; });
    camera_->set_size(kWidth, kHeight);
}

uint8_t* CameraPictures::next()
{
    if (!camera_) return rendered_.data() + (number_++ % kRenderedPictures) * kPictureBytes;
    // Set before the counter is read: the camera's clock must already stand just past this
    // picture's capture time.
    now_us_ = sim::Camera::capture_time_us(++number_) + 1;
    const int32_t n = camera_->picture_counter();
    return window_->area(board::kCaptureOffset + board::capture_slot_offset(n), kPictureBytes).data();
}

bool set_up_encoder()
{
    // VCodecInit takes size and bit rate from these globals, so they are set first.
    DEFWIDTH = kWidth;
    DEFHEIGHT = kHeight;
    nBitRate = 6000000;
    return VCodecInit() == 0;
}

}  // namespace qrbench
