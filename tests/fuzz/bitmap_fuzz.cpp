// Any bytes as the disk-check screen's bitmap on the card, shown at start-up.
#include <memory>

#include "card_in_memory.h"
#include "main/main.h"
#include "vorn.h"

namespace {

constexpr std::size_t kMemoryWindow = 16 * 1024 * 1024;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const auto window = std::make_unique<uint8_t[]>(kMemoryWindow);
    pOrgMMData = window.get();
    fuzzcard::put_file("/mnt/mmc/diskcheck.bmp", {data, size});
    load_bitmap(1);
    fuzzcard::clear();
    return 0;
}
