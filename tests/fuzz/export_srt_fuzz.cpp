// Any bytes exported as SRT subtitles, in memory: no more subtitles than pictures.
#include "export/subtitles.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto in = fuzz::stream(data, size);
    const auto scan = qrexport::scan_recording(in, size);
    const std::string text = qrexport::srt_text(scan);
    std::size_t subtitles = 0;
    for (std::size_t at = text.find("\n\n"); at != std::string::npos; at = text.find("\n\n", at + 2)) ++subtitles;
    fuzz::require(subtitles <= scan.pictures, "a subtitle for a second that shows a picture");
    fuzz::require(text.size() <= 256 * subtitles, "bounded subtitles");
    return 0;
}
