// The system record and the words shared between tasks.
#include "qrformat/file_info.h"
#include "vorn.h"

// Holds the state shared by the main, recording, playback and prompt code. Atomic words carry
// requests and progress between threads, and start-up resets the system record before settings are
// loaded.
SYSTEM g_system;

std::atomic<int> nStateApp{0};
std::atomic<int> nStateAppFlag{0};
// 0 is normal, 1 a power-off reading being confirmed, 2 a confirmed loss.
std::atomic<int> gVornPower{0};
// Bit 0x1 makes the main loop recheck the card between applications; 0x100 ends the program.
std::atomic<uint32_t> flagWriteError{0};
std::atomic<int> flagEventFile{0};
std::atomic<int> flagLCDonoff{0};

std::atomic<uint32_t> flagMain{1};
std::atomic<uint32_t> flagVideo{1};
std::atomic<uint32_t> flagSdrec{1};
std::atomic<uint32_t> flagGio{1};
std::atomic<uint32_t> flagPlay{1};
std::atomic<uint32_t> play_task_status{0};

int gVornDev = 0;
int gVornAudioCodecDev = 0;

std::atomic<int> DEFWIDTH{qrf::kDefaultVideoSize.width};
std::atomic<int> DEFHEIGHT{qrf::kDefaultVideoSize.height};
uint32_t nBitRate = 0;

uint8_t* pOrgMMData = nullptr;
uint8_t* pOrgVData = nullptr;
uint8_t* pFBuffer = nullptr;

// Must run before loadconfig, since it also wipes the configuration.
void system_clear()
{
    g_system.model_id = 0;
    g_system.sys_serial = 0;
    g_system.hw_version = 0;
    g_system.sw_version = 0;
    g_system.disk_status = 0;
    g_system.disk_size = 0;
    g_system.disk_free = 0;
    g_system.disk_OverWriteCount = 0;
    g_system.tv = {};
    g_system.time = 0;
    g_system.timeZone = 0;
    g_system.nStartEventTime = 0;
    g_system.nError = 0;
    g_system.bEvent = 0;
    g_system.nStateRec = 0;
    g_system.config = {};
    g_system.nModePark = 0;
    g_system.nFileIndex = 0;
}
