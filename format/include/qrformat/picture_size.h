// The picture size a recording's video carries in its own bitstream: the video object layer
// header that every key picture of the encoder begins with.
#pragma once

#include <optional>
#include <span>

#include "qrformat/file_info.h"

namespace qrf {

// Width and height of the video object layer header found near the start of `payload`; none
// when there is no such header or it describes no rectangular picture.
std::optional<VideoSize> picture_size(std::span<const uint8_t> payload);

}  // namespace qrf
