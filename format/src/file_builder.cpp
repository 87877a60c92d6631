/*
 * Builds a recording in memory: each record is appended as a header and its payload, with a
 * back-link worked out from the offsets remembered so far. Closing copies these bytes and puts the
 * file information behind them, so the builder itself is unchanged and can take more records.
 */
#include "qrformat/file_builder.h"

#include <algorithm>

#include "qrformat/file_info.h"
#include "qrformat/frame_rules.h"

namespace qrf {

FileBuilder::FileBuilder(const FILEINFO& opened) : finfo_(opened) {}

uint32_t FileBuilder::add(FRAMEINFO info, std::span<const uint8_t> payload)
{
    info.size = std::min(info.size, kMaxPayload);
    const auto offset = static_cast<uint32_t>(bytes_.size());
    if (!any_) finfo_.stime = info.time_sec;
    any_ = true;
    finfo_.etime = info.time_sec;
    info.pPrevFrame = back_link(info.type, offset, vframe_pt_, gframe_pt_);

    bytes_.resize(offset + kFrameInfoSize + info.size);
    encode(info, std::span<uint8_t, kFrameInfoSize>(bytes_.data() + offset, kFrameInfoSize));
    // The header's size decides: a longer payload is cut to it, a shorter one leaves the zeros
    // that the resize put behind it.
    const auto n = std::min<std::size_t>(payload.size(), info.size);
    std::copy_n(payload.begin(), n, bytes_.begin() + offset + kFrameInfoSize);
    finfo_.size = static_cast<uint32_t>(bytes_.size());
    return offset;
}

FILEINFO FileBuilder::closing_info(int32_t temperature, std::span<const uint8_t> pass) const
{
    FILEINFO fi = finfo_;
    // The stored size counts the file information as well: 1000 bytes of records give 1000 +
    // kFileInfoSize, the length of the closed file.
    fi.size += kFileInfoSize;
    fi.pPrevVFrame = vframe_pt_;
    fi.pPrevGFrame = gframe_pt_;
    fi.checksum = temperature;
    std::fill(std::begin(fi.pass), std::end(fi.pass), uint8_t{0});
    std::copy_n(pass.begin(), std::min(pass.size(), kPassCarried), fi.pass);
    return fi;
}

std::vector<uint8_t> FileBuilder::close(int32_t temperature, std::span<const uint8_t> pass) const
{
    std::vector<uint8_t> file = bytes_;
    file.resize(bytes_.size() + kFileInfoSize);
    encode(closing_info(temperature, pass), std::span<uint8_t, kFileInfoSize>(file.data() + bytes_.size(), kFileInfoSize));
    return file;
}

}  // namespace qrf
