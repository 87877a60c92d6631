// Any bytes as a voice prompt file on the card, loaded at start-up.
#include "card_in_memory.h"
#include "fuzz_input.h"
#include "main/prompts.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    constexpr int kSlot = 4;  // a prompt of the card, "/mnt/mmc/sp.raw"
    fuzzcard::put_file("/mnt/mmc/sp.raw", {data, size});
    fuzz::require(load_audio_alarm(kSlot) == 0, "a prompt file that opens loads");
    fuzz::require(aSampleDataLen[kSlot] <= size, "no more samples than the file holds");
    unload_audio_alarm(kSlot);
    fuzzcard::clear();
    return 0;
}
