/*
 * Turns a string of record letters into the bytes of a recording. Each letter picks a type and a
 * size, header() and payload_for() make a matching pair from them, and a qrf::FileBuilder collects
 * the records in order. The closed and the unclosed form go through the same build(), so one
 * pattern gives both the same records.
 */
#include "recording_fixtures.h"

#include <fstream>
#include <stdexcept>

#include "qrformat/file_builder.h"
#include "qrformat/file_info.h"
#include "qrformat/frame_rules.h"

namespace fixtures {

std::vector<uint8_t> picture_payload(bool key, uint32_t size)
{
    // The filler holds no zero bytes, so the start code written at the front is the sole one in
    // the payload.
    std::vector<uint8_t> p(size, 0x5A);
    p[0] = 0x00;
    p[1] = 0x00;
    p[2] = 0x01;
    p[3] = 0xB6;
    p[4] = key ? 0x10 : 0x50;  // coding type in the two top bits: 00 intra, 01 predicted
    return p;
}

FRAMEINFO header(uint16_t type, uint32_t size, uint32_t time_sec, uint32_t time_msec, uint32_t sequence)
{
    FRAMEINFO h{};
    h.size = size;
    h.type = type;
    h.time_sec = time_sec;
    h.time_msec = time_msec;
    h.sequence = sequence;
    // This field takes the marker with the kind in its top byte; nothing is summed over the
    // payload.
    h.checksum = qrf::kMarker | (uint32_t{qrf::marker_kind(type)} << 24);
    return h;
}

std::vector<uint8_t> payload_for(uint16_t type, uint32_t size)
{
    switch (type) {
    case qrf::kTypeIFrame:
    case qrf::kTypePFrame: return picture_payload(type == qrf::kTypeIFrame, size);
    case qrf::kTypeGps: {
        std::vector<uint8_t> p(size, 0);
        // A payload too short to reach the valid flag stays all zeros instead of being written
        // past its end.
        if (size > qrf::kGDataSize + 34) p[qrf::kGDataSize + 34] = 1;
        return p;
    }
    default: {
        std::vector<uint8_t> p(size);
        for (uint32_t i = 0; i < size; ++i) p[i] = static_cast<uint8_t>(i * 7);
        return p;
    }
    }
}

namespace {

qrf::FileBuilder build(const Pattern& p)
{
    qrf::FileBuilder b(qrf::opened_fileinfo(p.video_res, 0, 0));
    uint32_t ms = 1000 * 1000;
    uint32_t seq = 1;
    for (const char c : p.letters) {
        uint16_t type = 0;
        uint32_t size = 1000;
        switch (c) {
        case 'I': type = qrf::kTypeIFrame; break;
        case 'P': type = qrf::kTypePFrame; break;
        case 'G': type = qrf::kTypeGps; size = qrf::kGpsPayloadSize; break;
        case 'A': type = qrf::kTypeAudio; size = qrf::kAudioBlock; break;
        default: throw std::invalid_argument("unknown record letter");
        }
        // The second field takes microseconds: the third record has ms = 1000080, which gives
        // time_sec 1000 and time_msec 80000.
        b.add(header(type, size, ms / 1000, ms % 1000 * 1000, seq++), payload_for(type, size));
        ms += 40;
    }
    return b;
}

}  // namespace

std::vector<uint8_t> recording(const Pattern& p) { return build(p).close(21); }
std::vector<uint8_t> unclosed_recording(const Pattern& p) { return build(p).records(); }

void write_file(const std::filesystem::path& path, std::span<const uint8_t> bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace fixtures
