// Acceleration sensor and impact detection.
#pragma once

#include <atomic>
#include <mutex>

#include "plat/board.h"
#include "qrformat/records.h"

extern GDATA g_GData;
extern std::mutex gdata_lock;
extern BMA150_DATA BMA150_data;
extern std::atomic<int> nRecStatus;

// Clears the history and its ring position (opening the GPS port).
void gsensor_clear_history();
// Clears the history, the last sample, the detector and the snapshot count (start of the
// sensor I/O task).
void gsensor_reset();
void SetGData();
void GetGData(GDATA* pGData);
void GetGDataSingle(int* xg, int* yg, int* zg, int* te);
int GetTempData();
