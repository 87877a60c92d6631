// Any bytes as the card's configuration file, read at start-up.
#include "card_in_memory.h"
#include "main/config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzcard::put_file(kConfigPath, {data, size});
    loadconfig();
    fuzzcard::clear();
    return 0;
}
