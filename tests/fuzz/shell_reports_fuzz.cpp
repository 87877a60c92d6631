// Any bytes as the report of the df, ls or du tool that the firmware reads back from a
// temporary file: the card's size, the highest file number, the space a folder takes.
#include <cstdio>
#include <vector>

#include "main/card_check.h"
#include "sdrec/disk_space.h"

namespace {

template <typename Reader>
void read_report(const uint8_t* data, size_t size, Reader reader)
{
    std::vector<uint8_t> bytes(data, data + size);
    FILE* f = ::fmemopen(bytes.empty() ? nullptr : bytes.data(), bytes.size(), "r");
    if (f == nullptr) return;
    reader(f);
    std::fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    read_report(data, size, dfCardSize);
    read_report(data, size, listingFileNumber);
    read_report(data, size, duOccupied);
    return 0;
}
