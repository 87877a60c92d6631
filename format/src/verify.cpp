/*
 * Checks a recording for consistency and gathers the deviations as faults, each with a file offset
 * and a text. The file information at the end of the file is read first, then the records before
 * it are walked in file order, and last the two are compared. One RecordRules instance must see
 * the records in that order, because it carries the last sequence number and the link positions
 * from one record to the next. The walk ends at the first record that cannot be read whole.
 */
#include "qrformat/verify.h"

#include <cstdarg>
#include <algorithm>
#include <cstdio>
#include <variant>

#include "qrformat/file_info.h"
#include "qrformat/frame_rules.h"
#include "qrformat/record_reader.h"

namespace qrf {

namespace {

class Faults {
public:
    // The attribute counts the implicit this as argument 1, so fmt is argument 3 and the values
    // start at 4.
    [[gnu::format(printf, 3, 4)]] void add(uint64_t offset, const char* fmt, ...)
    {
        // vsnprintf cuts a longer message to 255 characters plus the terminator.
        char line[256];
        va_list ap;
        va_start(ap, fmt);
        std::vsnprintf(line, sizeof line, fmt, ap);
        va_end(ap);
        list.push_back({offset, line});
    }
    std::vector<Fault> list;
};

std::string link_text(uint32_t link)
{
    return link == kNoIFrame ? "0xFFFFFFFF (none)" : std::to_string(link);
}

// What the walk over the records found that the file information must agree with.
struct Walk {
    bool complete = false;
    bool any = false;
    // Both times mean something only when any is true.
    uint32_t first_time = 0;
    uint32_t last_time = 0;
    uint32_t vframe_pt = kNoIFrame;
    uint32_t gframe_pt = 0;
};

void check_payload(const Record& r, Faults& f)
{
    const auto& h = r.info;
    if (h.type == kTypeGps && h.size != kGpsPayloadSize)
        f.add(r.offset, "GPS record of %u bytes, %zu expected", h.size, kGpsPayloadSize);
    if (h.type == kTypeAudio && h.size != kAudioBlock)
        f.add(r.offset, "audio record of %u bytes, %u expected", h.size, kAudioBlock);
    if (h.type == kTypeIFrame && !is_ipicture(r.payload))
        f.add(r.offset, "type 0 record does not hold an I-picture");
    if (h.type == kTypePFrame && is_ipicture(r.payload))
        f.add(r.offset, "type 1 record holds an I-picture");
}

// The numbers added to r.offset are the byte positions of the fields within the record header.
void check_header(const Record& r, Faults& f)
{
    const auto& h = r.info;
    if (h.size % 4 != 0) f.add(r.offset, "frame size %u is not a multiple of 4", h.size);
    if (h.event != 0) f.add(r.offset + 6, "event field %u in a file record, 0 expected", h.event);
    // The field counts microseconds in whole-millisecond steps: 999000 passes, 500 and 1000000 do
    // not.
    if (h.time_msec > 999000 || h.time_msec % 1000 != 0)
        f.add(r.offset + 12, "time_msec %u is not a whole millisecond below one second", h.time_msec);
    // The kind in the top byte is compared only when the marker matches, so a foreign word gives
    // one fault, not two.
    if ((h.checksum & kMarkerMask) != kMarker)
        f.add(r.offset + 24, "record marker 0x%08X does not carry \"WSK\"", h.checksum);
    else if (h.checksum >> 24 != marker_kind(h.type))
        f.add(r.offset + 24, "record marker kind %u does not match type %u (kind %u expected)", h.checksum >> 24,
              h.type, marker_kind(h.type));
}

Walk walk_records(std::istream& in, uint64_t limit, Faults& f)
{
    Walk w;
    RecordReader reader(in, limit);
    RecordRules rules;
    while (auto r = reader.next()) {
        // Must run before any is set, or the first record's time would be lost.
        if (!w.any) w.first_time = r->info.time_sec;
        w.any = true;
        w.last_time = r->info.time_sec;
        for (auto& fault : rules.check(*r)) f.list.push_back(std::move(fault));
    }
    w.vframe_pt = rules.vframe_pt();
    w.gframe_pt = rules.gframe_pt();
    switch (reader.end()) {
    case WalkEnd::Complete: w.complete = true; break;
    case WalkEnd::ShortHeader:
        f.add(reader.offset(), "record header cut short: %llu of 28 bytes",
              static_cast<unsigned long long>(reader.remaining()));
        break;
    case WalkEnd::BadSize:
        f.add(reader.offset(), "invalid frame size %u (1 to %u)", reader.last_header().size, kMaxPayload);
        break;
    // remaining() still includes the header, so its size is taken off to give the payload bytes
    // present.
    case WalkEnd::ShortPayload:
        f.add(reader.offset(), "record payload cut short: %u bytes announced, %llu present",
              reader.last_header().size,
              static_cast<unsigned long long>(reader.remaining() - kFrameInfoSize));
        break;
    }
    return w;
}

void check_fileinfo(const FILEINFO& fi, uint64_t length, const Walk& w, Faults& f)
{
    // Cannot wrap below zero, as the caller comes here only after a FILEINFO was read. For a file
    // of 1,000,112 bytes the block starts at 1,000,000, and a wrong pPrevGFrame is reported at
    // 1,000,044.
    const uint64_t at = length - kFileInfoSize;
    const auto expect = [&](std::size_t field, const char* name, uint64_t value, uint64_t wanted) {
        if (value != wanted)
            f.add(at + field, "file information %s is %llu, %llu expected", name,
                  static_cast<unsigned long long>(value), static_cast<unsigned long long>(wanted));
    };
    expect(8, "model_id", fi.model_id, kModelId);
    expect(10, "sys_serial", fi.sys_serial, kSysSerial);
    expect(12, "hw_version", fi.hw_version, kHwVersion);
    expect(14, "reserved_1", fi.reserved_1, 0);
    expect(16, "sw_version", fi.sw_version, kSwVersion);
    expect(20, "sys_lang", fi.sys_lang, kSysLang);
    if (fi.video_res > kMaxVideoRes) f.add(at + 21, "file information video_res %u is above %u", fi.video_res, kMaxVideoRes);
    expect(26, "reserved_2", fi.reserved_2, 0);
    // The stored size covers the whole file, this block included.
    expect(36, "size", fi.size, length);
    expect(42, "reserved_3", fi.reserved_3, 0);
    if (fi.event == 0) expect(52, "eventTime of an ordinary recording", fi.eventTime, 0);
    for (std::size_t i = kPassCarried; i < sizeof fi.pass; ++i) expect(56 + i, "pass byte", fi.pass[i], 0);
    // A walk that broke off has not seen the last records, so its times and links would raise
    // false faults below.
    if (!w.complete) return;
    // stime and etime are the times of the first and the last record handed to the writer, also
    // when their writes failed: stime may lie before the first record in the file, etime after
    // the last, and a file whose every write failed still carries both.
    if (w.any && fi.stime > w.first_time)
        f.add(at + 28, "file information stime %u is after the first record's time %u", fi.stime, w.first_time);
    if (!w.any && fi.etime < fi.stime)
        f.add(at + 32, "file information etime %u is before its stime %u", fi.etime, fi.stime);
    if (w.any && fi.etime < w.last_time)
        f.add(at + 32, "file information etime %u is before the last record's time %u", fi.etime, w.last_time);
    if (fi.pPrevGFrame != w.gframe_pt)
        f.add(at + 44, "file information pPrevGFrame %u, %u expected", fi.pPrevGFrame, w.gframe_pt);
    if (fi.pPrevVFrame != w.vframe_pt)
        f.add(at + 48, "file information pPrevVFrame %s, %s expected", link_text(fi.pPrevVFrame).c_str(),
              link_text(w.vframe_pt).c_str());
}

}  // namespace

std::vector<Fault> RecordRules::check(const Record& r)
{
    Faults f;
    const auto& h = r.info;
    // Numbers must rise but may skip: after 7, 9 passes and 7 does not.
    if (have_seq_ && h.sequence <= last_seq_) f.add(r.offset + 16, "sequence %u does not follow %u", h.sequence, last_seq_);
    have_seq_ = true;
    // Stored even after a fault, so 5, 3, 4 reports only the 3.
    last_seq_ = h.sequence;

    if (!allowed_in_file(h.type)) {
        f.add(r.offset + 4, "record type %u is not allowed in a file", h.type);
        // A member is not moved implicitly on return, so without std::move the list would be
        // copied. Leaving here skips back_link, so a record of a foreign type does not touch the
        // link positions.
        return std::move(f.list);
    }
    check_header(r, f);
    check_payload(r, f);
    const uint32_t expected = back_link(h.type, static_cast<uint32_t>(r.offset), vframe_pt_, gframe_pt_);
    if (h.pPrevFrame != expected)
        f.add(r.offset + 20, "back-link %s, %s expected", link_text(h.pPrevFrame).c_str(), link_text(expected).c_str());
    return std::move(f.list);
}

std::vector<Fault> verify_recording(std::istream& in, uint64_t length)
{
    Faults f;
    const auto tail = read_fileinfo(in, length);
    if (const auto* err = std::get_if<FileInfoError>(&tail)) {
        if (*err == FileInfoError::TooSmall)
            f.add(0, "file of %llu bytes is too small for its 112-byte file information",
                  static_cast<unsigned long long>(length));
        else
            f.add(length - kFileInfoSize, "no file information: the last 112 bytes do not begin with \"Tramelok\"");
        // With no file information to leave out, the records are walked up to the end of the file,
        // and only their faults are kept.
        walk_records(in, length, f);
    } else {
        const Walk w = walk_records(in, length - kFileInfoSize, f);
        check_fileinfo(std::get<FILEINFO>(tail), length, w, f);
    }
    // Faults are not found in offset order: a sequence fault at +16 is added before a type fault
    // at +4. The stable sort keeps faults at the same offset in the order found.
    std::stable_sort(f.list.begin(), f.list.end(), [](const Fault& a, const Fault& b) { return a.offset < b.offset; });
    return std::move(f.list);
}

}  // namespace qrf
