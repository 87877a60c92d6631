// GPS receiver and NMEA parser.
#pragma once

#include <cstdint>
#include <mutex>

#include "qrformat/records.h"

extern GPS stGPSInfo;
extern std::mutex gps_lock;
extern int gps_fd;
// 1 until the first valid RMC sentence of the program run.
extern int nFlag;

void GPSInit();
int gpsfd_open();
void gpsfd_close();
void GPSInit2();
void GPSRelease();
void gps_parse(uint8_t* str, int len, int init);
void nmea_parse(char* buf, int size);
char* _strtoken(char** pstr, const char* delim1, const char* delim2);
void GetGPS(GPS* pGPS);
int IsGPSValid();
uint32_t GPSGetTime();
void GPSSetTime();
// The fix's speed, read without gps_lock (speed alarm).
uint32_t GPSGetSpeed();
// Zeroes the fix (start of the sensor I/O task).
void gps_clear();
