// The play application ("VORNPLAY").
#pragma once

void* play_task(void* arg);
void* preview_task(void* arg);
void SetStateAppFlag(int nFlag);
