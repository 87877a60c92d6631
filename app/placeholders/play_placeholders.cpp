// Placeholder for the play application until playback is built: it only honours its stop
// protocol.
#include "main/play_app.h"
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
