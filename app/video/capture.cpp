// The capture task: picks up the newest camera picture, encodes it, takes audio blocks, adds a
// GPS frame every second and the control frames that make the recorder split files and open
// event recordings. Every record goes into the encoded frame ring buffer.
#include "video/capture.h"

#include <cstdio>
#include <fcntl.h>
#include <sys/mman.h>

#include "gio/gps.h"
#include "gio/gsensor.h"
#include "gio/keys_leds.h"
#include "main/main.h"
#include "main/prompts.h"
#include "main/tasks.h"
#include "sdrec/files.h"
#include "plat/board.h"
#include "plat/plat.h"
#include "video/audio_capture.h"
#include "video/encoder.h"
#include "video/ring.h"
#include "vorn.h"

int fd_video = -1;
struct timeval g_ctime;
std::atomic<uint32_t> sTime{0};
std::atomic<int> g_gpsReStart{0};
std::atomic<int> nFrame{0};
FRAMEDATA stVFramedata;
FRAMEDATA* pVFramedata = &stVFramedata;
FRAMEDATA stAFramedata;
FRAMEDATA* pAFramedata = &stAFramedata;

static uint32_t g_nFrameSeq = 0;
static struct timeval g_ctimeGPS;
// The seconds of g_ctime for the other threads that start a recording segment (impact
// detection); g_ctime itself belongs to this task's thread.
std::atomic<uint32_t> g_ctimeSec{0};
static int bStartedWriteq = 0;
static int nFrameCount = 0;
// Without the memory window there are no pictures to take; the unit says so once.
static bool bNoWindowReported = false;

// GPS and control frames share the audio output buffer; when that buffer could not be
// allocated at start-up they are built here instead and the unit records without sound.
static uint8_t stSmallPayload[qrf::kGpsPayloadSize];

static constexpr uint32_t kPostEventStep = 15;
static constexpr uint32_t kSegmentSeconds = 300;
static constexpr useconds_t kPassSleep = 5000;
static constexpr useconds_t kParkPassSleep = 250000;

int videoInit()
{
    if (fd_video >= 0) plat::close(fd_video);
    fd_video = plat::open(board::kMemDevice, O_RDWR | O_SYNC);
    if (fd_video < 0) {
        printf("!!!!  dev/mem open error.  !!!!\n");
        return -1;
    }
    void* map = plat::mmap(nullptr, board::kWindowSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd_video,
                           static_cast<off_t>(board::kWindowPhys));
    if (map == MAP_FAILED) {
        // Nothing downstream can use the window without a mapping; leave it unmapped.
        plat::close(fd_video);
        fd_video = -1;
        return -1;
    }
    pOrgMMData = static_cast<uint8_t*>(map);
    pOrgVData = pOrgMMData + board::kCaptureOffset;
    pFBuffer = pOrgMMData + board::kSilenceOffset;
    return 0;
}

int videoRelease()
{
    if (pOrgMMData != nullptr) plat::munmap(pOrgMMData, board::kWindowSize);
    pOrgMMData = pOrgVData = pFBuffer = nullptr;
    if (fd_video >= 0) plat::close(fd_video);
    fd_video = -1;
    return 0;
}

uint32_t getFrameCount() { return ++g_nFrameSeq; }

uint32_t SetRecordStartTime()
{
    sTime = g_ctimeSec.load();
    return sTime;
}

int getFrameStatus(int* gap)
{
    int32_t n = 0;
    plat::ioctl(gVornDev, board::kReqFrameCount, &n);
    if (n <= 1) {
        nFrame = n;
        return 0;
    }
    if (n != nFrame) {
        *gap = n - nFrame;
        nFrame = n;
        return n;
    }
    return 0;
}

static void read_time()
{
    plat::gettimeofday(&g_ctime);
    g_ctimeSec = static_cast<uint32_t>(g_ctime.tv_sec);
}

static void stamp(FRAMEINFO& info, uint32_t marker)
{
    info.time_sec = static_cast<uint32_t>(g_ctime.tv_sec);
    info.time_msec = static_cast<uint32_t>(g_ctime.tv_usec / 1000 * 1000);
    info.sequence = getFrameCount();
    info.checksum = marker;
}

static void writeFrame()
{
    pVFramedata->info.event = 0;
    stamp(pVFramedata->info, qrf::kMarkerVideo);
    frameBufferPush(pVFramedata);
}

static void writeAFrame()
{
    pAFramedata->info.type = qrf::kTypeAudio;
    pAFramedata->info.event = 0;
    stamp(pAFramedata->info, qrf::kMarkerAudio);
    frameBufferPush(pAFramedata);
}

static void writeGPS()
{
    FRAMEINFO& info = pAFramedata->info;
    info.type = qrf::kTypeGps;
    info.size = qrf::kGpsPayloadSize;
    info.event = 0;
    stamp(info, qrf::kMarkerGps);
    GDATA gdata;
    GPS gps;
    GetGData(&gdata);
    GetGPS(&gps);
    qrf::encode(gdata, std::span<uint8_t, qrf::kGDataSize>(pAFramedata->data, qrf::kGDataSize));
    qrf::encode(gps, std::span<uint8_t, qrf::kGpsSize>(pAFramedata->data + qrf::kGDataSize, qrf::kGpsSize));
    frameBufferPush(pAFramedata);
}

static void writeControlFrame(int type, unsigned int value)
{
    FRAMEINFO& info = pAFramedata->info;
    info.type = static_cast<uint16_t>(type);
    info.size = 4;
    info.event = static_cast<uint16_t>(value & 0xFFFF);
    stamp(info, qrf::kMarkerControl);
    qrf::put_u32(pAFramedata->data, value);
    frameBufferPush(pAFramedata);
}

// The ring's own counters start again with its allocation. The recorder's back-link
// positions are not touched: the recorder sets them when it opens its first file, which may
// happen before this task has got this far.
static void _vtask_init()
{
    g_nFrameSeq = 0;
    sTime = 0;
}

void video_task_clean_up(void*)
{
    StopPlayAudio();
    frameBufferReleaseLock();
    frameBufferFree();
    flagVideo = kTaskEnded;
}

// The video step of one pass: at most one picture, the newest, is encoded.
static void capture_picture(bool parked)
{
    int vid_gap = 0;
    const int vid_count = getFrameStatus(&vid_gap);
    if (vid_count == 0) return;
    if (parked) vid_gap = 1;
    if (vid_gap < 1) {
        printf("invaild VID (%d)\n", vid_count);
        return;
    }
    if (vid_gap > 1) {
        printf("\t- skipping %d frames.\n", vid_gap - 1);
        vid_gap = 1;
    }
    read_time();
    // A picture the encoder rejected is not pushed: the record would carry the previous
    // picture's size and type over whatever the encoder left in its buffer.
    if (encode(enc, pOrgVData + board::capture_slot_offset(vid_count), 0) != 0) return;
    writeFrame();
    ++nFrameCount;
}

static void capture_audio()
{
    if (aoutBuf == nullptr || ainBuf == nullptr) return;
    if (getAFrameStatus() == 0) return;
    read_time();
    if (getAudioData(ainBuf) == static_cast<int>(qrf::kAudioBlock)) {
        aencode(nullptr, ainBuf);
        writeAFrame();
    }
}

// Event starts and ends, and the split every 300 seconds (or when GPS time became usable).
static void events_and_splits()
{
    const uint32_t now = static_cast<uint32_t>(g_ctime.tv_sec);
    // One reading per pass: an event raised between two readings would otherwise be ended by
    // the pass that should have started it.
    const int event = g_system.bEvent;
    if (event != 0 && bStartedWriteq != 0) {
        bStartedWriteq = 0;
        g_system.nStartEventTime = SetRecordStartTime();
        SetRecLED(event);
        writeControlFrame(qrf::kTypeControl, static_cast<unsigned>(event));
    } else if (event != 0) {
        const uint32_t post = kPostEventStep * (g_system.config.PostEventTime + 1U);
        if (time_passed(now, g_system.nStartEventTime, kSegmentSeconds) || time_passed(now, sTime, post)) {
            g_system.bEvent = 0;
            g_system.nStartEventTime = SetRecordStartTime();
            SetRecLED(0);
            writeControlFrame(qrf::kTypeControl, 0);
        }
    } else {
        bStartedWriteq = 1;
        if (time_passed(now, g_system.nStartEventTime, kSegmentSeconds) || g_gpsReStart != 0) {
            g_system.nStartEventTime = SetRecordStartTime();
            const int gps_restart = g_gpsReStart.load();
            writeControlFrame(qrf::kTypeControl, static_cast<unsigned>(gps_restart) * 256);
            // The recorder opens the next file at this control frame instead of waiting for a
            // key picture, so the next picture has to be one.
            if (gps_restart != 0) VCodecSetIFrame();
            g_gpsReStart = 0;
        }
    }
}

void* video_task(void*)
{
    pthread_cleanup_push(video_task_clean_up, nullptr);
    _vtask_init();
    if (frameBufferAlloc() != 0) {
        printf("=================> Error Malloc <===================\r\n");
        system_close(0);
    } else {
        // The new ring's first picture must be a key picture: the encoder's reference is the last
        // picture of the recording before, which no file of this one holds.
        VCodecSetIFrame();
        stVFramedata.data = outBuf;
        pVFramedata = &stVFramedata;
        stAFramedata.data = aoutBuf != nullptr ? aoutBuf : stSmallPayload;
        pAFramedata = &stAFramedata;

        read_time();
        g_system.nStartEventTime = SetRecordStartTime();
        g_ctimeGPS.tv_sec = g_ctime.tv_sec;
        g_gpsReStart = 0;
        bStartedWriteq = 1;
        nFrameCount = 0;
        // When the memory window could not be mapped the unit still records sound and GPS.
        const bool have_window = pOrgVData != nullptr;
        if (!have_window && !bNoWindowReported) {
            printf("!!!!  No capture window: recording without video.  !!!!\n");
            bNoWindowReported = true;
        }

        while (flagVideo != 0) {
            if (flagMain == 0) {
                plat::usleep(kPassSleep);
                continue;
            }
            const bool parked_quiet = g_system.nModePark != 0 && g_system.bEvent == 0;
            if (have_window) capture_picture(parked_quiet);
            if (g_system.nModePark == 0) capture_audio();

            read_time();
            if (g_ctime.tv_sec != g_ctimeGPS.tv_sec) {
                frameBuffer_PrintStatus(nFrameCount);
                nFrameCount = 0;
                g_ctimeGPS.tv_sec = g_ctime.tv_sec;
                writeGPS();
            }
            events_and_splits();
            plat::usleep(g_system.nModePark != 0 && g_system.bEvent == 0 ? kParkPassSleep : kPassSleep);
        }
    }
    pthread_cleanup_pop(1);
    return nullptr;
}
