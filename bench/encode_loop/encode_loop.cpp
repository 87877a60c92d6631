// The encoder alone on the camera's pictures for as long as it is let run, so that a drive and
// this can take turns on one CPU and meet the same changes of the host's speed
// (scripts/bench.sh drive). Encodes until SIGTERM, then writes "<pictures> <CPU seconds>" to
// RESULT, the CPU time being the encoding thread's since the first picture (a stopped process
// uses none).
//
//   qr_encode_loop rendered|slots RESULT
//
// "ready" on standard error once the pictures are made and the encoder is set up.
#include <csignal>
#include <cstdio>
#include <fstream>
#include <string_view>

#include "camera_pictures.h"
#include "unit/cpu_meter.h"
#include "video/encoder.h"

namespace {

volatile std::sig_atomic_t g_stop = 0;

extern "C" void on_term(int) { g_stop = 1; }

}  // namespace

int main(int argc, char** argv)
{
    const std::string_view source = argc == 3 ? argv[1] : "";
    if (source != "rendered" && source != "slots") {
        std::fprintf(stderr, "usage: qr_encode_loop rendered|slots RESULT\n");
        return 2;
    }
    std::signal(SIGTERM, on_term);
    qrbench::CameraPictures pictures(source == "slots" ? qrbench::CameraPictures::Source::Slots
                                                       : qrbench::CameraPictures::Source::Rendered);
    if (!qrbench::set_up_encoder()) {
        std::fprintf(stderr, "qr_encode_loop: the encoder could not be set up\n");
        return 1;
    }
    std::fprintf(stderr, "ready\n");
    const int64_t start_ns = sim::CpuMeter::thread_ns();
    long encoded = 0;
    while (!g_stop) {
        if (encode(enc, pictures.next(), 0) != 0) {
            std::fprintf(stderr, "qr_encode_loop: picture %ld failed to encode\n", encoded + 1);
            return 1;
        }
        ++encoded;
    }
    const double seconds = static_cast<double>(sim::CpuMeter::thread_ns() - start_ns) / 1e9;
    std::ofstream(argv[2]) << encoded << ' ' << seconds << '\n';
    return 0;
}
