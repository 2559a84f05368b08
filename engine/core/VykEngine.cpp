/*
 * Runs each engine instance's audio block through a fixed chain of processing modules, wrapped in
 * input and output peak metering, recovery from non-finite output, silence counting and a mute or
 * unmute gain ramp. All per-instance state lives in gVykInstances, so VykInit must run first: it
 * initialises every listed module, then gives each instance its sample rate, meters and timers.
 * Control calls such as VykMute, VykSetMaster or VykSetBypass only change state that the next
 * VykProcess acts on, and the mute and buffer callbacks fire from inside VykProcess. When enabled,
 * stage timers average wall-clock cost over windows of 200 blocks into each instance's profiling
 * block.
 */
#include "core/VykEngine.h"

#include "core/VykComm.h"
#include "dsp/Dsp.h"
#include "modules/Bagc.h"
#include "modules/Eq.h"
#include "modules/Fbx.h"
#include "modules/Input.h"
#include "modules/Karaoke.h"
#include "modules/MultiBand.h"
#include "modules/NoiseGate.h"
#include "modules/Output.h"
#include "modules/OutputCompressor.h"
#include "modules/PitchShift.h"
#include "modules/StereoWiden.h"
#include "modules/User.h"
#include "modules/V3d.h"

#include <chrono>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>

// Set by VykInit; isValid checks against it, while entries that use isInTable accept any slot up
// to kMaxInstances.
int gNumInstances = 0;
VykInstance gVykInstances[kMaxInstances];

namespace
{
// One pending buffer callback shared by all instances, counted down once per VykProcess call of
// any instance.
VykBufferCallback sBufferCallback = nullptr;
int sBufferCount = 0;

// Number of TimerStop readings averaged before a timer publishes its result.
constexpr int kTimerWindowLength = 200;
constexpr float kMuteFloor = 0.001f;  // fade-out ends at or below this gain
constexpr float kUnmuteCeil = 0.999f; // fade-in ends at or above this gain
constexpr float kRampStep = 0.001f;   // per-sample step: 0.999 decay / 0.1 % approach

// The order must match kTimerNames and the timers array that these values index; kTimerMain spans
// the whole chain.
enum TimerIndex
{
    kTimerNoiseGate,
    kTimerInput,
    kTimerV3d,
    kTimerFbx,
    kTimerKaraoke,
    kTimerStereoWiden,
    kTimerBagc,
    kTimerUser,
    kTimerEq,
    kTimerMultiBand,
    kTimerOutput,
    kTimerPitch,
    kTimerOutputCompressor,
    kTimerMain,
};

constexpr const char* kTimerNames[kNumTimers] = {
    "noisegate", "input", "v3d",    "fbx",   "karaoke", "sw",         "bagc",
    "user",      "eq",    "multiband", "output", "pitch", "outputcomp", "main",
};

// Rejects slots beyond the count passed to VykInit, unlike isInTable, which only bounds the fixed
// table.
bool isValid(int instance)
{
    return instance >= 0 && instance < gNumInstances;
}

// Entries that take the index on trust from their callers still stay inside the table.
bool isInTable(int instance)
{
    return instance >= 0 && instance < kMaxInstances;
}

void MuteInit(MuteState* mute)
{
    mute->state = Unmuted;
    mute->gain = 1.0f;
}

// Muting always restarts the fade from gain 1, even in the middle of a fade. Unmuting jumps the
// gain to 0, so an unmute during a fade-out fades in from silence; an unmute while already Unmuted
// or Unmuting is ignored.
void MuteSetMuted(MuteState* mute, bool muted)
{
    if (muted)
    {
        mute->state = Muting;
        mute->gain = 1.0f;
    }
    else if (mute->state == Muting || mute->state == Muted || mute->state == PreUnmuting)
    {
        mute->state = Unmuting;
        mute->gain = 0.0f;
    }
}

// Only the state changes; the gain stays where it was, so the fade carries on from its current
// level.
void MuteSetPreUnmuting(MuteState* mute)
{
    mute->state = PreUnmuting;
}

// Exponential fade towards silence, one step per sample; frames after the floor is reached are zeroed.
void Mute(MuteState* mute, float* samples, int frames, int channels, int previousState)
{
    // The floor is checked once per frame, so the channels of the last faded frame still take
    // their own decay steps.
    float gain = mute->gain;
    int frame = 0;
    for (; frame < frames && gain > kMuteFloor; ++frame)
    {
        float* out = samples + frame * channels;
        for (int ch = 0; ch < channels; ++ch)
        {
            // The gain drops to 0.999 of its value per channel sample, so from 1.0 to 0.001 takes
            // about 6904 steps, roughly 3452 stereo frames.
            gain = gain * (-kRampStep) + gain;
            out[ch] = out[ch] * gain;
        }
    }
    // Once the gain is at or below the floor, the rest of the block is silenced; with the gain
    // already there on entry, the whole block is zeroed.
    for (; frame < frames; ++frame)
        for (int ch = 0; ch < channels; ++ch)
            samples[frame * channels + ch] = 0.0f;
    // Stored so that the next block continues the fade where this one ended.
    mute->gain = gain;
    // A pre-unmuted instance stays pre-unmuted for the whole fade and afterwards, so it never reaches
    // Muted and never fires a mute callback, however many blocks the fade takes.
    if (previousState == PreUnmuting)
        mute->state = PreUnmuting;
    else if (gain > kMuteFloor)
        mute->state = Muting;
    else
        mute->state = Muted;
}

// Exponential approach to unity; samples after the ceiling is reached are left untouched.
void Unmute(MuteState* mute, float* samples, int frames, int channels)
{
    float gain = mute->gain;
    for (int frame = 0; frame < frames && gain < kUnmuteCeil; ++frame)
    {
        float* out = samples + frame * channels;
        for (int ch = 0; ch < channels; ++ch)
        {
            // Starting from 0, the gain after n steps is 1 - 0.999^n, which reaches 0.999 after
            // about 6904 channel samples as well.
            gain = (1.0f - gain) * kRampStep + gain;
            out[ch] = out[ch] * gain;
        }
    }
    mute->gain = gain;
    mute->state = gain < kUnmuteCeil ? Unmuting : Unmuted;
}

// Written as a negated equality so that a NaN sample counts as non-zero.
bool isAllZero(const float* samples, int count)
{
    for (int i = 0; i < count; ++i)
        if (!(samples[i] == 0.0f))
            return false;
    return true;
}

// The chain's output as last line of defence: should anything have turned non-finite inside (a state
// gone bad), the instance forgets its audio history at once and the block leaves as silence, so the
// next block is processed normally again. The input peak meters of this block are kept. True when
// it had to step in.
bool recoverFromNonFinite(int instance, float* samples, float* aux, int frames, int channels)
{
    // The aux buffer carries one value per frame, so it is checked over frames only.
    const int count = frames * channels;
    if (allSamplesFinite(samples, count) && (aux == nullptr || allSamplesFinite(aux, frames)))
        return false;
    VykInstance& vyk = gVykInstances[instance];
    // Saturating count, so repeated recoveries cannot overflow it.
    if (vyk.nonFiniteRecoveries < INT32_MAX)
        ++vyk.nonFiniteRecoveries;
    // The input peaks are saved because VykResetAudio clears all meters.
    MetersBlock* meters = vyk.meters;
    float inputPeaks[kMaxChannels] = {};
    if (meters != nullptr)
        for (int ch = 0; ch < kMaxChannels; ++ch)
            inputPeaks[ch] = meters->values[kMeterInputPeak0 + ch];
    VykResetAudio(instance);
    if (meters != nullptr)
        for (int ch = 0; ch < kMaxChannels; ++ch)
            meters->values[kMeterInputPeak0 + ch] = inputPeaks[ch];
    // Guarded so that memset never receives a size derived from a zero or negative count.
    if (count > 0)
        std::memset(samples, 0, sizeof(float) * static_cast<size_t>(count));
    if (aux != nullptr && frames > 0)
        std::memset(aux, 0, sizeof(float) * static_cast<size_t>(frames));
    return true;
}

// Capped at 51, so VykGetSilenceStatus reports silence only after 51 all-zero blocks in a row, and
// one non-zero block clears it.
void updateSilenceCount(VykInstance& vyk, const float* samples, int count)
{
    if (isAllZero(samples, count))
        vyk.silenceCount = vyk.silenceCount < 50 ? vyk.silenceCount + 1 : 51;
    else
        vyk.silenceCount = 0;
}

void runMuteRamp(int instance, float* samples, int frames, int channels)
{
    VykInstance& vyk = gVykInstances[instance];
    // Captured before Mute rewrites the state; it decides both the fade path and whether the
    // callback fires.
    const int previousState = vyk.mute.state;
    if (previousState == Muting || previousState == Muted || previousState == PreUnmuting)
    {
        Mute(&vyk.mute, samples, frames, channels, previousState);
        // Fires only for a fade that VykMute started, or while force-muted. The callback is
        // cleared before it is called, so it fires once and may install a new one through VykMute.
        const bool requested = previousState == Muting || vyk.forceMuted;
        if (vyk.muteCallback != nullptr && requested && vyk.mute.state == Muted)
        {
            VykMuteCallback callback = vyk.muteCallback;
            vyk.muteCallback = nullptr;
            callback(instance);
        }
    }
    else if (previousState == Unmuting)
    {
        Unmute(&vyk.mute, samples, frames, channels);
    }
}

void runBufferCallback()
{
    // Example: VykCallbackAfterBuffers(3, cb) makes cb fire at the end of the third following
    // VykProcess call, whichever instances those calls serve. A count below 1 or a null callback
    // does nothing.
    if (sBufferCount >= 1 && sBufferCallback != nullptr)
    {
        --sBufferCount;
        if (sBufferCount == 0)
        {
            VykBufferCallback callback = sBufferCallback;
            sBufferCallback = nullptr;
            callback();
        }
    }
}

void runChain(int instance, float* samples, float* aux, int frames, int channels)
{
    VykInstance& vyk = gVykInstances[instance];
    ProfileTimer* timers = vyk.timers;
    const int rate = vyk.sampleRate;
    // Each stage runs inside its own timer; the main timer spans the whole chain.
    auto stage = [&](int index, auto&& process) {
        // TimerStart and TimerStop return at once unless profiling is enabled for this instance.
        TimerStart(&timers[index], rate, frames, kTimerWindowLength);
        process();
        TimerStop(&timers[index]);
    };

    TimerStart(&timers[kTimerMain], rate, frames, kTimerWindowLength);
    stage(kTimerNoiseGate, [&] { VykNoiseGateProcess(instance, samples, frames, channels); });
    stage(kTimerInput, [&] { VykInputProcess(instance, samples, frames, channels); });
    stage(kTimerV3d, [&] { VykV3dProcess(instance, samples, frames, channels); });
    stage(kTimerFbx, [&] { VykFbxProcess(instance, samples, frames, channels); });
    stage(kTimerKaraoke, [&] { VykKaraokeProcess(instance, samples, frames, channels); });
    stage(kTimerStereoWiden, [&] { VykStereoWidenProcess(instance, samples, frames, channels); });
    stage(kTimerBagc, [&] { VykBagcProcess(instance, samples, frames, channels); });
    // Position 0 runs the user stage before the EQ.
    if (UserGetEqPos(instance) == 0)
        stage(kTimerUser, [&] { VykUserProcess(instance, samples, frames, channels); });
    stage(kTimerEq, [&] { VykEqProcess(instance, samples, frames, channels); });
    stage(kTimerMultiBand, [&] { VykMultiBandCompress(instance, samples, aux, frames, channels); });
    // The position is asked again: the user stage runs at most once, before the EQ or after the
    // multiband, and nowhere for any other position value.
    if (UserGetEqPos(instance) == 1)
        stage(kTimerUser, [&] { VykUserProcess(instance, samples, frames, channels); });
    stage(kTimerOutput, [&] { VykOutputProcess(instance, samples, frames, channels); });
    stage(kTimerPitch, [&] { VykPitchShiftProcess(instance, samples, frames, channels); });
    stage(kTimerOutputCompressor, [&] { VykOutputCompressorCompress(instance, samples, frames, channels); });
    TimerStop(&timers[kTimerMain]);
}
} // namespace

// Returns -1 without changing anything when count exceeds the table.
int VykInit(int count)
{
    if (count > kMaxInstances)
        return -1;
    // Must be set before the loop: VykSetSampleRate checks each index against it and calls into
    // the modules initialised above.
    gNumInstances = count;
    sBufferCallback = nullptr;
    sBufferCount = 0;

    VYKCommInit();
    CompressorGlobalInit();
    MultiBandInit(count);
    EqInit(count);
    BagcInit(count);
    OutputCompressorInit(count);
    InputInit(count);
    UserInit(count);
    OutputInit(count);
    NoiseGateInit(count);
    StereoWidenInit(count);
    KaraokeInit(count);
    FbxInit(count);
    PitchShiftInit(count);
    V3dInit(count);

    for (int i = 0; i < count; ++i)
    {
        VykInstance& vyk = gVykInstances[i];
        vyk.bypass = 0;
        MuteInit(&vyk.mute);
        vyk.forceMuted = 0;
        vyk.muteCallback = nullptr;
        VykSetSampleRate(i, kDefaultSampleRate);
        // The pointer may be null; every meter access below checks for that.
        vyk.meters = VYKCommGetMeters(i);
        vyk.silenceCount = 0;
        vyk.nonFiniteRecoveries = 0;
        for (int j = 0; j < kNumTimers; ++j)
            TimerInit(&vyk.timers[j], kTimerNames[j], j, &vyk.profiling.timers[j]);
    }

    // Runs last, after every instance has its defaults.
    VYKCommLoadInitialState(count);
    return 0;
}

void VykProcess(int instance, float* samples, float* aux, int frames, int channels)
{
    if (!isInTable(instance) || frames > kMaxFrames || channels > kMaxChannels)
        return;
    // A null sample pointer is accepted only for an empty block.
    if (frames < 0 || channels < 0 || (samples == nullptr && frames > 0 && channels > 0))
        return;

    VykInstance& vyk = gVykInstances[instance];
    vyk.profiling.frames = frames;
    // A broken sample, at the input or out of the chain, makes the block count as not silent, as it
    // would have before it was silenced.
    bool nonFinite = silenceBrokenSamples(samples, frames * channels);

    MetersBlock* meters = vyk.meters;
    if (meters != nullptr)
        for (int ch = 0; ch < channels; ++ch)
            computeMaxLevel(channels, samples + ch, &meters->values[kMeterInputPeak0 + ch], frames);

    // In bypass only the user gain is applied, and aux is left untouched.
    if (vyk.bypass)
        VykUserGainProcess(instance, samples, frames, channels);
    else
        runChain(instance, samples, aux, frames, channels);
    // The recovery call is placed first in the expression, so it runs even when the input already
    // had broken samples.
    nonFinite = recoverFromNonFinite(instance, samples, aux, frames, channels) || nonFinite;

    if (nonFinite)
        vyk.silenceCount = 0;
    else
        updateSilenceCount(vyk, samples, frames * channels);
    // The ramp follows recovery, so it fades the final signal; the output meters come after it and
    // show the muted level.
    runMuteRamp(instance, samples, frames, channels);

    if (meters != nullptr)
        for (int ch = 0; ch < channels; ++ch)
            computeMaxLevel(channels, samples + ch, &meters->values[kMeterOutputPeak0 + ch], frames);

    runBufferCallback();
}

// Clears every module's audio history and this instance's meters, but leaves its settings in
// place.
void VykResetAudio(int instance)
{
    if (!isValid(instance))
        return;
    NoiseGateResetAudio(instance);
    InputResetAudio(instance);
    V3dResetAudio(instance);
    FbxResetAudio(instance);
    KaraokeResetAudio(instance);
    StereoWidenResetAudio(instance);
    BagcResetAudio(instance);
    UserResetAudio(instance);
    EqResetAudio(instance);
    MultiBandResetAudio(instance);
    OutputResetAudio(instance);
    PitchShiftResetAudio(instance);
    OutputCompressorResetAudio(instance);

    VykInstance& vyk = gVykInstances[instance];
    vyk.silenceCount = 0;
    MetersBlock* meters = vyk.meters;
    if (meters == nullptr)
        return;
    for (int ch = 0; ch < kMaxChannels; ++ch)
    {
        meters->values[kMeterInputPeak0 + ch] = 0.0f;
        meters->values[kMeterOutputPeak0 + ch] = 0.0f;
    }
}

// MultiBand receives the whole record because it needs both the bands and the multiband core. No
// sample rate or user settings are applied here.
void VykSetMaster(int instance, MasterBlock* master)
{
    if (!isValid(instance) || master == nullptr)
        return;
    gVykInstances[instance].bypass = master->vyk.bypass;
    BagcSetAll(instance, &master->bagc);
    EqSetAll(instance, &master->eq);
    InputSetAll(instance, &master->input);
    OutputSetAll(instance, &master->output);
    MultiBandSetAll(instance, master);
    OutputCompressorSetAll(instance, &master->outputCompressor);
    NoiseGateSetAll(instance, &master->noiseGate);
    StereoWidenSetAll(instance, &master->stereoWiden);
    KaraokeSetAll(instance, &master->karaoke);
    FbxSetAll(instance, &master->fbx);
    PitchShiftSetAll(instance, &master->pitchShift);
    V3dSetAll(instance, &master->v3d);
}

void VykSetAll(int instance, VYKBlock* block)
{
    if (!isValid(instance) || block == nullptr)
        return;
    gVykInstances[instance].bypass = block->bypass;
}

// Updates every listed module and the rate that the profiling timers use to compute percent of
// real time.
void VykSetSampleRate(int instance, int rate)
{
    if (!isValid(instance))
        return;
    gVykInstances[instance].sampleRate = rate;
    BagcSetSampleRate(instance, rate);
    EqSetSampleRate(instance, rate);
    InputSetSampleRate(instance, rate);
    OutputSetSampleRate(instance, rate);
    MultiBandSetSampleRate(instance, rate);
    OutputCompressorSetSampleRate(instance, rate);
    UserSetSampleRate(instance, rate);
    NoiseGateSetSampleRate(instance, rate);
    StereoWidenSetSampleRate(instance, rate);
    KaraokeSetSampleRate(instance, rate);
    FbxSetSampleRate(instance, rate);
    V3dSetSampleRate(instance, rate);
    gVykInstances[instance].profiling.sampleRate = rate;
}

// Reports instance 0's rate only.
int VykGetSampleRate()
{
    return gVykInstances[0].sampleRate;
}

int VykGetVersion()
{
    return kEngineVersion;
}

void VykSetBypass(int instance, int flag)
{
    if (isValid(instance))
        gVykInstances[instance].bypass = flag;
}

int VykGetBypass(int instance)
{
    return isValid(instance) ? gVykInstances[instance].bypass : 0;
}

// The callback is stored even while force-muted. Example: after VykForceMute, once the fade has
// reached Muted, a VykMute call makes the next block fire the callback, because forceMuted counts
// as requested.
void VykMute(int instance, VykMuteCallback callback)
{
    if (!isValid(instance))
        return;
    VykInstance& vyk = gVykInstances[instance];
    vyk.muteCallback = callback;
    if (!vyk.forceMuted)
        MuteSetMuted(&vyk.mute, true);
}

// Ignored while force-muted; only VykForceUnmute lifts that.
void VykUnmute(int instance)
{
    if (isValid(instance) && !gVykInstances[instance].forceMuted)
        MuteSetMuted(&gVykInstances[instance].mute, false);
}

void VykPreUnmute(int instance)
{
    if (isValid(instance) && !gVykInstances[instance].forceMuted)
        MuteSetPreUnmuting(&gVykInstances[instance].mute);
}

// Drops any pending mute callback and restarts the fade from full gain.
void VykForceMute(int instance)
{
    if (!isValid(instance))
        return;
    VykInstance& vyk = gVykInstances[instance];
    vyk.muteCallback = nullptr;
    MuteSetMuted(&vyk.mute, true);
    vyk.forceMuted = 1;
}

void VykForceUnmute(int instance)
{
    if (!isValid(instance))
        return;
    gVykInstances[instance].forceMuted = 0;
    MuteSetMuted(&gVykInstances[instance].mute, false);
}

// Any state other than Unmuted counts, including a fade-in in progress and pre-unmuting.
int VykIsMuted(int instance)
{
    return isValid(instance) && gVykInstances[instance].mute.state != Unmuted ? 1 : 0;
}

int VykIsForceMuted(int instance)
{
    return isInTable(instance) ? gVykInstances[instance].forceMuted : 0;
}

int VykGetSilenceStatus(int instance)
{
    return isInTable(instance) && gVykInstances[instance].silenceCount > 50 ? 1 : 0;
}

// Replaces any pending callback and count.
void VykCallbackAfterBuffers(int count, VykBufferCallback callback)
{
    sBufferCount = count;
    sBufferCallback = callback;
}

void VykSetProfilingEnabled(int instance, int flag)
{
    if (!isInTable(instance))
        return;
    for (ProfileTimer& timer : gVykInstances[instance].timers)
        timer.enabled = flag;
}

ProfilingBlock* VykGetProfilingData(int instance)
{
    return isInTable(instance) ? &gVykInstances[instance].profiling : nullptr;
}

// Milliseconds since the epoch with microsecond resolution, built from whole seconds plus the
// microsecond remainder.
double getTime()
{
    using namespace std::chrono;
    const auto sinceEpoch = system_clock::now().time_since_epoch();
    const auto secs = duration_cast<seconds>(sinceEpoch);
    const auto micros = duration_cast<microseconds>(sinceEpoch - secs);
    return static_cast<double>(secs.count()) * 1000.0 + static_cast<double>(micros.count()) / 1000.0;
}

// Example: 512 frames at 48000 Hz give a 10.667 ms block, so an average of 2 ms is 18.75 percent
// of real time.
float computePercRealtime(float averageMs, int frames, int sampleRate)
{
    const float blockMs = static_cast<float>(frames) / static_cast<float>(sampleRate) * 1000.0f;
    return averageMs / blockMs * 100.0f;
}

void TimerInit(ProfileTimer* timer, const char* name, int index, TimerResult* result)
{
    timer->frames = 0;
    timer->sampleRate = 0;
    timer->sumMs = 0.0f;
    timer->maxMs = 0.0f;
    timer->windowLength = 0;
    timer->count = 0;
    timer->startMs = 0.0;
    timer->result = result;
    result->index = index;
    result->maxMs = 0.0f;
    result->averageMs = 0.0f;
    result->percentRealtime = 0.0f;
    timer->enabled = 0;
    // Long names are truncated, and the buffer is always terminated.
    std::strncpy(timer->name, name, sizeof(timer->name) - 1);
    timer->name[sizeof(timer->name) - 1] = '\0';
}

// The rate and frame count are stored at every start, so the published percentage uses the most
// recent block's values.
void TimerStart(ProfileTimer* timer, int sampleRate, int frames, int windowLength)
{
    if (!timer->enabled)
        return;
    timer->sampleRate = sampleRate;
    timer->frames = frames;
    timer->windowLength = windowLength;
    timer->startMs = getTime();
}

void TimerStop(ProfileTimer* timer)
{
    if (!timer->enabled)
        return;
    const float elapsed = static_cast<float>(getTime() - timer->startMs);
    // The wall clock can step backwards; such a reading is only kept when it opens a window.
    if (elapsed < 0.0f && timer->count != 0)
        return;
    timer->sumMs += elapsed;
    if (elapsed > timer->maxMs)
        timer->maxMs = elapsed;
    timer->count += 1;
    // Example: after 200 readings the average, maximum and percentage are published, and the sum,
    // maximum and count restart for the next window.
    if (timer->count == timer->windowLength)
    {
        const float average = timer->sumMs / static_cast<float>(timer->count);
        timer->result->maxMs = timer->maxMs;
        timer->result->averageMs = average;
        timer->result->percentRealtime = computePercRealtime(average, timer->frames, timer->sampleRate);
        timer->count = 0;
        timer->sumMs = 0.0f;
        timer->maxMs = 0.0f;
    }
}
