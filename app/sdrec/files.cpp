// Recording files: their names, writing records with a bounded retry, and closing them with
// the file information record.
#include "sdrec/files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>

#include "gio/gsensor.h"
#include "main/prompts.h"
#include "plat/board.h"
#include "plat/plat.h"
#include "qrformat/file_info.h"
#include "qrformat/frame_rules.h"
#include "sdrec/disk_space.h"
#include "vorn.h"

int gFP = -1;
FILEINFO finfo;
uint32_t stVFramePt = qrf::kNoIFrame;
uint32_t stGFramePt = 0;

// The camera starts in day mode.
static int nCamMode = board::kCmdCameraDay;
static int nWriteFailCount = 0;
static int gGPSTrackLog = -1;

static constexpr int kMaxWriteFailures = 5;
static constexpr unsigned kFullCardRelief = 300000;

// The recording's name for its event kind and time; the time part reads "NOGPS" while the
// clock still runs from its 1970 start.
static void make_name(char* path, size_t size, uint32_t nEvent, uint32_t index, const struct tm& t)
{
    const char* dir = is_event_kind(nEvent) ? "/mnt/mmc/data/event" : "/mnt/mmc/data/normal";
    const int kind = nEvent == 1 ? 2 : nEvent == 2 ? 3 : 1;
    if (t.tm_year + 1900 == 1970)
        snprintf(path, size, "%s/%08u-NOGPS%08u-%d.qr", dir, index, index, kind);
    else
        snprintf(path, size, "%s/%08u-%04d%02d%02d-%02d%02d%02d-%d.qr", dir, index, t.tm_year + 1900,
                 t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, kind);
}

int openFile(uint32_t nEvent, struct timeval* wsk_time)
{
    // The clock already runs in local time (GPS time plus the zone) and the unit has no zone
    // rule of its own, so the broken-down clock value is the local time.
    const time_t secs = wsk_time->tv_sec;
    struct tm t {};
    gmtime_r(&secs, &t);

    char path[128];
    const uint32_t index = g_system.nFileIndex.fetch_add(1);
    make_name(path, sizeof path, nEvent, index, t);

    if (!is_event_kind(nEvent)) {
        const int mode = (t.tm_hour >= 7 && t.tm_hour <= 18) ? board::kCmdCameraDay : board::kCmdCameraNight;
        if (mode != nCamMode) {
            driver_set(mode);
            nCamMode = mode;
        }
    }
    if (nEvent == 0) checkDiskSpace();

    gFP = plat::open(path, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (gFP < 0) return -1;

    // A videoRes out of range sets no picture size; the file still tells its player the size
    // the encoder gives it.
    const auto video_res = qrf::video_res_for(qrf::VideoSize{DEFWIDTH.load(), DEFHEIGHT.load()},
                                              static_cast<uint8_t>(g_system.config.videoRes));
    finfo = qrf::opened_fileinfo(video_res, static_cast<uint16_t>(nEvent), static_cast<uint32_t>(wsk_time->tv_sec));
    finfo.time_zone = static_cast<int16_t>(g_system.timeZone);
    finfo.sys_carType = static_cast<uint8_t>(g_system.config.carType);
    finfo.sys_speedType = static_cast<uint8_t>(g_system.config.unitType);
    std::memcpy(finfo.memo, g_system.config.memo, sizeof finfo.memo);

    stVFramePt = qrf::kNoIFrame;
    stGFramePt = 0;
    return 0;
}

int closeFile(uint32_t)
{
    if (gFP <= 0) {
        printf("!!!!  CLOSE ERROR: file pointer error.  !!!!\n");
        return 0;
    }
    const off_t records_end = finfo.size;
    finfo.size += qrf::kFileInfoSize;
    finfo.pPrevVFrame = stVFramePt;
    finfo.pPrevGFrame = stGFramePt;
    finfo.checksum = GetTempData();
    std::memcpy(finfo.pass, g_system.config.pass, qrf::kPassCarried);

    uint8_t bytes[qrf::kFileInfoSize];
    qrf::encode(finfo, bytes);
    // The file information goes right behind the last complete record, and nothing torn by a
    // failed write may stay after it: readers find it in the last 112 bytes. When it does not
    // land whole, the file ends with its last complete record, as a file the repair completes.
    plat::lseek(gFP, records_end, SEEK_SET);
    const bool closed = plat::write(gFP, bytes, sizeof bytes) == static_cast<ssize_t>(sizeof bytes);
    plat::ftruncate(gFP, closed ? static_cast<off_t>(finfo.size) : records_end);
    plat::close(gFP);
    gFP = -1;
    return 0;
}

static void write_failed()
{
    flagWriteError |= 1U;
    flagMain = 0;
}

int writeFile(void* pData, int size, int gps_track)
{
    if (gFP <= 0) {
        printf("!!!!  WRITE ERROR: file pointer error.  !!!!\n");
        write_failed();
        return 0;
    }
    if (pData == nullptr || size < 1 || size > static_cast<int>(qrf::kMaxPayload)) {
        printf("!!!!  WRITE ERROR: data addr [%X], size [%d]  !!!!\n",
               static_cast<unsigned>(reinterpret_cast<uintptr_t>(pData)), size);
        return 0;
    }
    if (flagWriteError != 0) return 0;

    const int fd = gps_track != 0 ? gGPSTrackLog : gFP;
    for (;;) {
        // A retry starts the record again where it began, so that a short write leaves no
        // partial copy ahead of the repeat.
        if (gps_track == 0) plat::lseek(fd, finfo.size, SEEK_SET);
        const ssize_t written = plat::write(fd, pData, static_cast<size_t>(size));
        if (written == size) {
            nWriteFailCount = 0;
            return size;
        }
        const int err = errno;
        printf("!!!!  write file error [%d] !!!!\n", err);
        printf("!!!!  data addr [%X], size [%d], written [%d]  !!!!\n",
               static_cast<unsigned>(reinterpret_cast<uintptr_t>(pData)), size, static_cast<int>(written));
        ++nWriteFailCount;
        if (nWriteFailCount > kMaxWriteFailures) {
            nWriteFailCount = 0;
            write_failed();
            return 0;
        }
        if (err != ENOSPC) return 0;
        wsk_remove_files(kFullCardRelief);
    }
}

int writeFrame2File(FRAMEINFO* pFrame)
{
    if (pFrame->size > qrf::kMaxPayload) pFrame->size = qrf::kMaxPayload;
    finfo.etime = pFrame->time_sec;
    const uint32_t offset = finfo.size;
    const uint32_t prevV = stVFramePt;
    const uint32_t prevG = stGFramePt;
    pFrame->pPrevFrame = qrf::back_link(pFrame->type, offset, stVFramePt, stGFramePt);
    // The record lies in memory as one block; its header takes the card's byte order in place.
    const FRAMEINFO header = *pFrame;
    qrf::encode(header, std::span<uint8_t, qrf::kFrameInfoSize>(reinterpret_cast<uint8_t*>(pFrame),
                                                                 qrf::kFrameInfoSize));
    const int written = writeFile(pFrame, static_cast<int>(header.size + qrf::kFrameInfoSize), 0);
    *pFrame = header;
    if (written == 0) {
        // A record that did not reach the card must not become the head of a chain: the next
        // record takes its place at this offset.
        stVFramePt = prevV;
        stGFramePt = prevG;
    }
    finfo.size += static_cast<uint32_t>(written);
    return written;
}

uint32_t GetCurOffset() { return finfo.size; }

void wsk_sync() { plat::sync(); }
