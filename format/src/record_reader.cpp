/*
 * Walks a recording from its start, one record per call, reading the stream straight on without
 * seeking, so nothing else may move the stream between calls. The first stop is final and its
 * reason is kept in end_, with offset_ still at the start of the record that failed.
 */
#include "qrformat/record_reader.h"

#include <array>

#include "qrformat/frame_rules.h"

namespace qrf {

RecordReader::RecordReader(std::istream& in, uint64_t limit) : in_(in), limit_(limit)
{
    in_.clear();
    in_.seekg(0);
}

std::optional<Record> RecordReader::next()
{
    if (ended_) return std::nullopt;
    const auto stop = [this](WalkEnd why) {
        ended_ = true;
        end_ = why;
        return std::nullopt;
    };
    if (offset_ == limit_) return stop(WalkEnd::Complete);
    if (limit_ - offset_ < kFrameInfoSize) return stop(WalkEnd::ShortHeader);

    std::array<uint8_t, kFrameInfoSize> bytes{};
    in_.read(reinterpret_cast<char*>(bytes.data()), bytes.size());
    if (in_.gcount() != static_cast<std::streamsize>(bytes.size())) return stop(WalkEnd::ShortHeader);
    header_ = decode_frameinfo(bytes);
    // Checked before the payload buffer is resized, so a garbage size cannot ask for more than
    // kMaxPayload.
    if (!frame_size_valid(header_.size)) return stop(WalkEnd::BadSize);
    // offset_ never passes limit_, so these unsigned differences do not wrap.
    if (limit_ - offset_ - kFrameInfoSize < header_.size) return stop(WalkEnd::ShortPayload);

    payload_.resize(header_.size);
    in_.read(reinterpret_cast<char*>(payload_.data()), static_cast<std::streamsize>(payload_.size()));
    if (in_.gcount() != static_cast<std::streamsize>(payload_.size())) return stop(WalkEnd::ShortPayload);

    Record r{offset_, header_, payload_};
    offset_ += kFrameInfoSize + header_.size;
    return r;
}

}  // namespace qrf
