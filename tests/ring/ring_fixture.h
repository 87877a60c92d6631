// Helpers of the ring tests: a ring block set up as the capture task does, records pushed as
// its frame writers do, and the chain of records read back.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "qrformat/records.h"

namespace ringtest {

// Allocates the ring block, resets the ring and sets the capture time to `now_sec`; frees it
// again at the end of the test.
class RingBlock {
public:
    explicit RingBlock(uint32_t now_sec);
    ~RingBlock();
    RingBlock(const RingBlock&) = delete;
    RingBlock& operator=(const RingBlock&) = delete;

private:
    std::unique_ptr<uint8_t[]> block_;
};

// Pushes a record taken `ms` milliseconds after `start_sec`; every payload byte is the low
// byte of its sequence, so that a delivered copy can be checked.
FRAMEINFO push_record(uint16_t type, uint32_t size, uint32_t start_sec, uint32_t ms, uint32_t sequence,
                      uint32_t marker);

const FRAMEINFO* header_at(const uint8_t* p);
// The sequences of the ring's records from head to tail, following the links.
std::vector<uint32_t> chain_sequences();

}  // namespace ringtest
