// Encoded frame ring buffer: records pushed by the capture task, pruned by age back to a key
// picture, handed to the recorder one at a time through the delivery area.
#include "video/ring.h"

#include <algorithm>
#include <cstdio>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <span>

#include "video/capture.h"
#include "video/ring_lock.h"

uint8_t* _fbuf = nullptr;
uint8_t* _fhead = nullptr;
uint8_t* _ftail = nullptr;
uint8_t* _ffbuf = nullptr;
int _fbuf_count = 0;
int _fbuf_bytes = 0;
uint32_t nSeqGet = 0;
uint32_t nTimeTail = 0;
uint32_t nTimeHead = 0;
uint32_t nTimeGet = 0;
std::mutex frame_lock;
std::atomic<std::thread::id> frame_lock_owner;
int buf_time = 10;

// The copy handed to the recorder: a header object with its payload right behind it, as
// writeFrame2File takes a record.
static struct {
    FRAMEINFO info;
    uint8_t payload[kDeliveryBytes - qrf::kFrameInfoSize];
} stDelivery;
static_assert(offsetof(decltype(stDelivery), payload) == qrf::kFrameInfoSize);
static FRAMEINFO stPopHead;

namespace {

constexpr uint32_t kHeader = qrf::kFrameInfoSize;
constexpr uint16_t kFirstControlType = 16;

// Record headers lie in the ring in the card's field encoding; a record's bytes are never
// read in place as a structure.
FRAMEINFO header_at(const uint8_t* p) { return qrf::decode_frameinfo(std::span<const uint8_t, qrf::kFrameInfoSize>(p, qrf::kFrameInfoSize)); }
void put_header(uint8_t* p, const FRAMEINFO& h) { qrf::encode(h, std::span<uint8_t, qrf::kFrameInfoSize>(p, qrf::kFrameInfoSize)); }
uint8_t* next_of(const FRAMEINFO& h) { return _fbuf + h.pPrevFrame; }
uint32_t offset_of(const uint8_t* p) { return static_cast<uint32_t>(p - _fbuf); }

bool is_old(const FRAMEINFO& h)
{
    return time_after(static_cast<uint32_t>(g_ctime.tv_sec), h.time_sec) > buf_time;
}

// Where the record after one of `len` bytes written at `dest` begins: a record may not start
// past kRingLastStart, so the one after a record that ends beyond it starts again at _fbuf.
uint8_t* next_start(uint8_t* dest, uint32_t len) { return dest + len > _fbuf + kRingLastStart ? _fbuf : dest + len; }

// Whether a record of `len` bytes at the tail would reach the head record, or leave the new
// tail on it (which would read as an empty ring). The byte limit keeps clear of this but for
// a few bytes in the worst case of a largest record and a largest wrap gap.
bool reaches_head(uint32_t len)
{
    if (_fbuf_count == 0) return false;
    if (_ftail < _fhead) return _ftail + len >= _fhead;
    return next_start(_ftail, len) == _fhead;
}

int check_pop_locked()
{
    if (_fbuf_count <= 1 || _fhead == _ftail) return 0;
    if (_fbuf_bytes >= kRingByteLimit) return 1;
    if (_fhead == _ffbuf) return 0;
    const FRAMEINFO head = header_at(_fhead);
    if (!is_old(head)) return 0;
    if (head.type != qrf::kTypeIFrame) return 1;
    // Drop an old key picture only when a newer one is old too, so that the history still
    // begins at a key picture and reaches back more than buf_time seconds.
    for (uint8_t* p = next_of(head); p != _ftail; p = next_of(header_at(p))) {
        const FRAMEINFO r = header_at(p);
        if (!is_old(r)) return 0;
        if (r.type == qrf::kTypeIFrame) return 1;
    }
    return 0;
}

void pop_locked()
{
    if (_fbuf_count <= 1) return;
    uint8_t* dropped = _fhead;
    const FRAMEINFO head = header_at(dropped);
    _fbuf_count -= 1;
    _fbuf_bytes -= static_cast<int>(kHeader + head.size);
    _fhead = next_of(head);
    const FRAMEINFO new_head = header_at(_fhead);
    nTimeHead = GetFrameTime(&new_head);
    // The consumer loses records only when the dropped record was the next one it was to
    // take. Comparing times instead would miss a record that shares its millisecond with the
    // next, and would move the position back after the clock has been set backwards.
    if (_ffbuf == dropped) _ffbuf = _fhead;
}

uint32_t normalised_size(uint32_t size)
{
    if (size > qrf::kMaxPayload) return qrf::kMaxPayload;
    return (size + 3) & ~3u;
}

}  // namespace

uint32_t GetFrameTime(const FRAMEINFO* pFrame) { return pFrame->time_sec * 1000u + pFrame->time_msec / 1000u; }

void frameBufferReset()
{
    FrameLock lock;
    _fhead = _ftail = _ffbuf = _fbuf;
    _fbuf_count = 0;
    _fbuf_bytes = 0;
}

int frameBufferAlloc()
{
    auto* block = static_cast<uint8_t*>(std::malloc(kRingBlockBytes));
    if (block == nullptr) return -1;
    FrameLock lock;
    _fbuf = _fhead = _ftail = _ffbuf = block;
    _fbuf_count = 0;
    _fbuf_bytes = 0;
    nSeqGet = 0;
    return 0;
}

void frameBufferFree()
{
    FrameLock lock;
    std::free(_fbuf);
    _fbuf = _fhead = _ftail = _ffbuf = nullptr;
    _fbuf_count = 0;
    _fbuf_bytes = 0;
}

int frameBufferCheckPop()
{
    FrameLock lock;
    return check_pop_locked();
}

FRAMEINFO* frameBufferPop()
{
    FrameLock lock;
    pop_locked();
    stPopHead = header_at(_fhead);
    return &stPopHead;
}

void frameBufferPush(FRAMEDATA* frame)
{
    int drops = 0;
    while (drops < kRingMaxDrops && frameBufferCheckPop() != 0) {
        frameBufferPop();
        ++drops;
    }
    if (drops == kRingMaxDrops) {
        printf("!!!!  frameBufferCheckPop error.  !!!!\n");
        return;
    }

    FRAMEINFO& info = frame->info;
    const uint32_t given = std::min(info.size, qrf::kMaxPayload);
    info.size = normalised_size(info.size);
    const uint32_t len = kHeader + info.size;

    FrameLock lock;
    if (_fbuf == nullptr) return;
    while (_fbuf_count > 1 && reaches_head(len)) pop_locked();
    nTimeTail = GetFrameTime(&info);
    uint8_t* dest = _ftail;
    uint8_t* next = next_start(dest, len);
    info.pPrevFrame = offset_of(next);
    _fbuf_count += 1;
    _fbuf_bytes += static_cast<int>(len);
    put_header(dest, info);
    // The rounding bytes are zeros: the producer's buffer need not extend past its data.
    std::memcpy(dest + kHeader, frame->data, given);
    std::memset(dest + kHeader + given, 0, info.size - given);
    _ftail = next;
}

uint8_t* frameBufferGet()
{
    FrameLock lock;
    if (_fbuf_count <= 0 || _ffbuf == _ftail) return nullptr;
    uint8_t* at = _ffbuf;
    FRAMEINFO rec = header_at(at);
    if ((rec.checksum & qrf::kMarkerMask) != qrf::kMarker) {
        printf("!!!!  frameBufferGet : invalid frame. (Addr. 0x%08X)  !!!!\n", offset_of(_ffbuf));
        return nullptr;
    }
    if (rec.sequence == nSeqGet) {
        // Handed out just before a rewind: step over it rather than wait on it for good.
        _ffbuf = next_of(rec);
        return nullptr;
    }
    nTimeGet = GetFrameTime(&rec);
    if (time_after(nTimeTail, nTimeGet) < 30) return nullptr;
    nSeqGet = rec.sequence;
    _ffbuf = next_of(rec);
    // Copied under the lock: once the position has moved on, a drop at the byte limit could
    // free this record and the producer write over it.
    stDelivery.info = rec;
    std::memcpy(stDelivery.payload, at + kHeader, rec.size);
    if (rec.type >= kFirstControlType) {
        rec.type = qrf::kTypeDelivered;
        put_header(at, rec);
    }
    return reinterpret_cast<uint8_t*>(&stDelivery);
}

FRAMEINFO* frameBufferDelivered() { return &stDelivery.info; }

void ChangeBuffPtr()
{
    FrameLock lock;
    _ffbuf = _fhead;
}

void frameBufferReleaseLock()
{
    if (frame_lock_owner.load(std::memory_order_relaxed) != std::this_thread::get_id()) return;
    frame_lock_owner.store(std::thread::id{}, std::memory_order_relaxed);
    frame_lock.unlock();
}
