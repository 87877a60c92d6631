// Task tables, task start and the stop protocol every stopped task follows.
#pragma once

#include <atomic>
#include <cstdint>
#include <pthread.h>

struct Thread {
    const char* name;
    pthread_t thread;
    pthread_attr_t* attr;
    void* (*func)(void*);
    void* arg;
};

extern Thread tasks[3];          // "VIDEO", "SDREC", "GIO"
extern Thread appTasks[3];       // "VORNREC", "VORNPLAY", "VORNPREVIEW"
extern Thread PlayViewTasks[1];  // "VORNPLAYVIEW"
extern Thread PlayAudioTasks[2]; // "VORNPLAYAUDIO", "VORNPLAYRECAUDIO"

inline constexpr uint32_t kTaskEnded = 255;

// Sleeps of 100 ms each owner waits for a stopped task's ended mark before cancelling it.
inline constexpr int kStopPollsSdrec = 152;
inline constexpr int kStopPollsVideo = 32;
inline constexpr int kStopPollsGio = 22;
inline constexpr int kStopPollsPlayView = 52;
inline constexpr int kStopPollsPlayAudio = 12;

void StartTask();
void StartApp(int nApp);

// Creates the thread of a table entry, trying a second time on failure. Returns 0 when it
// runs, -1 after both attempts failed (both messages printed); the entry's id is then 0.
int create_task(Thread& entry);

// Asks a task to finish by clearing its run flag, unless the task has already written its
// ended mark: a mark overwritten with 0 would make its owner wait out the full limit.
void request_stop(std::atomic<uint32_t>& flag);

// The owner's half of the stop protocol, after it has asked the task to stop: waits for
// `word` to read 255, polling every 100 ms with a watchdog kick, cancels the thread after
// `polls` sleeps, then joins it and clears the entry's id. A thread that has ended without
// its mark is joined at the next poll instead of being waited for. An entry whose thread was
// never started (id 0) is skipped. Returns 1 when the thread had to be cancelled.
int stop_task(Thread& entry, const std::atomic<uint32_t>& word, int polls);
