// The board's executable: the firmware over the kernel's devices.
#include "main/main.h"

int main(int argc, char** argv) { return vorn_main(argc, argv); }
