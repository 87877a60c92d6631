// The virtual unit's executable: the firmware over simulated devices, card and clock.
#include "codec/engine_cpu.h"
#include "main/main.h"
#include "world/drive.h"

int main(int argc, char** argv)
{
    return sim::sim_main(
        argc, argv,
        [argv] {
            char* firmware_argv[] = {argv[0], nullptr};
            return vorn_main(1, firmware_argv);
        },
        qrcodec::encoder_cpu_seconds);
}
