// Placeholder for the play application until playback is built: it only honours its stop
// protocol.
#include "main/play_app.h"
#include "play/playback.h"
#include "play/playlist.h"
#include "main/tasks.h"
#include "plat/plat.h"
#include "vorn.h"

void* play_task(void*)
{
    flagPlay = 1;
    while (flagPlay != 0) plat::usleep(50000);
    flagPlay = kTaskEnded;
    return nullptr;
}

// The table entries of the preview and playback tasks and the play list's reset, until the
// play application is built.
void* preview_task(void*) { return nullptr; }
void* playView_task(void*)
{
    play_task_status = kTaskEnded;
    return nullptr;
}
void ResetPlyFileName() {}
