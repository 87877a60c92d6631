// Voice prompts, the prompt player and the control-device command helper.
#pragma once

#include <cstdint>

extern int nStateAudioTaskFlag;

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
