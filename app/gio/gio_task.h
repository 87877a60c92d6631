// The sensor I/O task ("GIO").
#pragma once

void* gio_task(void* arg);
unsigned int diff_int(unsigned int a, unsigned int b);
