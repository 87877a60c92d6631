/*
 * Holds the rules for a single record and for its place among the others: size, type, marker, key
 * picture, back-link and time. The writing side and the reading side call the same functions, so a
 * change here alters both what is written and what is accepted. Most are plain functions of their
 * arguments; back_link updates offsets its caller keeps, and RecordTimes remembers earlier times,
 * so both need the records in file order.
 */
#include "qrformat/frame_rules.h"

#include <cstdio>

namespace qrf {

bool frame_size_valid(uint32_t size) { return size != 0 && size <= kMaxPayload; }

HeaderClass classify_header(const FRAMEINFO& info, int max_type)
{
    // The size comes first, because a record of an unwanted type can be stepped over only when its
    // size is believable.
    if (!frame_size_valid(info.size)) return HeaderClass::BadSize;
    if (info.type > max_type) return info.type > kMaxSkippableType ? HeaderClass::BadType : HeaderClass::Skip;
    return HeaderClass::Take;
}

bool allowed_in_file(uint16_t type)
{
    return type == kTypeIFrame || type == kTypePFrame || type == kTypeGps || type == kTypeAudio;
}

uint8_t marker_kind(uint16_t type)
{
    switch (type) {
    case kTypeIFrame:
    case kTypePFrame: return 1;
    case kTypeAudio: return 2;
    case kTypeGps: return 3;
    case kTypeControl:
    case kTypeStopDrain:
    case kTypeStopNow:
    case kTypeDelivered: return 5;
    default: return 0;
    }
}

namespace {

constexpr std::size_t kObjectLayerHeader = 18;

bool starts_key_picture(std::span<const uint8_t> p)
{
    if (p.size() < 4) return false;
    const uint32_t code = (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
    // MPEG-4 start codes: 1B0 opens a visual object sequence; 1B6 opens a picture, whose type is
    // in the top two bits of the next byte, 00 being an intra picture.
    if (code == 0x000001B0) return true;
    return code == 0x000001B6 && p.size() > 4 && (p[4] & 0xC0) == 0;
}

}  // namespace

bool is_ipicture(std::span<const uint8_t> payload)
{
    if (payload.size() >= 4 && payload[0] == 0 && payload[1] == 0 && payload[2] == 1 && payload[3] == 1) {
        if (payload.size() < kObjectLayerHeader) return false;
        return starts_key_picture(payload.subspan(kObjectLayerHeader));
    }
    return starts_key_picture(payload);
}

// Returns the link for a record at `offset` and moves the remembered offsets on. Key pictures at
// 0, 5000 and 9000 get the links 0, 0 and 5000; a P picture after the last gets 9000, or kNoIFrame
// if no key picture came before it.
uint32_t back_link(uint16_t type, uint32_t offset, uint32_t& vframe_pt, uint32_t& gframe_pt)
{
    switch (type) {
    case kTypeIFrame: {
        if (vframe_pt == kNoIFrame) {
            vframe_pt = 0;
            return 0;
        }
        const uint32_t link = vframe_pt;
        vframe_pt = offset;
        return link;
    }
    case kTypePFrame: return vframe_pt;
    case kTypeGps: {
        const uint32_t link = gframe_pt;
        gframe_pt = offset;
        return link;
    }
    default: return 0;
    }
}

// time_msec counts microseconds here: 10 s and 250000 give 10250 ms.
int64_t record_time_ms(const FRAMEINFO& info) { return int64_t{info.time_sec} * 1000 + info.time_msec / 1000; }

namespace {

std::string seconds(int64_t ms)
{
    char text[32];
    // The sign is printed apart, since -500 / 1000 is 0 and would lose it; -500 becomes "-0.500".
    std::snprintf(text, sizeof text, "%s%lld.%03lld", ms < 0 ? "-" : "", static_cast<long long>((ms < 0 ? -ms : ms) / 1000),
                  static_cast<long long>((ms < 0 ? -ms : ms) % 1000));
    return text;
}

}  // namespace

std::string time_step_fault(int64_t before_ms, int64_t ms)
{
    if (ms < before_ms - kMaxTimeBackMs)
        return "time " + seconds(ms) + " s goes back " + seconds(before_ms - ms) + " s from the record before (" +
               seconds(kMaxTimeBackMs) + " s at most)";
    if (ms > before_ms + kMaxTimeStepMs)
        return "time " + seconds(ms) + " s jumps " + seconds(ms - before_ms) + " s ahead of the record before (" +
               seconds(kMaxTimeStepMs) + " s at most)";
    return {};
}

std::string RecordTimes::check(const FRAMEINFO& info)
{
    const int64_t ms = record_time_ms(info);
    if (!any_) {
        any_ = true;
        run_start_ms_ = good_ms_ = last_ms_ = ms;
        return {};
    }
    std::string fault = time_step_fault(good_ms_, ms);
    // A faulty time leaves good_ms_ alone, so one stray time does not condemn the records after
    // it. Two faulty times in a row that follow each other are taken as a clock that was set: if
    // 100 s to 5000 s is too big a jump, 5000 is reported, 5001 passes, and the span is measured
    // from 5000.
    if (!fault.empty() && last_faulty_ && time_step_fault(last_ms_, ms).empty()) {
        fault.clear();
        run_start_ms_ = last_ms_;
        span_reported_ = false;
    }
    last_ms_ = ms;
    last_faulty_ = !fault.empty();
    if (last_faulty_) return fault;
    good_ms_ = ms;
    // The span is reported once for each run, not again for every later record.
    if (ms - run_start_ms_ > kMaxFileSpanMs && !span_reported_) {
        span_reported_ = true;
        return "time " + seconds(ms) + " s is " + seconds(ms - run_start_ms_) + " s after the file's first record (" +
               seconds(kMaxFileSpanMs) + " s at most)";
    }
    return {};
}

}  // namespace qrf
