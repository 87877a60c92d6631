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

void StartTask();
void StartApp(int nApp);

// Creates the thread of a table entry, trying a second time on failure. Returns 0 when it
// runs, -1 after both attempts failed (both messages printed).
int create_task(Thread& entry);

// The owner's half of the stop protocol: waits for `word` to read 255, polling every 100 ms
// with a watchdog kick, cancels the thread after `polls` sleeps, then joins it. An entry whose
// thread was never started (id 0) is skipped.
void stop_task(Thread& entry, const std::atomic<uint32_t>& word, int polls);
