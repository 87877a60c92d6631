// Recordings that lost power before their close are completed when the card is prepared.
#pragma once

// Every recording of the ordinary and event directories without a valid file information
// gets its torn tail cut off and the file information appended, one console line each.
void repairRecordings();
