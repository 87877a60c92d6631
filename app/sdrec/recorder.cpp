// The recorder task: takes the frame records out of the ring one at a time, writes them into
// recording files, and switches files when the capture task asks for it with a control frame.
#include "sdrec/recorder.h"

#include <cstdio>
#include <optional>

#include "gio/gps.h"
#include "main/main.h"
#include "main/tasks.h"
#include "plat/plat.h"
#include "sdrec/files.h"
#include "video/ring.h"
#include "vorn.h"

static constexpr uint32_t kFlushBytes = 1048576;
static constexpr useconds_t kIdleSleep = 200000;
static constexpr uint16_t kEventKindMask = 0xFF;
static constexpr uint16_t kGpsTimeBit = 0x100;

namespace {

struct Recorder {
    struct timeval ctime {};
    uint32_t OpenFileType = 0;
    unsigned JustStarted = 0;
    unsigned delayed = 0;
    unsigned got_gps = 0;
    unsigned quit_immediate = 0;
    unsigned bytes_written = 0;

    // Writes one record; the first record of a file gives the file its start time.
    int write(FRAMEINFO* frame)
    {
        if (JustStarted != 0) {
            JustStarted = 0;
            finfo.stime = frame->time_sec;
        }
        return writeFrame2File(frame);
    }

    void write_counted(FRAMEINFO* frame)
    {
        bytes_written += static_cast<unsigned>(write(frame));
        if (bytes_written > kFlushBytes) {
            wsk_sync();
            bytes_written = 0;
        }
    }

    // Closes the current file and opens the next of `kind`, named after `open_time`, or, when
    // that is empty, after the start time of the switch as it stands once the buffered records
    // have been moved to GPS time. False when the new file cannot be opened.
    bool switch_file(uint32_t kind, std::optional<uint32_t> open_time)
    {
        closeFile(0);
        // The buffered records move to GPS time only together with the clock, which GPSSetTime
        // sets only from a valid fix: when the fix announced has gone again, re-timing them alone
        // would start the file at GPS time and go on at the unit's own, far in the past. Both
        // then wait for a switch that finds a fix.
        if (got_gps != 0 && IsGPSValid() != 0) {
            ReCalcTime();
            GPSSetTime();
            got_gps = 0;
        }
        ctime.tv_sec = static_cast<time_t>(open_time.value_or(g_system.nStartEventTime.load()));
        ctime.tv_usec = 0;
        OpenFileType = kind;
        if (openFile(OpenFileType, &ctime) != 0) {
            quit_immediate = 1;
            return false;
        }
        JustStarted = 1;
        return true;
    }
};

}  // namespace

void* sdrec_task(void*)
{
    Recorder r;
    gFP = -1;
    plat::gettimeofday(&r.ctime);
    const auto first_kind = static_cast<uint32_t>(g_system.bEvent.load());
    if (openFile(first_kind, &r.ctime) != 0) {
        printf("!!!!  Record task openFile error.  !!!!\n");
        system_close(0);
        flagWriteError |= 1U;
        return nullptr;
    }
    r.OpenFileType = is_event_kind(first_kind) ? 1 : 0;
    r.JustStarted = 1;

    while (flagSdrec != 0) {
        auto* frame = frameBufferGet() != nullptr ? frameBufferDelivered() : nullptr;
        if (frame == nullptr) {
            plat::usleep(kIdleSleep);
            continue;
        }
        if (frame->type == qrf::kTypeIFrame) {
            if (r.delayed != 0) {
                if (!r.switch_file(0, frame->time_sec)) break;
                r.delayed = 0;
            }
            r.write_counted(frame);
        } else if (frame->type == qrf::kTypeControl) {
            if ((frame->event & kGpsTimeBit) != 0) r.got_gps = 1;
            if (frame->event == 0) {
                r.delayed = 1;
                continue;
            }
            r.delayed = 0;
            if (!r.switch_file(frame->event & kEventKindMask, std::nullopt)) break;
            // An event file begins with the history the ring still holds.
            if (is_event_kind(r.OpenFileType)) ChangeBuffPtr();
        } else if (frame->type == qrf::kTypeStopDrain) {
            flagSdrec = 0;
        } else if (frame->type == qrf::kTypeStopNow) {
            closeFile(0);
            flagSdrec = 0;
            r.quit_immediate = 1;
        } else if (frame->type == qrf::kTypeDelivered) {
            continue;
        } else {
            r.write_counted(frame);
        }
    }

    if (r.quit_immediate == 0) {
        // Drain what the ring still holds into the open file; a pending split is not carried out.
        while (auto* frame = frameBufferGet() != nullptr ? frameBufferDelivered() : nullptr) {
            if (frame->type > 15) continue;
            r.write(frame);
        }
        closeFile(0);
    }
    wsk_sync();
    flagSdrec = kTaskEnded;
    return nullptr;
}
