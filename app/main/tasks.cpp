// The task tables, the start of tasks from them, and the one stop protocol.
#include "main/tasks.h"

#include <cstdio>
#include <cstring>
#include <sched.h>

#include "gio/gio_task.h"
#include "main/play_app.h"
#include "main/prompts.h"
#include "main/record_app.h"
#include "play/playback.h"
#include "plat/plat.h"
#include "sdrec/recorder.h"
#include "video/capture.h"
#include "wd/wd.h"

// Starts threads from table entries and ends them through one flag word per task. create_task
// fills in an entry's thread id, request_stop puts 0 in the task's word, the task answers with
// 255, and stop_task waits for that answer and joins. An id of 0 means there is no thread to join,
// so both the start and the stop path restore it.
Thread tasks[3] = {
    {"VIDEO", 0, nullptr, video_task, nullptr},
    {"SDREC", 0, nullptr, sdrec_task, nullptr},
    {"GIO", 0, nullptr, gio_task, nullptr},
};
Thread appTasks[3] = {
    {"VORNREC", 0, nullptr, main_task, nullptr},
    {"VORNPLAY", 0, nullptr, play_task, nullptr},
    {"VORNPREVIEW", 0, nullptr, preview_task, nullptr},
};
Thread PlayViewTasks[1] = {
    {"VORNPLAYVIEW", 0, nullptr, playView_task, nullptr},
};
Thread PlayAudioTasks[2] = {
    {"VORNPLAYAUDIO", 0, nullptr, playAudio_task, nullptr},
    {"VORNPLAYRECAUDIO", 0, nullptr, playRecAudio_task, nullptr},
};

namespace {

// Attributes of the capture task: it alone runs under the real-time FIFO policy at the top
// priority, set explicitly rather than inherited from the record application.
pthread_attr_t video_attr;

bool prepare_video_attr()
{
    if (pthread_attr_init(&video_attr) != 0) {
        std::printf("Failed to initialize thread attrs\n");
        return false;
    }
    // Without explicit scheduling the new thread takes its creator's policy and priority, and the
    // two settings below have no effect.
    if (pthread_attr_setinheritsched(&video_attr, PTHREAD_EXPLICIT_SCHED) != 0) {
        std::printf("Failed to set schedule inheritance attribute\n");
        return false;
    }
    if (pthread_attr_setschedpolicy(&video_attr, SCHED_FIFO) != 0) {
        std::printf("Failed to set FIFO scheduling policy\n");
        return false;
    }
    sched_param param{};
    param.sched_priority = sched_get_priority_max(SCHED_FIFO);
    if (pthread_attr_setschedparam(&video_attr, &param) != 0) {
        std::printf("Failed to set scheduler parameters\n");
        return false;
    }
    return true;
}

}  // namespace

int create_task(Thread& entry)
{
    entry.thread = 0;
    if (plat::thread_create(&entry.thread, entry.attr, entry.func, entry.arg) == 0) return 0;
    std::printf("pthread_create() 1st ERROR [%s] \n", entry.name);
    // A failed attempt may leave any value in the id, and stop_task takes a nonzero id for a
    // thread it must join.
    entry.thread = 0;
    if (plat::thread_create(&entry.thread, entry.attr, entry.func, entry.arg) == 0) return 0;
    std::printf("\r\n\r\n pthread_create() 2st ERROR [%s] \r\n\r\n", entry.name);
    entry.thread = 0;
    return -1;
}

void StartTask()
{
    // Cleared before anything can fail: if VIDEO does not start, SDREC and GIO are not tried, and
    // stop_task then skips their entries.
    for (Thread& entry : tasks) entry.thread = 0;
    if (!prepare_video_attr()) return;
    tasks[0].attr = &video_attr;
    for (Thread& entry : tasks) {
        const int created = create_task(entry);
        if (&entry == &tasks[0]) {
            // The attributes were copied into the new thread; the entry must not keep a
            // pointer to a destroyed object.
            pthread_attr_destroy(&video_attr);
            entry.attr = nullptr;
        }
        if (created != 0) return;
    }
}

void StartApp(int nApp)
{
    std::printf("Start App[%d]\n", nApp);
    Thread& entry = appTasks[nApp];
    if (create_task(entry) != 0) return;
    plat::thread_join(entry.thread, nullptr);
    std::printf("End App[%d]\n", nApp);
}

void request_stop(std::atomic<uint32_t>& flag)
{
    uint32_t seen = flag.load();
    // A failed exchange reloads seen, so a task that writes 255 just after the load ends the loop
    // with its mark intact.
    while (seen != kTaskEnded && !flag.compare_exchange_weak(seen, 0)) {
    }
}

int stop_task(Thread& entry, const std::atomic<uint32_t>& word, int polls)
{
    if (entry.thread == 0) return 0;
    int cancelled = 0;
    for (int sleeps = 0; word != kTaskEnded;) {
        if (plat::thread_tryjoin(entry.thread, nullptr) == 0) {
            // The successful try has already joined the thread, and joining it twice is invalid,
            // so this path returns at once.
            entry.thread = 0;
            return 0;
        }
        plat::usleep(100000);
        WatchdogReset();
        // With polls at 12, the cancel comes right after the twelfth sleep, about 1.2 s in,
        // without another look at the word.
        if (++sleeps == polls) {
            plat::thread_cancel(entry.thread);
            cancelled = 1;
            break;
        }
    }
    // The mark is written before the thread function returns, so this join may still block
    // briefly.
    plat::thread_join(entry.thread, nullptr);
    entry.thread = 0;
    return cancelled;
}
