// The record application ("VORNREC").
#pragma once

void* main_task(void* arg);
