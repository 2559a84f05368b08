/*
 * Runs a per-instance user stage on interleaved mono or stereo blocks, in place: a bass and a
 * treble lattice section, then a per-channel gain that ramps towards its target, recording each
 * channel's peak. All state lives in the static table sUsers, and UserInit must run first because
 * every entry point checks the instance against the count it sets. Setters only write targets and
 * section parameters. The two process functions copy each channel's coefficients and histories
 * into local lanes, run the block, then write the histories, the reached gain and the peak back to
 * the table and the meters block.
 */
#include "modules/User.h"

#include "core/VykComm.h"
#include "core/VykEngine.h"
#include "dsp/BufferUtils.h"
#include "dsp/GainRamp.h"
#include "dsp/Lattice.h"
#include "dsp/SafeConversions.h"

#include <cmath>

namespace
{
constexpr int kNumSections = 2;
// Largest mix a loaded coefficient block may carry: a section never scales by more than +40 dB.
constexpr float kMaxLoadedMix = kMaxLinearGain;

// One entry per instance: targetGains holds what the setters asked for and currentGains where each
// ramp stands. eqPosition is only stored and read back here. meters may be null, so writes to it
// go through writePeak.
struct UserInstance
{
    float targetGains[kMaxChannels];
    float currentGains[kMaxChannels];
    LatticeFilter sections[kNumSections];              // kUserBassSection, kUserTrebleSection
    LatticeState states[kNumSections][kLatticeChannels]; // per section, one history per channel
    int eqPosition;
    int sampleRate;
    int bypass;
    float lastPeaks[kMaxChannels];
    MetersBlock* meters;
};

// Zero until UserInit runs, so every isValid check fails before then and all entry points do
// nothing; a negative count has the same effect.
int sNumInstances = 0;
UserInstance sUsers[kMaxInstances];

bool isValid(int instance)
{
    return instance >= 0 && instance < sNumInstances;
}

bool isChannel(int channel)
{
    return channel >= 0 && channel < kMaxChannels;
}

bool isSection(int section)
{
    return section >= 0 && section < kNumSections;
}

// Both sections' centres and Q from the store's user block of `slot`, at `rate`.
void applySampleRate(UserInstance& user, int slot, int rate)
{
    // The rate is stored before the block is checked, so a missing or wrongly sized block still
    // changes the rate later setters use, while the section coefficients stay at the old rate.
    user.sampleRate = rate;
    int size = 0;
    const auto* block = static_cast<const UserBlock*>(VYKCommGetBlockData(kBlockUser + 1, slot, &size));
    // Only a block whose reported size is exactly sizeof(UserBlock) is read; any other size leaves
    // both sections as they were.
    if (block == nullptr || size != static_cast<int>(sizeof(UserBlock)))
        return;
    for (int s = 0; s < kNumSections; ++s)
        LatticeSetFreqAndQ(&user.sections[s], truncateHz(block->sections[s].freq), rate, block->sections[s].q);
}

void writePeak(UserInstance& user, int channel, float peak)
{
    user.lastPeaks[channel] = peak;
    if (user.meters != nullptr)
        user.meters->values[kMeterUserPeak0 + channel] = peak;
}

// One channel's view of the stage for one block: the mixes its sections use (a ramping section steps
// once per channel, as lattice() does) and its histories.
struct SectionLane
{
    // Copies of the filter's values, taken after its ramp has stepped for this block, plus this
    // channel's four histories.
    float k1, k2, directMix, allPassMix;
    float x1, x2, y1, y2;

    // With k1 = k2 = 0, a = x2, so the output is directMix * x[n] + allPassMix * x[n-2], a plain
    // two-sample delay mixed with the input.
    float run(float x)
    {
        // lattice()'s arithmetic, in its order.
        const float a = k2 * x + k1 * x1 + x2 - k1 * y1 - k2 * y2;
        // The histories shift only after a is computed, so the next sample sees this input as x1
        // and this result as y1.
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = a;
        return directMix * x + allPassMix * a;
    }
};

SectionLane startLane(LatticeFilter* filter, LatticeState* state)
{
    // A call over no samples advances the section's gain ramp by its one step per call and nothing else.
    lattice(1, state, filter, nullptr, 0);
    // The copy is taken after the zero-sample call, so the lane uses the mixes reached by this
    // block's ramp step.
    return {filter->k1, filter->k2, filter->directMix, filter->allPassMix,
            state->x1,  state->x2,  state->y1,        state->y2};
}

// Only the histories go back; the coefficients were never changed by the lane, and the filter
// already holds the stepped mixes.
void endLane(const SectionLane& lane, LatticeState* state)
{
    state->x1 = lane.x1;
    state->x2 = lane.x2;
    state->y1 = lane.y1;
    state->y2 = lane.y2;
}

// One channel's lanes for one block.
template <bool Bass, bool Treble> struct ChannelLanes
{
    SectionLane bass;
    SectionLane treble;
    GainRamp ramp;
    float peak;

    // A section whose flag is false leaves its lane uninitialised, and run() and finish() never
    // read it.
    ChannelLanes(UserInstance& user, int channel)
    {
        if (Bass)
            bass = startLane(&user.sections[kUserBassSection], &user.states[kUserBassSection][channel]);
        if (Treble)
            treble = startLane(&user.sections[kUserTrebleSection], &user.states[kUserTrebleSection][channel]);
        ramp = GainRamp::towards(user.currentGains[channel], user.targetGains[channel]);
        peak = 0.0f;
    }

    template <bool Ramp> float run(float x)
    {
        if (Bass)
            x = bass.run(x);
        if (Treble)
            x = treble.run(x);
        // The gain follows both sections, so a section's boost is scaled by the user gain and not
        // the other way round.
        x *= ramp.current;
        if (Ramp)
            ramp.advance();
        // computeMaxLevel()'s test: a NaN never becomes the peak.
        const float magnitude = std::fabs(x);
        // peak starts at 0 for each block, so it is this block's largest magnitude and does not
        // carry over from the previous block.
        peak = magnitude > peak ? magnitude : peak;
        return x;
    }

    void finish(UserInstance& user, int channel)
    {
        if (Bass)
            endLane(bass, &user.states[kUserBassSection][channel]);
        if (Treble)
            endLane(treble, &user.states[kUserTrebleSection][channel]);
        // The next block's ramp starts from where this one stopped.
        user.currentGains[channel] = ramp.current;
        writePeak(user, channel, peak);
    }
};

// Bass, treble (each when `Bass` / `Treble`) and the gain ramp of every channel, both channels in one
// pass over the block, each channel's recursions in its own registers. Each channel sees exactly the
// operations, in the same order, of running lattice() twice and steppedScaleBuffer() on it alone: the
// results are bit-identical. A settled ramp (step 0) keeps its gain, so `Ramp` false skips its update.
template <int C, bool Bass, bool Treble, bool Ramp>
void runStage(ChannelLanes<Bass, Treble>& lane0, ChannelLanes<Bass, Treble>& lane1, float* samples, int frames)
{
    // Local copies keep the loop working on values rather than through the caller's references.
    ChannelLanes<Bass, Treble> a = lane0;
    ChannelLanes<Bass, Treble> b = lane1;
    for (int n = 0; n < frames; ++n)
    {
        float* frame = samples + n * C;
        frame[0] = a.template run<Ramp>(frame[0]);
        // In mono, b is never run, and only lane0 is copied back for use.
        if (C == 2)
            frame[1] = b.template run<Ramp>(frame[1]);
    }
    lane0 = a;
    lane1 = b;
}

template <int C, bool Bass, bool Treble>
void runStage(UserInstance& user, float* samples, int frames)
{
    ChannelLanes<Bass, Treble> lane0(user, 0);
    // In mono, copying avoids a second startLane call, which would step the sections' ramps twice
    // for one channel.
    ChannelLanes<Bass, Treble> lane1 = lane0;
    if (C == 2)
        lane1 = ChannelLanes<Bass, Treble>(user, 1);
    // If either channel is still ramping, both run the ramping path; a settled ramp advanced with
    // step 0 keeps its gain, so the results are unchanged.
    const bool ramping = lane0.ramp.step != 0.0f || (C == 2 && lane1.ramp.step != 0.0f);
    if (ramping)
        runStage<C, Bass, Treble, true>(lane0, lane1, samples, frames);
    else
        runStage<C, Bass, Treble, false>(lane0, lane1, samples, frames);
    // finish writes histories, gain and peak; in mono channel 1's state is never touched.
    lane0.finish(user, 0);
    if (C == 2)
        lane1.finish(user, 1);
}

template <int C>
void runStage(UserInstance& user, float* samples, int frames, bool bass, bool treble)
{
    // Picks one of four instantiations, so the per-sample loop carries no test of the section
    // bypasses.
    if (bass && treble)
        runStage<C, true, true>(user, samples, frames);
    else if (bass)
        runStage<C, true, false>(user, samples, frames);
    else if (treble)
        runStage<C, false, true>(user, samples, frames);
    else
        runStage<C, false, false>(user, samples, frames);
}

void run(UserInstance& user, float* samples, int frames, int channels, bool bass, bool treble)
{
    // Any count other than 2 runs as mono; the callers admit only 1 or 2 through acceptsChannels.
    if (channels == 2)
        runStage<2>(user, samples, frames, bass, treble);
    else
        runStage<1>(user, samples, frames, bass, treble);
}

bool acceptsChannels(const float* samples, int frames, int channels)
{
    // A null buffer passes only with frames <= 0. Such a call still steps the section ramps in
    // startLane and records a peak of 0.
    return (channels == 1 || channels == 2) && (samples != nullptr || frames <= 0);
}
} // namespace

int UserInit(int count)
{
    // A count above the table size returns -1 and leaves the table untouched.
    if (count > kMaxInstances)
        return -1;
    sNumInstances = count;
    // Every slot is reset, not only the first count, so slots beyond count are ready if a later
    // call raises it.
    for (int i = 0; i < kMaxInstances; ++i)
    {
        UserInstance& user = sUsers[i];
        user.bypass = 0;
        for (int ch = 0; ch < kMaxChannels; ++ch)
        {
            user.targetGains[ch] = 1.0f;
            user.currentGains[ch] = 1.0f;
            user.lastPeaks[ch] = 0.0f;
        }
        for (int s = 0; s < kNumSections; ++s)
            LatticeInit(&user.sections[s], user.states[s], kDefaultSampleRate);
        user.eqPosition = 0;
        applySampleRate(user, i, kDefaultSampleRate);
        user.meters = VYKCommGetMeters(i);
    }
    return 0;
}

void UserSetSampleRate(int instance, int rate)
{
    if (isValid(instance) && rate > 0)
        applySampleRate(sUsers[instance], instance, rate);
}

void UserResetAudio(int instance)
{
    if (!isValid(instance))
        return;
    UserInstance& user = sUsers[instance];
    for (int s = 0; s < kNumSections; ++s)
        LatticeResetAudio(&user.sections[s], user.states[s]);
    for (int ch = 0; ch < kMaxChannels; ++ch)
    {
        // The ramp settles by jumping straight to the target, so the next block starts with no
        // ramp in progress.
        user.currentGains[ch] = user.targetGains[ch];
        writePeak(user, ch, 0.0f);
    }
}

void UserSetAll(int instance, UserBlock* block)
{
    if (!isValid(instance) || block == nullptr)
        return;
    UserInstance& user = sUsers[instance];
    user.bypass = block->bypass;
    // Only a changed field updates the target, so a gain set through UserSetUserGain survives
    // until the store's field changes.
    for (int ch = 0; ch < kMaxChannels; ++ch)
        if (VYKCommCheckParamChanged(&block->gain[ch]))
            user.targetGains[ch] = clampLinearGain(block->gain[ch]);
    for (int s = 0; s < kNumSections; ++s)
    {
        const EqBandBlock& section = block->sections[s];
        LatticeFilter* filter = &user.sections[s];
        // Applied on every call, whether or not the field changed.
        LatticeSetBypass(filter, section.bypass);
        // The centre is tested first; either change recomputes the section.
        if (VYKCommCheckParamChanged(&section.freq) || VYKCommCheckParamChanged(&section.q))
            LatticeSetFreqAndQ(filter, truncateHz(section.freq), user.sampleRate, section.q);
        if (VYKCommCheckParamChanged(&section.gain))
            LatticeSetGain(filter, section.gain);
    }
    user.eqPosition = block->eqPosition;
}

void UserSetBypass(int instance, int flag)
{
    if (isValid(instance))
        sUsers[instance].bypass = flag;
}

int UserGetBypass(int instance)
{
    return isValid(instance) ? sUsers[instance].bypass : 0;
}

void UserSetUserGain(int instance, int channel, float gain)
{
    if (isValid(instance) && isChannel(channel))
        sUsers[instance].targetGains[channel] = clampLinearGain(gain);
}

float UserGetUserGain(int instance, int channel)
{
    return isValid(instance) && isChannel(channel) ? sUsers[instance].targetGains[channel] : 1.0f;
}

float UserGetCurrentUserGain(int instance, int channel)
{
    return isValid(instance) && isChannel(channel) ? sUsers[instance].currentGains[channel] : 1.0f;
}

void UserSetEqBypass(int instance, int section, int flag)
{
    if (isValid(instance) && isSection(section))
        LatticeSetBypass(&sUsers[instance].sections[section], flag);
}

void UserSetEqFreqAndQ(int instance, int section, int freqHz, float q)
{
    if (isValid(instance) && isSection(section))
        LatticeSetFreqAndQ(&sUsers[instance].sections[section], freqHz, sUsers[instance].sampleRate, q);
}

void UserSetEqFreq(int instance, int section, int freqHz)
{
    // Keeps the section's current Q and goes through UserSetEqFreqAndQ, so centre and Q are
    // recomputed together.
    if (isValid(instance) && isSection(section))
        UserSetEqFreqAndQ(instance, section, freqHz, sUsers[instance].sections[section].q);
}

void UserSetEqQfactor(int instance, int section, float q)
{
    // Keeps the section's current centre, read back from the filter.
    if (isValid(instance) && isSection(section))
        UserSetEqFreqAndQ(instance, section, sUsers[instance].sections[section].frequency, q);
}

void UserSetEqGain(int instance, int section, float gain)
{
    if (isValid(instance) && isSection(section))
        LatticeSetGain(&sUsers[instance].sections[section], gain);
}

void VykUserProcess(int instance, float* samples, int frames, int channels)
{
    if (!isValid(instance) || !acceptsChannels(samples, frames, channels))
        return;
    UserInstance& user = sUsers[instance];
    // While bypassed only the peaks are measured: the samples, gain ramps and section histories
    // stay as they were.
    if (user.bypass)
    {
        for (int ch = 0; ch < channels; ++ch)
            writePeak(user, ch, computeMaxLevel(channels, samples + ch, &user.lastPeaks[ch], frames));
        return;
    }
    // The section bypass flags are read once per block, so a change takes effect at the next block
    // boundary.
    run(user, samples, frames, channels, !user.sections[kUserBassSection].bypass,
        !user.sections[kUserTrebleSection].bypass);
}

void UserSetEqPos(int instance, int position)
{
    if (isValid(instance))
        sUsers[instance].eqPosition = position;
}

int UserGetEqPos(int instance)
{
    return isValid(instance) ? sUsers[instance].eqPosition : 0;
}

void UserSetPeqCoefs(int instance, EqCoefBlock* coefs)
{
    // The band must be 0 or 1; any other value leaves both sections untouched.
    if (!isValid(instance) || coefs == nullptr || !isSection(coefs->band))
        return;
    const float directMix = coefs->directMix;
    const float allPassMix = coefs->allPassMix;
    const float k2 = coefs->k2;
    const float k1 = coefs->k1;
    // The all-pass recursion 1 + k1 z^-1 + k2 z^-2 is stable only inside this triangle (which also
    // refuses NaN); the mixes are bounded like any gain.
    const bool stable = std::fabs(k2) < 1.0f && std::fabs(k1) < 1.0f + k2;
    // A NaN mix fails the <= comparison and is refused. For example, k2 = 0.5 with k1 = 1.4 passes
    // the stability test (1.4 < 1.5), but k1 = 1.6 is refused.
    const bool bounded = std::fabs(directMix) <= kMaxLoadedMix && std::fabs(allPassMix) <= kMaxLoadedMix;
    if (!stable || !bounded)
        return;
    LatticeFilter* filter = &sUsers[instance].sections[coefs->band];
    // The four values are written directly into the filter; no other filter field is changed here.
    filter->directMix = directMix;
    filter->allPassMix = allPassMix;
    filter->k2 = k2;
    filter->k1 = k1;
}

void VykUserGainProcess(int instance, float* samples, int frames, int channels)
{
    if (!isValid(instance) || !acceptsChannels(samples, frames, channels))
        return;
    // With both sections off, no startLane call is made, so section ramps and histories do not
    // advance while only the gain runs.
    run(sUsers[instance], samples, frames, channels, false, false);
}
