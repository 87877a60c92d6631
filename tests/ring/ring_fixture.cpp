/*
 * Gives the ring code its memory and a known clock, feeds it records and reads the links back. All
 * of it works on the ring's globals, so a RingBlock must exist before a push or a walk. Keep one
 * at a time: the destructor clears _fbuf whichever block set it.
 */
#include "ring_fixture.h"

#include "video/capture.h"
#include "video/ring.h"

namespace ringtest {

RingBlock::RingBlock(uint32_t now_sec) : block_(std::make_unique<uint8_t[]>(kRingBlockBytes))
{
    _fbuf = block_.get();
    frameBufferReset();
    nSeqGet = 0;
    nTimeTail = 0;
    g_ctime.tv_sec = now_sec;
    g_ctime.tv_usec = 0;
}

RingBlock::~RingBlock() { _fbuf = nullptr; }

FRAMEINFO push_record(uint16_t type, uint32_t size, uint32_t start_sec, uint32_t ms, uint32_t sequence,
                      uint32_t marker)
{
    std::vector<uint8_t> payload(size, static_cast<uint8_t>(sequence));
    FRAMEDATA fd{};
    fd.info.size = size;
    fd.info.type = type;
    fd.info.time_sec = start_sec + ms / 1000;
    // Despite its name the field takes microseconds: ms = 1040 gives one more second and 40000
    // here.
    fd.info.time_msec = ms % 1000 * 1000;
    fd.info.sequence = sequence;
    fd.info.checksum = marker;
    fd.data = payload.data();
    frameBufferPush(&fd);
    return fd.info;
}

const FRAMEINFO* header_at(const uint8_t* p) { return reinterpret_cast<const FRAMEINFO*>(p); }

std::vector<uint32_t> chain_sequences()
{
    std::vector<uint32_t> seqs;
    // pPrevFrame holds the offset of the next newer record; the newest one's leads to _ftail,
    // which ends the walk.
    for (const uint8_t* p = _fhead; p != _ftail; p = _fbuf + header_at(p)->pPrevFrame)
        seqs.push_back(header_at(p)->sequence);
    return seqs;
}

}  // namespace ringtest
