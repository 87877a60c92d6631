// The capture task's state words, shared with the ring, the sensors and the player.
#include "video/capture.h"

int fd_video = -1;
struct timeval g_ctime;
std::atomic<uint32_t> sTime{0};
std::atomic<int> g_gpsReStart{0};
std::atomic<int> nFrame{0};
FRAMEDATA stVFramedata;
FRAMEDATA* pVFramedata = &stVFramedata;
