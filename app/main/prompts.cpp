// Voice prompts: loaded once at start-up, played one at a time by the prompt player thread.
// A request while a prompt plays is dropped, never queued.
#include "main/prompts.h"

#include <algorithm>
#include <cstdio>
#include <fcntl.h>

#include "main/tasks.h"
#include "plat/board.h"
#include "plat/plat.h"
#include "vorn.h"
#include "wd/wd.h"

std::unique_ptr<uint8_t[]> aSampleData[board::kPromptSlots];
uint32_t aSampleDataLen[board::kPromptSlots];
int aSampleIndex = 0;
std::atomic<int> nStateAudioTaskFlag{0};
std::mutex wsk_lock_1;

namespace {

inline constexpr int kEventPromptSlot = 1;
inline constexpr long kPromptLevel = 112;
inline constexpr uint32_t kPromptMinBuffer = 16384;
inline constexpr uint32_t kPromptChunk = 8192;

// Serial number of the last accepted request, under wsk_lock_1. The player plays a request
// only while it is still the current one and the busy flag is up, so StopPlayAudio (which
// drops the flag) and a fresh request after it both cut the old prompt off between chunks.
uint32_t nPromptRequest = 0;

bool request_is_current(uint32_t serial)
{
    std::lock_guard lock(wsk_lock_1);
    return nStateAudioTaskFlag == 1 && nPromptRequest == serial;
}

void play_prompt(int slot, uint32_t serial)
{
    if (slot < 0 || slot >= board::kPromptSlots) return;
    const uint8_t* data = aSampleData[slot].get();
    uint32_t remaining = aSampleDataLen[slot];
    while (remaining > 0 && request_is_current(serial)) {
        const ssize_t written =
            plat::write(gVornAudioCodecDev, data, std::min(remaining, kPromptChunk));
        if (written <= 0) return;
        data += written;
        remaining -= static_cast<uint32_t>(written);
    }
}

}  // namespace

int InitAudioAlram()
{
    for (int slot = 0; slot < board::kPromptSlots; ++slot) {
        unload_audio_alarm(slot);
        load_audio_alarm(slot);
        WatchdogReset();
    }
    aSampleIndex = 0;
    return 0;
}

int load_audio_alarm(int index)
{
    if (index < 0 || index >= board::kPromptSlots) return -1;
    const char* file = board::kPromptFiles[static_cast<size_t>(index)];
    if (file == nullptr) return -1;
    // Read-only: the prompts still load from a write-protected card.
    const int fd = plat::open(file, O_RDONLY);
    if (fd < 0) {
        std::printf("!!!!  Cannot open audio file #%d  !!!!\n", index);
        return -1;
    }
    const off_t end = plat::lseek(fd, 0, SEEK_END);
    plat::lseek(fd, 0, SEEK_SET);
    const uint32_t length =
        end > 0 ? static_cast<uint32_t>(std::min<off_t>(end, kPromptMaxBytes)) : 0;
    aSampleData[index] = std::make_unique<uint8_t[]>(std::max(length, kPromptMinBuffer));
    const ssize_t got = plat::read(fd, aSampleData[index].get(), length);
    aSampleDataLen[index] = got > 0 ? static_cast<uint32_t>(got) : 0;
    plat::close(fd);
    return 0;
}

void unload_audio_alarm(int index)
{
    if (index < 0 || index >= board::kPromptSlots) return;
    aSampleData[index].reset();
    aSampleDataLen[index] = 0;
}

void* playAudio_task(void* arg)
{
    auto& run = *static_cast<std::atomic<uint32_t>*>(arg);
    while (run != 0) {
        int slot = 0;
        uint32_t serial = 0;
        {
            std::lock_guard lock(wsk_lock_1);
            if (nStateAudioTaskFlag == 1) {
                slot = aSampleIndex;
                serial = nPromptRequest;
            } else {
                slot = -1;
            }
        }
        if (slot < 0) {
            plat::usleep(2000);
            continue;
        }
        play_prompt(slot, serial);
        std::lock_guard lock(wsk_lock_1);
        if (nPromptRequest == serial) nStateAudioTaskFlag = 0;
    }
    run = kTaskEnded;
    return nullptr;
}

// The table keeps an entry for a second player of recorded sound; no operation starts it.
void* playRecAudio_task(void*) { return nullptr; }

int StartPlayAudio(int nType)
{
    std::lock_guard lock(wsk_lock_1);
    if (nStateAudioTaskFlag == 1) return 0;
    const long level =
        nType == kEventPromptSlot ? g_system.config.sndVolume * 2 + 96 : kPromptLevel;
    plat::ioctl(gVornAudioCodecDev, board::kAudioReqLevel, level);
    aSampleIndex = nType;
    ++nPromptRequest;
    nStateAudioTaskFlag = 1;
    return 1;
}

int StartPlayAudioWait(int nType)
{
    const int accepted = StartPlayAudio(nType);
    while (get_audio_state() == 1) {
        plat::usleep(100000);
        WatchdogReset();
    }
    plat::sleep(1);
    return accepted;
}

void StopPlayAudio()
{
    std::lock_guard lock(wsk_lock_1);
    if (nStateAudioTaskFlag == 1) nStateAudioTaskFlag = 0;
}

int get_audio_state()
{
    std::lock_guard lock(wsk_lock_1);
    return nStateAudioTaskFlag;
}

void set_audio_state(int state)
{
    std::lock_guard lock(wsk_lock_1);
    nStateAudioTaskFlag = state;
}

int driver_set(int nCommand)
{
    plat::ioctl(gVornDev, static_cast<unsigned long>(nCommand));
    plat::usleep(10);
    return 0;
}
