// The sound layer: music output for the `sound` sections and the overlay's figures.
#pragma once

void soundInit();             // opens the output; fatal on failure
void soundClose();            // stops everything and closes the output
void soundUpdate();           // once per frame
void soundPauseAll();
void soundResumeAll();
float soundCpuUsage();        // percent of real time spent decoding and mixing
int soundChannelsPlaying();
