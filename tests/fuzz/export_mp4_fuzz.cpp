// Any bytes exported as an MP4 to a scratch file. The memory and time limits of the run are the
// checks: silence and pictures come only from what the recording holds.
extern "C" {
#include <libavutil/log.h>
}

#include "export/mp4.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    av_log_set_level(AV_LOG_QUIET);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto in = fuzz::stream(data, size);
    const auto scan = qrexport::scan_recording(in, size);
    const fuzz::ScratchFile out(".mp4");
    qrexport::write_mp4(scan, in, out.path());
    return 0;
}
