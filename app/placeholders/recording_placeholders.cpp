// Placeholders for the capture and recorder tasks and their start-up set-up until they are
// built: the tasks only honour their stop protocol.
#include "main/tasks.h"
#include "plat/plat.h"
#include "video/audio_capture.h"
#include "video/capture.h"
#include "sdrec/recorder.h"
#include "vorn.h"

int videoInit() { return 0; }
int videoRelease() { return 0; }
int ACodecInit() { return 0; }
void ACodecRelease() {}

void* video_task(void*)
{
    while (flagVideo != 0) plat::usleep(5000);
    flagVideo = kTaskEnded;
    return nullptr;
}

void* sdrec_task(void*)
{
    while (flagSdrec != 0) plat::usleep(200000);
    flagSdrec = kTaskEnded;
    return nullptr;
}
