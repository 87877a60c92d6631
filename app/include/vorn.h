// The system-wide records and shared words of the recorder.
//
// Words shared between tasks are single 32-bit atomics: one writer at a time, polled by their
// readers. The records of the file format come from the format library.
#pragma once

#include <atomic>
#include <cstdint>
#include <sys/time.h>

#include "qrformat/records.h"

// The one system record. Fields that several tasks write or poll are atomic words.
struct SYSTEM {
    uint32_t model_id;
    uint32_t sys_serial;
    uint32_t hw_version;
    uint32_t sw_version;
    uint32_t disk_status;
    uint32_t disk_size;  // card budget in KiB
    uint32_t disk_free;
    uint32_t disk_OverWriteCount;
    struct timeval tv;
    uint32_t time;
    int timeZone;
    std::atomic<uint32_t> nStartEventTime;
    int nError;
    std::atomic<int> bEvent;
    int nStateRec;
    SYSCFG config;
    std::atomic<int> nModePark;
    std::atomic<uint32_t> nFileIndex;
};

extern SYSTEM g_system;

// Clears every field of g_system to zero (start-up).
void system_clear();

// Application state: 0 record, 1 play, -2 stop.
extern std::atomic<int> nStateApp;
extern std::atomic<int> nStateAppFlag;
// Power state: 0 present, 1 being confirmed, 2 lost.
extern std::atomic<int> gVornPower;
// Bit 0: a card write failed; bit 8: the card was removed.
extern std::atomic<uint32_t> flagWriteError;
extern std::atomic<int> flagEventFile;
extern std::atomic<int> flagLCDonoff;

// Run flags: nonzero run, 0 stop, 255 ended.
extern std::atomic<uint32_t> flagMain;
extern std::atomic<uint32_t> flagVideo;
extern std::atomic<uint32_t> flagSdrec;
extern std::atomic<uint32_t> flagGio;
extern std::atomic<uint32_t> flagPlay;
extern std::atomic<uint32_t> play_task_status;

// Device descriptors opened at start-up.
extern int gVornDev;
extern int gVornAudioCodecDev;

// Picture size and bit rate derived from the configuration.
extern std::atomic<int> DEFWIDTH;
extern std::atomic<int> DEFHEIGHT;
extern uint32_t nBitRate;

// The memory window (mapped by videoInit).
extern uint8_t* pOrgMMData;
extern uint8_t* pOrgVData;
extern uint8_t* pFBuffer;
