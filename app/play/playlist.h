// The play list of one recording directory.
#pragma once

int getLastFileName(char* pName, int IsEvent);
void NextPlyFileName();
void PrevPlyFileName();
void ResetPlyFileName();
