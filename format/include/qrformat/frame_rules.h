// What a frame record header may hold, decided in one place for every reader of recordings:
// the recorder's playback (ReadAVFrame), the tools and the tests.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "qrformat/records.h"

namespace qrf {

// Types 5 to 8 are skipped by a forward reader; anything higher ends the walk.
inline constexpr uint16_t kMaxSkippableType = 8;

// How a forward reader that wants types up to max_type treats a header.
enum class HeaderClass {
    BadSize,  // size 0 or above 655,360: nothing behind it can be located
    BadType,  // type above max_type and above 8
    Skip,     // type above max_type, 8 at most: the payload is passed over
    Take,     // the caller wants this record
};

bool frame_size_valid(uint32_t size);
HeaderClass classify_header(const FRAMEINFO& info, int max_type);

// Types that the recorder writes into a file: 0, 1, 2 and 4.
bool allowed_in_file(uint16_t type);
// Frame kind that the record marker of a record of this type carries (0 when none).
uint8_t marker_kind(uint16_t type);

// The key-picture test on an MPEG-4 payload: a picture start code with coding type 00, or a
// visual object sequence start code, looked for behind an 18-byte object layer header when the
// payload begins with one. A payload too short for the test is not a key picture.
bool is_ipicture(std::span<const uint8_t> payload);

// The back-link the recorder gives a record of `type` written at `offset`, updating the
// remembered I-picture and GPS offsets as it does. The first I-picture of a file links to 0
// and is remembered as 0, not by its own offset, so that a reader walking back ends at 0.
// Types that never reach a file link to 0 and leave both offsets alone.
uint32_t back_link(uint16_t type, uint32_t offset, uint32_t& vframe_pt, uint32_t& gframe_pt);

// A record's capture time in milliseconds of the unit's clock.
int64_t record_time_ms(const FRAMEINFO& info);

// How record times may follow each other within one file. The capture task stamps a record at
// least every quarter of a second (one picture per pass in park mode, a GPS record every
// second), the recorder writes them in the order they were taken, and setting the clock from
// GPS starts a new file. Times therefore only move forward, but for less than a second at the
// start of a file opened when the clock was set: the records already taken were shifted by
// whole seconds, the clock is set to a whole second. A forward step of up to 10 s leaves room
// for records the ring dropped while the card stalled. A file closes after 300 s of ordinary
// recording or of an event (which begins with the ring's history), so none spans 10 minutes.
inline constexpr int64_t kMaxTimeBackMs = 1000;
inline constexpr int64_t kMaxTimeStepMs = 10000;
inline constexpr int64_t kMaxFileSpanMs = 600000;

// Why a record stamped `ms` cannot follow one stamped `before_ms` in a file; empty when it can.
std::string time_step_fault(int64_t before_ms, int64_t ms);

// The time rule applied record by record in file order. After a fault the next record is held
// against the last good one, so one damaged time is one fault; a run of records that
// continues the damaged time is taken as the file's new timeline, so one jump is one fault too.
class RecordTimes {
public:
    // The fault of the next record's time; empty when the recorder could have stamped it there.
    std::string check(const FRAMEINFO& info);

private:
    bool any_ = false;
    int64_t run_start_ms_ = 0;  // first time of the current timeline
    int64_t good_ms_ = 0;       // the last time that kept the rule
    int64_t last_ms_ = 0;       // the last time, good or not
    bool last_faulty_ = false;
    bool span_reported_ = false;
};

}  // namespace qrf
