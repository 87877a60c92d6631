/*
 * Reads a recording once, front to back, and sorts what its records hold into one Scan. The file
 * information at the tail is looked for first, because it decides where the record walk must end.
 * A record then has to pass a time check before its type picks what it feeds. A failed check or a
 * reader that stops early ends the walk, and what was gathered until then is kept.
 */
#include "export/scan.h"

#include <algorithm>
#include <array>
#include <span>
#include <variant>

#include "qrformat/file_info.h"
#include "qrformat/frame_rules.h"
#include "qrformat/record_reader.h"

namespace qrexport {

namespace {

std::string walk_reason(const qrf::RecordReader& reader)
{
    switch (reader.end()) {
    case qrf::WalkEnd::ShortHeader: return "too few bytes left for a record header";
    case qrf::WalkEnd::BadSize:
        return "invalid frame size " + std::to_string(reader.last_header().size);
    case qrf::WalkEnd::ShortPayload:
        return "record of " + std::to_string(reader.last_header().size) + " bytes runs past the end";
    case qrf::WalkEnd::Complete: break;
    }
    return {};
}

}  // namespace

int64_t record_ms(const FRAMEINFO& h) { return qrf::record_time_ms(h); }

// A payload of 00 00 01 20 05 00 00 01 B6 gives its first five bytes. The empty result lets the
// scan try again at the next key picture.
std::vector<uint8_t> headers_before_picture(const uint8_t* data, std::size_t size)
{
    static constexpr std::array<uint8_t, 4> kPictureStart{0x00, 0x00, 0x01, 0xB6};
    const auto* end = data + size;
    const auto* at = std::search(data, end, kPictureStart.begin(), kPictureStart.end());
    if (at == end) return {};
    return {data, at};
}

Scan scan_recording(std::istream& in, uint64_t length)
{
    Scan s;
    s.length = length;
    s.records_end = length;
    if (const auto tail = qrf::read_fileinfo(in, length); const auto* fi = std::get_if<FILEINFO>(&tail)) {
        s.info = *fi;
        // Keeps the walk from parsing the file information as a record.
        s.records_end -= qrf::kFileInfoSize;
    }
    qrf::RecordReader reader(in, s.records_end);
    qrf::RecordTimes times;
    bool key_seen = false;
    while (auto r = reader.next()) {
        const auto& h = r->info;
        const auto& p = r->payload;
        if (auto fault = times.check(h); !fault.empty()) {
            // bytes_left is counted from the old end, so this must come before records_end is
            // lowered.
            s.cut = Cut{r->offset, s.records_end - r->offset, std::move(fault)};
            s.records_end = r->offset;
            return s;
        }
        switch (h.type) {
        case qrf::kTypeIFrame:
        case qrf::kTypePFrame:
        {
            const bool key = h.type == qrf::kTypeIFrame;
            // Counted but not timed, so that picture_ms, pictures and first_picture_ms all begin
            // at the same key picture.
            if (!key_seen && !key) {
                ++s.pictures_left_out;
                break;
            }
            if (!key_seen) s.first_picture_ms = record_ms(h);
            key_seen = true;
            ++s.pictures;
            s.last_picture_ms = record_ms(h);
            s.picture_ms.push_back(s.last_picture_ms);
            if (key && s.stream_headers.empty()) s.stream_headers = headers_before_picture(p.data(), p.size());
            break;
        }
        case qrf::kTypeAudio: s.audio_ms.push_back(record_ms(h)); break;
        case qrf::kTypeGps:
            // The fixed-size spans below need the full payload; a shorter GPS record is passed
            // over without ending the walk.
            if (p.size() >= qrf::kGpsPayloadSize) {
                s.gps.push_back({record_ms(h),
                                 qrf::decode_gdata(std::span<const uint8_t, qrf::kGDataSize>(p.data(), qrf::kGDataSize)),
                                 qrf::decode_gps(std::span<const uint8_t, qrf::kGpsSize>(p.data() + qrf::kGDataSize,
                                                                                          qrf::kGpsSize))});
            }
            break;
        default: break;
        }
    }
    // The loop also ends when a record cannot be read, so the reader is asked why it stopped.
    if (reader.end() != qrf::WalkEnd::Complete) {
        s.cut = Cut{reader.offset(), reader.remaining(), walk_reason(reader)};
        s.records_end = reader.offset();
    }
    return s;
}

}  // namespace qrexport
