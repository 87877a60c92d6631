// Any bytes walked as a recording's records, up to the end and up to where a file information
// would begin: every record lies within the limit and holds the payload its header announces.
#include "fuzz_input.h"
#include "qrformat/record_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto in = fuzz::stream(data, size);
    for (const uint64_t limit : {uint64_t{size}, size >= qrf::kFileInfoSize ? size - qrf::kFileInfoSize : 0}) {
        qrf::RecordReader reader(in, limit);
        uint64_t end = 0;
        while (const auto r = reader.next()) {
            fuzz::require(r->offset == end, "records follow each other");
            fuzz::require(r->payload.size() == r->info.size, "the payload is as long as announced");
            end = r->offset + qrf::kFrameInfoSize + r->info.size;
            fuzz::require(end <= limit, "a record lies within the limit");
        }
        fuzz::require(reader.offset() == end, "the walk ends behind the last record");
        fuzz::require((reader.end() == qrf::WalkEnd::Complete) == (end == limit), "complete exactly at the limit");
    }
    return 0;
}
