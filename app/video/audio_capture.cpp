// Audio capture: 8192-byte blocks taken from the audio codec device exactly as it delivers them.
#include "video/audio_capture.h"

#include <cstdio>
#include <cstdlib>
#include <atomic>
#include <cstring>

#include "plat/board.h"
#include "plat/plat.h"
#include "qrformat/records.h"
#include "video/capture.h"
#include "vorn.h"

// Each block is read into ainBuf and copied to aoutBuf, which the capture task also uses as the
// payload of GPS and control records. ACodecInit has to run before that task picks its payload
// buffer. Each pass then polls, reads and copies, in that order.
static_assert(board::kAudioBlock == qrf::kAudioBlock, "a sound record holds one capture block as read");

uint8_t* ainBuf = nullptr;
int32_t ainBufSize = 0;
uint8_t* aoutBuf = nullptr;
int32_t aoutBufSize = 0;

int ACodecInit()
{
    aoutBuf = static_cast<uint8_t*>(std::malloc(qrf::kAudioBlock));
    if (aoutBuf == nullptr) {
        printf("!!!!  Could not allocate audio output buffer.  !!!!\n");
        return -1;
    }
    // If this allocation fails, aoutBuf still carries GPS and control records, while capture_audio
    // skips sound.
    ainBuf = static_cast<uint8_t*>(std::malloc(qrf::kAudioBlock));
    if (ainBuf == nullptr) {
        printf("!!!!  Could not allocate audio input buffer.  !!!!\n");
        return -1;
    }
    return 0;
}

void ACodecRelease()
{
    std::free(aoutBuf);
    aoutBuf = nullptr;
    std::free(ainBuf);
    ainBuf = nullptr;
}

int getAFrameStatus()
{
    if (std::atomic_ref<uint16_t>(g_system.config.sndFlag).load() == 0) return 0;
    uint32_t status = 0;
    plat::ioctl(gVornAudioCodecDev, board::kAudioReqStatus, &status);
    return static_cast<int>(status & board::kAudioStatusCaptureMask);
}

int getAudioData(uint8_t*)
{
    ainBufSize = static_cast<int32_t>(plat::read(gVornAudioCodecDev, ainBuf, qrf::kAudioBlock));
    return ainBufSize;
}

void aencode(void*, uint8_t*)
{
    // The length is the last read's result, so call this only after a full block.
    std::memcpy(aoutBuf, ainBuf, static_cast<size_t>(ainBufSize));
    aoutBufSize = ainBufSize;
    // GPS and control records leave their own size in this shared record.
    stAFramedata.info.size = static_cast<uint32_t>(aoutBufSize);
    stAFramedata.info.type = qrf::kTypeAudio;
}
