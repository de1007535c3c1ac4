// SPDX-License-Identifier: GPL-3.0-or-later
#include "player/player.h"

#include "mixer/output_rate.h"
#include "player/block.h"
#include "xm/song_life.h"

namespace {

// The one output of the process, behind the design's free functions. The only
// object of static storage the sound path keeps.
Player theDefaultPlayer;

// Every voice-pool and mixing call below forwards to the overload taking this mixer, the one
// inside the static player.
Mixer& mixer() {
    return theDefaultPlayer.xm.mixer;
}

} // namespace

// Hands out the same static object on each call; the free functions of output.cpp reach it through
// here.
Player& defaultPlayer() {
    return theDefaultPlayer;
}

bool createVoicePool(std::int32_t rate) {
    return createVoicePool(mixer(), rate);
}
void freeVoicePool() {
    freeVoicePool(mixer());
}
bool voicePoolExists() {
    return voicePoolExists(mixer());
}
MixChannel* voiceAt(std::int32_t index) {
    return voiceAt(mixer(), index);
}
std::int32_t bindSample(std::int32_t voiceIndex, const SampleView* sample) {
    return bindSample(mixer(), voiceIndex, sample);
}
bool stopVoice(std::int32_t voiceIndex) {
    return stopVoice(mixer(), voiceIndex);
}
bool setVoiceFrequency(MixChannel* voice, std::int32_t frequency) {
    return setVoiceFrequency(mixer(), voice, frequency);
}
void mixVoices(float* mix, std::int32_t frames) {
    mixVoices(mixer(), mix, frames);
}
void setOutputRate(std::int32_t rate) {
    setOutputRate(mixer(), rate);
}
std::int32_t outputRate() {
    return outputRate(mixer());
}
std::int32_t rampFrames() {
    return rampFrames(mixer());
}
float rampFramesReciprocal() {
    return rampFramesReciprocal(mixer());
}

// The callbacks land in the player's own record, which openInput, fileCallbacksRegistered and
// fileCallbacks below read back; openSound refuses to start until they are registered.
void setFileCallbacks(InputOpenCallback open, InputCloseCallback close, InputReadCallback read,
                      InputSeekCallback seek, InputTellCallback tell) {
    setFileCallbacks(theDefaultPlayer.xm.callbacks, open, close, read, seek, tell);
}
bool fileCallbacksRegistered() {
    return fileCallbacksRegistered(theDefaultPlayer.xm.callbacks);
}
// Returned by value: a copy of what setFileCallbacks stored.
FileCallbacks fileCallbacks() {
    return theDefaultPlayer.xm.callbacks;
}
InputFile* openInput(InputName name) {
    return openInput(theDefaultPlayer.xm.callbacks, name);
}

XmSong* loadSong(InputName name, XmSampleDataReader sampleDataReader) {
    return loadSong(theDefaultPlayer.xm, name, sampleDataReader);
}
bool playSong(XmSong* song) {
    return playSong(theDefaultPlayer.xm, song);
}
bool stopSong(XmSong* song) {
    return stopSong(theDefaultPlayer.xm, song);
}
bool freeSong(XmSong* song) {
    return freeSong(theDefaultPlayer.xm, song);
}
void freeSample(XmSample* sample) {
    freeSample(theDefaultPlayer.xm, sample);
}
// The list's head node itself; walkers such as fillBlock start at its next and stop on reaching it
// again.
XmSong* songListHead() {
    return &theDefaultPlayer.xm.songList;
}
// The lock that fillBlock's callers hold, as the mixer thread does around each block.
PlayerMutex& playerMutex() {
    return theDefaultPlayer.xm.lock;
}

// The caller holds playerMutex() first, unless it is the only thread touching the player.
void fillBlock(float* mix, std::int16_t* out, std::int32_t frames) {
    fillBlock(theDefaultPlayer, mix, out, frames);
}
