// Any bytes as a recording read record by record by the player (ReadAVFrame, wanting types up
// to 4, into its 655,360-byte payload buffer) until the reader says the walk is over.
#include <fcntl.h>

#include <memory>

#include "card_in_memory.h"
#include "fuzz_input.h"
#include "plat/plat.h"
#include "play/playback.h"
#include "qrformat/records.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const auto payload = std::make_unique<uint8_t[]>(qrf::kMaxPayload);
    fuzzcard::put_file("/mnt/mmc/data/normal/00000001-NOGPS00000001-1.qr", {data, size});
    const int fd = plat::open("/mnt/mmc/data/normal/00000001-NOGPS00000001-1.qr", O_RDONLY);
    FRAMEDATA frame{};
    frame.data = payload.get();
    // Every result but the end moves past at least a header, so the walk ends.
    for (std::size_t reads = 0; ReadAVFrame(fd, &frame, 4) >= 0; ++reads)
        fuzz::require(reads * qrf::kFrameInfoSize <= size, "each read moves forward");
    plat::close(fd);
    fuzzcard::clear();
    return 0;
}
