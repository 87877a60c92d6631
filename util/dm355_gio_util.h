// GPIO lines through the kernel's per-line files.
#pragma once

int dm355_gio_getname(char* pName, int gio_id);
int dm355_gio_read(int gio_id);
int dm355_gio_write(int gio_id, int IsOn);
