// The virtual unit's executable: the firmware over simulated devices, card and clock.
#include "main/main.h"
#include "world/drive.h"

int main(int argc, char** argv)
{
    return sim::sim_main(argc, argv, [argv] {
        char* firmware_argv[] = {argv[0], nullptr};
        return vorn_main(1, firmware_argv);
    });
}
