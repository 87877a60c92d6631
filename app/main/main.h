// Start-up, application loop and shutdown.
#pragma once

// The firmware's entry point; the board's and the virtual unit's executables call it.
int vorn_main(int argc, char** argv);

int system_init(int nType);
int system_close(int nType);
void sig_handler(int signo);
int load_bitmap(int index);
