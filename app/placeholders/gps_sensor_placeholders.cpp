// Placeholders for the GPS receiver, the acceleration sensor and the sensor I/O task until
// they are built: the GPS never has a fix, the sensor reads zero, and the "GIO" task only
// honours its stop protocol.
#include "gio/gio_task.h"
#include "gio/gps.h"
#include "gio/gsensor.h"
#include "main/tasks.h"
#include "plat/plat.h"
#include "vorn.h"

GPS stGPSInfo{};
std::mutex gps_lock;
int gps_fd = -1;
GDATA g_GData{};
std::mutex gdata_lock;
BMA150_DATA BMA150_data{};
std::atomic<int> nRecStatus{0};

void GPSInit() {}
void GPSInit2() {}
void GPSRelease() {}
void GPSSetTime() {}
uint32_t GPSGetTime() { return stGPSInfo.time; }
int IsGPSValid() { return stGPSInfo.valid; }
void GetGPS(GPS* pGPS)
{
    std::lock_guard lock(gps_lock);
    *pGPS = stGPSInfo;
}
void GetGData(GDATA* pGData)
{
    std::lock_guard lock(gdata_lock);
    *pGData = g_GData;
    ++nRecStatus;
}
int GetTempData() { return BMA150_data.temperature / 2 - 30; }

void* gio_task(void*)
{
    flagGio = 1;
    while (flagGio != 0) plat::usleep(25000);
    flagGio = kTaskEnded;
    return nullptr;
}
