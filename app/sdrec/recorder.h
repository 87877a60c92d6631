// The recorder task ("SDREC").
#pragma once

void* sdrec_task(void* arg);
