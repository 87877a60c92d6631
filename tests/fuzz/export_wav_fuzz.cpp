// Any bytes exported as a WAV file to a scratch file: a well-formed file of whole samples, as
// long as the sound blocks and the gaps between them allow and no longer.
#include <fstream>
#include <vector>

#include "export/audio_layout.h"
#include "export/wav.h"
#include "fuzz_input.h"
#include "qrformat/frame_rules.h"
#include "qrformat/records.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto in = fuzz::stream(data, size);
    const auto scan = qrexport::scan_recording(in, size);
    const fuzz::ScratchFile out(".wav");
    if (qrexport::write_wav(scan, in, out.path()).kind != qrexport::Outcome::Kind::Written) return 0;
    std::vector<uint8_t> header(44);
    std::ifstream(out.path(), std::ios::binary).read(reinterpret_cast<char*>(header.data()), 44);
    const uint64_t data_bytes = qrf::get_u32(header.data() + 40);
    fuzz::require(out.size() == 44 + data_bytes, "the data chunk fills the file");
    fuzz::require(qrf::get_u32(header.data() + 4) == 36 + data_bytes, "the RIFF chunk holds the rest");
    fuzz::require(data_bytes % 2 == 0, "whole samples");
    const uint64_t gaps = uint64_t{qrexport::kSampleRate} * (qrf::kMaxFileSpanMs / 1000 + 1) +
                          uint64_t{qrexport::kBlockSamples} * scan.audio_ms.size();
    fuzz::require(data_bytes <= 2 * gaps + size, "no more sound than the blocks and their gaps");
    return 0;
}
