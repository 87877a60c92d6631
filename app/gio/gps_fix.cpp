// The decoded GPS fix and what the other tasks read of it.
//
// `valid`, `time` and `speed` are read without gps_lock by the capture task, the recorder and
// the sensor I/O task, so every access to those three fields is an atomic one; the other
// fields are only touched under the lock.
#include <atomic>

#include "gio/gps.h"
#include "main/config.h"

GPS stGPSInfo{};
std::mutex gps_lock;
int nFlag = 1;

void gps_clear()
{
    std::lock_guard lock(gps_lock);
    GPS& g = stGPSInfo;
    std::atomic_ref(g.time).store(0U);
    std::atomic_ref(g.valid).store(uint8_t{0});
    std::atomic_ref(g.speed).store(0U);
    g.latitude = g.longitude = g.altitude = g.geoid = 0;
    g.course = g.hdop = 0;
    g.satellites = g.quality = g.system = 0;
}

void GetGPS(GPS* pGPS)
{
    std::lock_guard lock(gps_lock);
    *pGPS = stGPSInfo;
}

int IsGPSValid() { return std::atomic_ref(stGPSInfo.valid).load(); }

uint32_t GPSGetTime() { return std::atomic_ref(stGPSInfo.time).load(); }

uint32_t GPSGetSpeed() { return std::atomic_ref(stGPSInfo.speed).load(); }

void GPSSetTime()
{
    if (IsGPSValid() != 0) system_set_time(GPSGetTime());
}
