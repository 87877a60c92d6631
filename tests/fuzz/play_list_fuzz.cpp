// Any bytes as the ls tool's listing of a recording folder, read into the play list, then
// browsed both ways.
#include <cstring>

#include "card_in_memory.h"
#include "fuzz_input.h"
#include "play/playlist.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzcard::put_file("/usr/tmp2.txt", {data, size});
    ResetPlyFileName();
    // The player's buffer: cleared, and longer than the 29 characters a name is copied with.
    char name[64] = {};
    if (getLastFileName(name, 0) != 0) {
        fuzz::require(std::memchr(name, '\0', 30) != nullptr, "a name is at most 29 characters");
        for (int i = 0; i < 3; ++i) PrevPlyFileName();
        for (int i = 0; i < 5; ++i) NextPlyFileName();
        getLastFileName(name, 0);
    }
    ResetPlyFileName();
    fuzzcard::clear();
    return 0;
}
