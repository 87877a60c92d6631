// CPU time the codec engine's encoder has taken: the virtual unit reports it apart from the
// rest of the firmware's, so that a drive's cost stands against the encoder's in one run.
#pragma once

namespace qrcodec {

// CPU seconds of every thread's calls to VIDENC1_process since the program started.
double encoder_cpu_seconds();

}  // namespace qrcodec
