// The playback task ("VORNPLAYVIEW"): plays the play list's current recording on the display
// and the audio output, over and over, until the play application clears flagPlay.
#include "play/playback.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>

#include "main/play_app.h"
#include "main/prompts.h"
#include "main/tasks.h"
#include "play/decoder.h"
#include "play/playback_pacing.h"
#include "play/playlist.h"
#include "plat/board.h"
#include "plat/plat.h"
#include "qrformat/file_info.h"
#include "video/capture.h"
#include "video/encoder.h"
#include "vorn.h"

namespace {

inline constexpr long kOutputLevel = 112;
inline constexpr int kHighestType = 4;
inline constexpr int kSkipped = 256;
inline constexpr int kHeaderBytes = 18;
// 1280 x 960 pictures in 4:2:2: the display memory that is blanked for each file.
inline constexpr size_t kBlankBytes = 2621440;
inline constexpr int kSilenceBlocks = 7;
inline constexpr int kFirstPictureSleepUs = 20000;
inline constexpr unsigned kShowPauseUs = 1000;
inline constexpr int kNameBuffer = 30;
inline constexpr int kPathBuffer = 64;

// Progress words of play_task_status.
inline constexpr uint32_t kStatusRunning = 1;
inline constexpr uint32_t kStatusFindFirst = 2;
inline constexpr uint32_t kStatusDecodeFirst = 3;
inline constexpr uint32_t kStatusReading = 4;
inline constexpr uint32_t kStatusDecoding = 5;

int wsk_fp = -1;
uint8_t* play_buffer = nullptr;
// The decoder's input: the encoder's output buffer, idle while playback runs. A unit whose
// encoder was never set up has none; playback then keeps one of its own, allocated once.
uint8_t* decode_input = nullptr;

uint8_t* decoder_input()
{
    static uint8_t* own = nullptr;
    if (outBuf != nullptr) return outBuf;
    if (own == nullptr) own = static_cast<uint8_t*>(Memory_contigAlloc(qrf::kMaxPayload + kHeaderBytes, -1));
    return own;
}

uint8_t* display_picture() { return pOrgVData + board::kDecodeOffset; }

unsigned record_ms(const FRAMEINFO& info) { return info.time_msec / 1000; }

void wall_now(unsigned& sec, unsigned& msec)
{
    timeval tv{};
    plat::gettimeofday(&tv);
    sec = static_cast<unsigned>(tv.tv_sec);
    msec = static_cast<unsigned>(tv.tv_usec / 1000);
}

// Ends the task before the file could be played, without the clean-up.
void give_up()
{
    SetStateAppFlag(1);
    play_task_status = kTaskEnded;
}

// The file information at the end of the file; false (after its message) when the file cannot
// be played. A playable file sets the picture size.
bool check_file_info()
{
    uint8_t bytes[qrf::kFileInfoSize];
    plat::lseek(wsk_fp, -static_cast<off_t>(qrf::kFileInfoSize), SEEK_END);
    size_t got = 0;
    while (got < qrf::kFileInfoSize) {
        const ssize_t n = plat::read(wsk_fp, bytes + got, qrf::kFileInfoSize - got);
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    if (got < qrf::kFileInfoSize) {
        printf("!!!!  File size is too small.  !!!!\n");
        return false;
    }
    const FILEINFO info = qrf::decode_fileinfo(std::span<const uint8_t, qrf::kFileInfoSize>(bytes, qrf::kFileInfoSize));
    if (std::memcmp(info.magic, qrf::kMagic, sizeof qrf::kMagic) != 0) {
        printf("!!!!  Not a valid file.  !!!!\n");
        return false;
    }
    plat::lseek(wsk_fp, 0, SEEK_SET);
    if (const auto size = qrf::video_size(info.video_res)) {
        DEFWIDTH = size->width;
        DEFHEIGHT = size->height;
        driver_set(size->width == 640 ? board::kCmdSizeVga : board::kCmdSizeQuadVga);
    }
    return true;
}

void blank_display()
{
    for (size_t i = 0; i + 1 < kBlankBytes; i += 2) {
        pOrgVData[i] = 0x80;
        pOrgVData[i + 1] = 0x10;
    }
    std::memset(pFBuffer, 0, qrf::kAudioBlock);
}

// Opens the current recording of the play list and prepares the display, the decoder and
// the audio output. False when the task is to end without its clean-up.
bool open_recording(bool& playable)
{
    playable = false;
    char name[kNameBuffer] = {};
    if (getLastFileName(name, flagEventFile) == 0) {
        flagEventFile = flagEventFile == 0 ? 1 : 0;
        ResetPlyFileName();
        give_up();
        return false;
    }
    char path[kPathBuffer];
    snprintf(path, sizeof path, flagEventFile != 0 ? "/mnt/mmc/data/event/%s" : "/mnt/mmc/data/normal/%s", name);
    printf("filename: [%s]\r\n", path);
    wsk_fp = plat::open(path, O_RDONLY);
    if (wsk_fp < 0) {
        printf("!!!!  Errors in opening file %s.  !!!!\n", path);
        give_up();
        return false;
    }
    pVFramedata = &stVFramedata;
    stVFramedata = {};
    play_buffer = static_cast<uint8_t*>(std::malloc(qrf::kMaxPayload));
    decode_input = decoder_input();
    if (play_buffer == nullptr || decode_input == nullptr) {
        printf("!!!!  cannot allocate play video buffer.  !!!!\n");
        std::free(play_buffer);
        play_buffer = nullptr;
        plat::close(wsk_fp);
        wsk_fp = -1;
        give_up();
        return false;
    }
    stVFramedata.data = play_buffer;
    printf("\t\t*** g_system.config.videoRes = [%d] ***\r\n", g_system.config.videoRes);
    if (!check_file_info()) {
        NextPlyFileName();
        return true;
    }
    printf("File info: resoultion ( %d x %d )\n", DEFWIDTH.load(), DEFHEIGHT.load());
    driver_set(board::kCmdPlaybackStart);
    blank_display();
    VDECCodecInit();
    plat::ioctl(gVornAudioCodecDev, board::kAudioReqLevel, kOutputLevel);
    playable = true;
    return true;
}

// The decoder's input: the picture, behind a layer header when it does not carry its own.
int place_first_picture(const FRAMEDATA& frame)
{
    const uint32_t size = frame.info.size;
    static constexpr uint8_t kLayerStart[4] = {0x00, 0x00, 0x01, 0x01};
    if (std::memcmp(frame.data, kLayerStart, sizeof kLayerStart) == 0) {
        std::memcpy(decode_input, frame.data, size);
        return static_cast<int>(size);
    }
    std::memcpy(decode_input, DEFWIDTH == 640 ? header2 : header, kHeaderBytes);
    std::memcpy(decode_input + kHeaderBytes, frame.data, size);
    return static_cast<int>(size) + kHeaderBytes;
}

struct Pacing {
    bool audio_exist = false;
    unsigned start_sec = 0, start_msec = 0;
    unsigned first_sec = 0, first_msec = 0;
    int video_sleeping_time = 0;
};

// Finds the first I-picture, shows it and puts the cushion of silence into the audio output.
// False when the file holds no picture to start from.
bool first_picture(Pacing& pace)
{
    pace.audio_exist = false;
    play_task_status = kStatusFindFirst;
    for (;;) {
        const int nRtn = ReadAVFrame(wsk_fp, pVFramedata, kHighestType);
        if (nRtn < 0) return false;
        if (nRtn == qrf::kTypeAudio) pace.audio_exist = true;
        // Only a picture record counts: another payload could begin with a start code.
        if ((nRtn == qrf::kTypeIFrame || nRtn == qrf::kTypePFrame) && isIFrame(pVFramedata->data)) break;
    }
    play_task_status = kStatusRunning;
    const int bytes = place_first_picture(*pVFramedata);
    play_task_status = kStatusDecodeFirst;
    if (decodeVideoBuffer(decode_input, bytes, display_picture()) != 0) printf("decode error.\n");
    play_task_status = kStatusRunning;

    for (int nReadCount = 0; nReadCount < kSilenceBlocks; ++nReadCount)
        plat::write(gVornAudioCodecDev, pFBuffer, qrf::kAudioBlock);

    wall_now(pace.start_sec, pace.start_msec);
    pace.first_sec = pVFramedata->info.time_sec;
    pace.first_msec = record_ms(pVFramedata->info);
    pace.video_sleeping_time = kFirstPictureSleepUs;
    driver_set(board::kCmdShowDecoded);
    SetStateAppFlag(1);
    return true;
}

int audio_level()
{
    uint32_t status = 0;
    plat::ioctl(gVornAudioCodecDev, board::kAudioReqStatus, &status);
    return static_cast<int>((status >> board::kAudioStatusQueueShift) & board::kAudioStatusQueueMask);
}

// Shows the previous picture at its time, then decodes this one and works out the next wait.
void play_picture(Pacing& pace)
{
    const int wait = picture_wait_us(pace.video_sleeping_time, pace.audio_exist, pace.audio_exist ? audio_level() : 0);
    if (wait > 0) plat::usleep(static_cast<useconds_t>(wait));
    driver_set(board::kCmdShowDecoded);
    plat::usleep(kShowPauseUs);

    const FRAMEINFO& info = pVFramedata->info;
    std::memcpy(decode_input, pVFramedata->data, info.size);
    play_task_status = kStatusDecoding;
    decodeVideoBuffer(decode_input, static_cast<int>(info.size), display_picture());
    play_task_status = kStatusRunning;

    unsigned cur_sec = 0, cur_msec = 0;
    wall_now(cur_sec, cur_msec);
    const int ellapsed_time = diff_time_ms(pace.start_sec, pace.start_msec, cur_sec, cur_msec);
    const int time_to_start = diff_time_ms(pace.first_sec, pace.first_msec, info.time_sec, record_ms(info));
    pace.video_sleeping_time = next_video_sleep_us(pace.video_sleeping_time, ellapsed_time, time_to_start);
    printf("ellapsed_time = %dms\t\ttime_to_start = %dms\t\tjitter = %dms\t\tsleep = %dms\n", ellapsed_time,
           time_to_start, ellapsed_time - time_to_start, pace.video_sleeping_time / 1000);
}

// Plays the open recording until flagPlay is cleared or the file holds no picture.
void play_recording()
{
    Pacing pace;
    bool first = true;
    while (flagPlay != 0) {
        if (first) {
            first = false;
            if (!first_picture(pace)) {
                flagPlay = 0;
                NextPlyFileName();
                return;
            }
        }
        play_task_status = kStatusReading;
        const int nRtn = ReadAVFrame(wsk_fp, pVFramedata, kHighestType);
        play_task_status = kStatusRunning;
        if (nRtn < 0) {
            first = true;
            plat::lseek(wsk_fp, 0, SEEK_SET);
            printf("Replay.\n");
            continue;
        }
        if (nRtn == kSkipped) continue;
        if (nRtn == qrf::kTypeAudio) {
            pace.audio_exist = true;
            if (plat::write(gVornAudioCodecDev, pVFramedata->data, qrf::kAudioBlock) !=
                static_cast<ssize_t>(qrf::kAudioBlock))
                printf("!!!!  audio buffer abnormal.  !!!!\n");
            continue;
        }
        if (nRtn != qrf::kTypeIFrame && nRtn != qrf::kTypePFrame) continue;
        play_picture(pace);
    }
}

}  // namespace

int diff_time_ms(unsigned int a_time_sec, unsigned int a_time_msec, unsigned int b_time_sec,
                 unsigned int b_time_msec)
{
    return static_cast<int>((b_time_sec - a_time_sec) * 1000U + (b_time_msec - a_time_msec));
}

void playView_task_clean_up(void*)
{
    SetStateAppFlag(1);
    if (wsk_fp >= 0) {
        plat::close(wsk_fp);
        wsk_fp = -1;
    }
    VDECCodecRelease();
    if (play_buffer != nullptr) {
        std::free(play_buffer);
        play_buffer = nullptr;
        stVFramedata.data = nullptr;
    }
    play_task_status = kTaskEnded;
    printf("Player task END\n");
}

void* playView_task(void*)
{
    printf("Player task START\n");
    bool clean_up = true;
    pthread_cleanup_push(playView_task_clean_up, nullptr);
    SetStateAppFlag(0);
    bool playable = false;
    clean_up = open_recording(playable);
    if (playable) play_recording();
    pthread_cleanup_pop(clean_up ? 1 : 0);
    return nullptr;
}
