// Voice prompts, the prompt player and the control-device command helper.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "plat/board.h"

// A prompt file longer than this is cut to it.
inline constexpr uint32_t kPromptMaxBytes = 1048576;

// Prompt slot -> samples and their count; empty slots hold null and 0.
extern std::unique_ptr<uint8_t[]> aSampleData[board::kPromptSlots];
extern uint32_t aSampleDataLen[board::kPromptSlots];
extern int aSampleIndex;
// Busy flag: 1 from an accepted request until the player is done with it. Changed under
// wsk_lock_1; an atomic word so that a waiter may poll it and main may force it to 0 after
// cancelling the player, which may have died holding nothing else.
extern std::atomic<int> nStateAudioTaskFlag;
extern std::mutex wsk_lock_1;

int InitAudioAlram();
int load_audio_alarm(int index);
void unload_audio_alarm(int index);
void* playAudio_task(void* arg);
void* playRecAudio_task(void* arg);
int StartPlayAudio(int nType);
int StartPlayAudioWait(int nType);
void StopPlayAudio();
int get_audio_state();
void set_audio_state(int state);
int driver_set(int nCommand);
