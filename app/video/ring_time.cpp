// Re-basing the buffered records on GPS time once the receiver's clock becomes usable.
#include <span>

#include "gio/gps.h"
#include "plat/plat.h"
#include "video/capture.h"
#include "video/ring.h"
#include "video/ring_lock.h"
#include "vorn.h"

void ReCalcTime()
{
    // The capture task's g_ctime is its own: the shift reads the clock for itself.
    timeval now{};
    plat::gettimeofday(&now);
    const uint32_t diff = GPSGetTime() - static_cast<uint32_t>(now.tv_sec);
    g_system.nStartEventTime += diff;
    sTime = g_system.nStartEventTime.load();

    FrameLock lock;
    if (_fbuf_count <= 0) return;
    for (uint8_t* p = _fhead; p != _ftail;) {
        const std::span<uint8_t, qrf::kFrameInfoSize> bytes(p, qrf::kFrameInfoSize);
        FRAMEINFO rec = qrf::decode_frameinfo(bytes);
        rec.time_sec += diff;
        qrf::encode(rec, bytes);
        nTimeTail = GetFrameTime(&rec);
        p = _fbuf + rec.pPrevFrame;
    }
}
