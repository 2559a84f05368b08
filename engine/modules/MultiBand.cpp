/*
 * Splits each block into bands with Linkwitz-Riley crossovers, either in parallel or as
 * subtractive chains in which each band hands its negated signal to a neighbour. Every band then
 * passes a compressor, limiter, clipper, gain or delay and is summed into mb.output or, in mono,
 * into a subwoofer buffer. An optional virtual-bass stage first derives harmonics from a mono copy
 * for bands 0 and 1, and its final high-pass writes the sum back over the caller's samples. Store
 * records arrive through MultiBandSetAll, MultiBandSetCore and MultiBandSetBand, which redesign
 * costly coefficients only for fields flagged as changed. All bands of a block share the
 * instance's scratch buffers, so their order matters.
 */
#include "modules/MultiBand.h"

#include "dsp/Decibels.h"
#include "dsp/SafeConversions.h"
#include "core/VykComm.h"
#include "core/VykEngine.h"
#include "modules/MultiBandKernels.h"
#include "modules/MultiBandState.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <initializer_list>

namespace
{
using namespace multiband_kernels;

int sNumInstances = 0;
// The pool is static; only the first sNumInstances entries are reachable through the public entry
// points.
MultiBandInstance sInstances[kMaxInstances];

constexpr int kDefaultCrossoverHz = 850;
constexpr float kDefaultAllPassQ = 1.0f;
constexpr int kResonantLowPassMinHz = 20;
constexpr int kResonantLowPassMaxHz = 20000;
constexpr float kResonantLowPassMinQ = 0.01f;
constexpr float kResonantLowPassMaxQ = 20.0f;
// Upper bound on the size of the virtual-bass threshold in dB, applied after its sign is dropped.
constexpr float kVirtualBassMaxThresholdDb = 40.0f;
// Upper bound of the subwoofer delay in milliseconds, applied before it is turned into samples.
constexpr float kSubwooferMaxDelayMs = 10.0f;

bool isValid(int instance)
{
    return instance >= 0 && instance < sNumInstances;
}

bool isBand(int band)
{
    return band >= 0 && band < kMultiBandMaxBands;
}

// Null for a bad instance or band, so every per-band setter below becomes a no-op rather than
// writing out of range.
MultiBandBand* bandOf(int instance, int band)
{
    return isValid(instance) && isBand(band) ? &sInstances[instance].bands[band] : nullptr;
}

// Bytes 26 and 27 of a band record share the all-pass mask word: the crossover mode (unsigned, band 0's
// record only) and the band's is-last-band flag (signed).
int crossoverModeByte(const MultiBandBandBlock* record)
{
    return reinterpret_cast<const uint8_t*>(record)[26];
}

int isLastBandByte(const MultiBandBandBlock* record)
{
    return static_cast<int8_t>(reinterpret_cast<const uint8_t*>(record)[27]);
}

bool virtualBassActive(const MultiBandInstance& mb)
{
    return !mb.virtualBassStage.bypass;
}

// Bit b of bandMask sends band b to the subwoofer, but only when the caller gave an aux buffer;
// the default mask 7 (binary 111) sends bands 0, 1 and 2.
bool routesToSubwoofer(const MultiBandInstance& mb, int band, const float* sub)
{
    return sub != nullptr && ((mb.subwoofer.bandMask >> band) & 1) != 0;
}

// The pair that leaves the virtual-bass source unfiltered.
bool resonantLowPassOff(const ResonantLowPass& filter)
{
    // Q is truncated to three decimals first, so a Q such as 0.1004 still matches, while the
    // frequency must be exactly 350.
    return filter.frequency == 350.0f && std::floor(filter.q * 1000.0f) / 1000.0f == 0.1f;
}

// Virtual-bass analysis and synthesis into mb.virtualBass (mono, `frames` samples); mb.working holds the
// dry mono copy meanwhile.
template <int C> void synthesiseVirtualBass(MultiBandInstance& mb, const float* samples, int frames)
{
    MultiBandVirtualBass& vb = mb.virtualBassStage;
    float* bass = mb.virtualBass;
    float* dry = mb.working;
    for (int n = 0; n < frames; ++n)
    {
        // For two channels the mono value is the mean of the samples at n*2 and n*2+1; for one
        // channel it is the sample itself.
        const float mono = C == 2 ? (samples[n * C] + samples[n * C + C - 1]) / 2.0f : samples[n * C];
        bass[n] = mono;
        dry[n] = mono;
    }
    // Only the bass copy is filtered; dry keeps the unfiltered mono mix, which is added back
    // below.
    if (!resonantLowPassOff(vb.lowPass))
        rlpf(&vb.lowPass, bass, frames);

    // Gain control, once per block; an empty block leaves it as it is.
    if (vb.maxBoost == 1.0f)
    {
        vb.gain = 1.0f;
    }
    else if (frames > 0)
    {
        // r speeds up both directions of the control: with responseIndex 5, r is 0.002, so the
        // gain rises by 0.28% or falls by 0.31% per block.
        const float r = static_cast<float>(vb.responseIndex) * 0.0004f;
        float sum = 0.0f;
        for (int n = 0; n < frames; ++n)
            sum += std::fabs(bass[n]);
        const float mean = sum / static_cast<float>(frames);
        float gain = vb.gain;
        // Example: a mean of 0.1, a gain of 1 and a target of 0.5 raise the gain. The new level,
        // 0.1 times the raised gain, is still below the target, so the raised gain is kept and
        // then capped at maxBoost.
        if (vb.levelTarget > mean * gain)
            gain = gain * (1.0018f + 0.5f * r);
        const float level = mean * gain;
        // Before the maxBoost cap the gain is never left below 1, so the control only boosts.
        if (level > vb.levelTarget)
            gain = std::max(1.0f, gain * (0.9999f - 1.5f * r));
        else if (gain < 1.0f)
            gain = 1.0f;
        if (gain > vb.maxBoost)
            gain = vb.maxBoost;
        vb.gain = gain;
    }

    // Half the band plus a half-wave rectified copy (|v| + v is twice its positive part): the harmonics.
    const float gain = vb.gain;
    const float drive = 15.0f * vb.inverseThreshold;
    const float recovery = vb.recoveryLevel;
    for (int n = 0; n < frames; ++n)
    {
        const float x = gain * bass[n];
        const float v = drive * x;
        // With drive 15 (threshold 1) and recovery 1, x = 0.1 gives v = 1.5 and adds 0.05 + 0.01 *
        // 2.0 = 0.07 to dry. x = -0.1 adds -0.05 + 0.01 * 1.0 = -0.04, so the positive and
        // negative halves are shaped differently.
        bass[n] = dry[n] + recovery * (0.5f * x + 0.01f * (std::fabs(v) + v - (10.0f / 15.0f) * v));
    }
}

// Delay, gains and phase of the subwoofer buffer after all bands.
void finishSubwoofer(MultiBandInstance& mb, float* sub, int frames)
{
    if (sub == nullptr)
        return;
    MultiBandSubwoofer& s = mb.subwoofer;
    // The delay in samples is stored as a float and truncated here.
    const int delay = static_cast<int>(s.delay);
    const float gain = s.gain;
    const float userGain = s.userGain;
    // The polarity flip is applied together with both gains, after the delay line.
    const float sign = s.phase ? -1.0f : 1.0f;
    for (int n = 0; n < frames; ++n)
        sub[n] = lookAhead(&s.delayLine, delay, sub[n]) * gain * userGain * sign;
}

void initBand(MultiBandBand& band, int sampleRate)
{
    // Value-initialising first zeroes every field not set below, including the 8th-order flags.
    // The Init calls that follow bind each filter to its state array.
    band = MultiBandBand{};
    LinkwitzRileyInit(&band.highPassA, band.highPassAState);
    LinkwitzRileyInit(&band.lowPassA, band.lowPassAState);
    LinkwitzRileyInit(&band.highPassB, band.highPassBState);
    LinkwitzRileyInit(&band.lowPassB, band.lowPassBState);
    for (AllPassFilter& section : band.allPass)
        AllPassInit(&section);
    for (LookAheadLine& line : band.lookAhead)
        LookAheadInit(&line);
    CompressorInit(&band.compressor, band.envelope);
    W1LimiterInit(&band.limiterState);
    for (int eq = 0; eq < kMultiBandDetectorEqs; ++eq)
        LatticeInit(&band.eq[eq], band.eqState[eq], sampleRate);

    band.type = kBandTypeCompressor;
    band.enabled = 1;
    // Both the A and B sections of each side are designed, so switching to an 8th-order slope
    // later needs no redesign.
    LinkwitzRileyFilterSetFreqAndIsLowPass(&band.lowPassA, kDefaultCrossoverHz, sampleRate, 1);
    LinkwitzRileyFilterSetFreqAndIsLowPass(&band.lowPassB, kDefaultCrossoverHz, sampleRate, 1);
    LinkwitzRileyFilterSetFreqAndIsLowPass(&band.highPassA, kDefaultCrossoverHz, sampleRate, 0);
    LinkwitzRileyFilterSetFreqAndIsLowPass(&band.highPassB, kDefaultCrossoverHz, sampleRate, 0);

    Compressor& compressor = band.compressor;
    CompressorSetThreshold(&compressor, 1.0f);
    CompressorSetAttack(&compressor, 0.0f, static_cast<float>(sampleRate));
    CompressorSetRelease(&compressor, 0.0f, static_cast<float>(sampleRate));
    CompressorSetRatio(&compressor, 1.0f);
    CompressorSetMakeupGain(&compressor, 1.0f);
    CompressorSetBypass(&compressor, 0);
    compressor.link = 1; // both channels of a band share one detector and one gain

    W1LimiterSetInputGainAndThresholdAndClip(&band.limiter, 1.0f, 1.0f, 1.0f);
    W1LimiterSetReleaseTime(&band.limiter, 150.0f, sampleRate);
    W1LimiterSetBypass(&band.limiter, 0);

    ClipperSetSoftHard(&band.clipper, 0);
    ClipperSetThresh_dB(&band.clipper, 0.0f);
    ClipperSetOutput_dB(&band.clipper, 0.0f);

    band.gainOnlyGain = 1.0f;
    // Q before frequency: a cleared section has Q 0, which the coefficient design would divide by.
    for (AllPassFilter& section : band.allPass)
    {
        AllPassSetQuality(&section, sampleRate, kDefaultAllPassQ);
        AllPassSetFreq(&section, kDefaultCrossoverHz, sampleRate);
        AllPassSetBypass(&section, 1);
    }
    // The reported gains start at unity and the peak at zero, so getters and meters read as idle
    // before the first block.
    band.lastLimiterGain = 1.0f;
    band.lastCompressorGain[0] = 1.0f;
    band.lastCompressorGain[1] = 1.0f;
    band.lastPeak = 0.0f;
}

void initVirtualBassAndSubwoofer(MultiBandInstance& mb)
{
    MultiBandVirtualBass& vb = mb.virtualBassStage;
    vb = MultiBandVirtualBass{};
    // The stage counts as active from the start, so its final 850 Hz high-pass shapes the output.
    // It feeds neither band until a core record clears bandBypass, and with maxBoost 1 its gain
    // stays at 1.
    vb.bypass = 0;
    vb.bandBypass[0] = 1;
    vb.bandBypass[1] = 1;
    vb.recoveryLevel = 1.0f;
    vb.inverseThreshold = 1.0f;
    vb.levelTarget = 1.0f;
    vb.gain = 1.0f;
    vb.maxBoost = 1.0f;
    vb.responseIndex = 0;
    // Placeholder until the sample-rate routine reads the store's record (a 0 Hz corner is raised to the
    // lowest usable one).
    vb.lowPass.q = 0.1f;
    vb.lowPass.frequency = 20.0f;
    compute_rlpf(&vb.lowPass, mb.sampleRate);
    LinkwitzRileyInit(&vb.finalHighPass, vb.finalHighPassState);
    LinkwitzRileyFilterSetFreqAndIsLowPass(&vb.finalHighPass, kDefaultCrossoverHz, mb.sampleRate, 0);

    MultiBandSubwoofer& sub = mb.subwoofer;
    // Bands 0, 1 and 2 go to the subwoofer by default whenever the caller passes an aux buffer.
    sub.bandMask = 7;
    sub.gain = 1.0f;
    sub.userGain = 1.0f;
    sub.delay = 0.0f;
    sub.phase = 0;
    LookAheadInit(&sub.delayLine);
}

// Record levels reach the dB setters as 20 log10(value); a non-positive value gives -inf or NaN, which the
// setters turn into silence.
float linearToDb(float value)
{
    return 20.0f * std::log10(value);
}

void setBandBypassMeters(MetersBlock* meters, int band)
{
    // Unity gain and zero peak are what a band shows when it did no work this block.
    meters->values[kMeterBandGain0 + band] = 1.0f;
    meters->values[kMeterBandPeak0 + band] = 0.0f;
}

// Every history initBand() clears, without touching the band's settings or coefficients.
void resetBandAudio(MultiBandBand& band)
{
    for (LinkwitzRileyState* states :
         {band.highPassAState, band.lowPassAState, band.highPassBState, band.lowPassBState})
        for (int ch = 0; ch < kMultiBandChannels; ++ch)
            states[ch] = LinkwitzRileyState{};
    for (AllPassFilter& section : band.allPass)
        for (AllPassHistory& history : section.history)
            history = AllPassHistory{};
    // Only audio history is cleared: thresholds, ratios and time constants stay as set.
    CompressorResetAudio(&band.compressor, band.envelope);
    // Only the limiter's running state is reinitialised; its settings live in band.limiter and are
    // kept.
    W1LimiterInit(&band.limiterState);
    for (LookAheadLine& line : band.lookAhead)
        LookAheadInit(&line);
    for (int eq = 0; eq < kMultiBandDetectorEqs; ++eq)
        LatticeResetAudio(&band.eq[eq], band.eqState[eq]);
    band.lastLimiterGain = 1.0f;
    band.lastCompressorGain[0] = 1.0f;
    band.lastCompressorGain[1] = 1.0f;
    band.lastPeak = 0.0f;
}

// Tracks where the band's signal currently is: in the caller's samples (read only) until the first
// active stage writes the working buffer.
struct BandSignal
{
    // Points at the caller's interleaved samples until a stage writes the band elsewhere; each
    // later stage reads from here.
    const float* source;
    // Scratch buffer that the crossover stages write into, shared by all bands of the block.
    float* working;
};

// The active filter sections of a band's crossover, in processing order: Linkwitz-Riley sections, then
// (parallel mode) all-pass sections.
struct CrossoverChain
{
    // At most four sections: A and B of each side when both sides use an 8th-order slope.
    const LinkwitzRileyFilter* sections[4];
    LinkwitzRileyState* states[4];
    int sectionCount = 0;
    AllPassFilter* allPasses[kMultiBandAllPassSections];
    int allPassCount = 0;
};

// The first section of one side and, for an 8th-order slope, the second. A bypassed section is left
// out (the second one has no bypass of its own in the module, but its flag is honoured).
void addSide(CrossoverChain& chain, const LinkwitzRileyFilter* first, LinkwitzRileyState* firstStates,
             const LinkwitzRileyFilter* second, LinkwitzRileyState* secondStates, int use8thOrder)
{
    if (!first->bypass)
    {
        chain.sections[chain.sectionCount] = first;
        chain.states[chain.sectionCount++] = firstStates;
    }
    if (use8thOrder && !second->bypass)
    {
        chain.sections[chain.sectionCount] = second;
        chain.states[chain.sectionCount++] = secondStates;
    }
}

void addLowPass(CrossoverChain& chain, MultiBandBand& band)
{
    addSide(chain, &band.lowPassA, band.lowPassAState, &band.lowPassB, band.lowPassBState,
            band.lowPass8thOrder);
}

void addHighPass(CrossoverChain& chain, MultiBandBand& band)
{
    addSide(chain, &band.highPassA, band.highPassAState, &band.highPassB, band.highPassBState,
            band.highPass8thOrder);
}

template <int C> void runCrossover(BandSignal& signal, const CrossoverChain& chain, int frames)
{
    // An empty block leaves the signal where it is, still pointing at the caller's samples.
    if (frames < 1)
        return;
    for (int i = 0; i < chain.sectionCount; ++i)
    {
        // The first pass reads the caller's samples and writes working; each later pass filters
        // working in place.
        linkwitzRileyPass<C>(chain.sections[i], chain.states[i], signal.source, signal.working, frames);
        signal.source = signal.working;
    }
    for (int i = 0; i < chain.allPassCount; ++i)
    {
        allPassPass<C>(chain.allPasses[i], signal.source, signal.working, frames);
        signal.source = signal.working;
    }
}

// Subtractive modes: the band's own signal, negated, is kept for its neighbour; the neighbour's stored
// signal (if given) is added to the band.
template <int C> void storeAndSubtract(BandSignal& signal, float* stored, const float* neighbour, int frames)
{
    // Without a neighbour the band keeps reading its previous source; only an added neighbour
    // moves it to working.
    storeNegatedAndAdd<C>(signal.source, stored, neighbour, signal.working, frames);
    if (neighbour != nullptr)
        signal.source = signal.working;
}

// A disabled band in a subtractive mode still hands its crossover signal (first section only) to the
// neighbour that subtracts it.
template <int C> void storeDisabledBand(MultiBandInstance& mb, int b, const float* samples, int frames)
{
    MultiBandBand& band = mb.bands[b];
    const bool ascending = mb.crossoverMode == kCrossoverAscending;
    // Ascending chains hand on the low-pass side and descending ones the high-pass side, the same
    // side an enabled band stores in processBand.
    const LinkwitzRileyFilter* first = ascending ? &band.lowPassA : &band.highPassA;
    LinkwitzRileyState* states = ascending ? band.lowPassAState : band.highPassAState;
    BandSignal signal{samples, mb.stored[b]};
    if (!first->bypass && frames > 0)
    {
        linkwitzRileyPass<C>(first, states, samples, mb.stored[b], frames);
        signal.source = mb.stored[b];
    }
    // With the first section bypassed, the neighbour receives the negated, unfiltered input.
    for (int k = 0; k < frames * C; ++k)
        mb.stored[b][k] = -signal.source[k];
}

template <int C>
void processBand(MultiBandInstance& mb, int b, int enabledBands, const float* samples, float* sub,
                 int frames)
{
    MultiBandBand& band = mb.bands[b];
    MetersBlock* meters = mb.meters;
    float* gainMeter = &meters->values[kMeterBandGain0 + b];
    const int mode = mb.crossoverMode;

    // In parallel and default modes a disabled band adds nothing to the output or to the
    // subwoofer.
    if (!band.enabled)
    {
        setBandBypassMeters(meters, b);
        if (mode == kCrossoverAscending || mode == kCrossoverDescending)
            storeDisabledBand<C>(mb, b, samples, frames);
        return;
    }

    BandSignal signal{samples, mb.working};
    // Virtual bass reaches only bands 0 and 1. Each channel becomes the mean of the virtual-bass
    // mono and the band input, so 0.4 and 0.2 give 0.3.
    if (virtualBassActive(mb) && b < 2 && !mb.virtualBassStage.bandBypass[b])
    {
        for (int n = 0; n < frames; ++n)
            for (int ch = 0; ch < C; ++ch)
                mb.working[n * C + ch] = (mb.virtualBass[n] + samples[n * C + ch]) * 0.5f;
        signal.source = mb.working;
    }

    CrossoverChain chain;
    switch (mode)
    {
    // In parallel mode each band is its own low-pass and high-pass of the input, followed by the
    // all-pass sections its mask enables.
    case kCrossoverParallel:
        addLowPass(chain, band);
        addHighPass(chain, band);
        for (AllPassFilter& section : band.allPass)
            if (!section.bypass)
                chain.allPasses[chain.allPassCount++] = &section;
        runCrossover<C>(signal, chain, frames);
        break;
    // In ascending mode, band b is its low-pass with band b-1's stored, negated signal added, so
    // band b-1's part is removed. Band 0 has no lower neighbour and takes its high-pass as well.
    case kCrossoverAscending:
        addLowPass(chain, band);
        runCrossover<C>(signal, chain, frames);
        storeAndSubtract<C>(signal, mb.stored[b], b > 0 ? mb.stored[b - 1] : nullptr, frames);
        if (b == 0)
        {
            CrossoverChain highPass;
            addHighPass(highPass, band);
            runCrossover<C>(signal, highPass, frames);
        }
        break;
    // Descending mode mirrors this from the top: band b is its high-pass with band b+1's stored
    // signal added. The neighbour test uses the enabled-band count, not the number of bands.
    case kCrossoverDescending:
        addHighPass(chain, band);
        runCrossover<C>(signal, chain, frames);
        storeAndSubtract<C>(signal, mb.stored[b], b < enabledBands - 1 ? mb.stored[b + 1] : nullptr, frames);
        // The extra low-pass goes to the band whose index is one below the enabled count, such as
        // band 2 with three bands enabled. With one band enabled, it goes to whichever band is
        // flagged as last.
        if ((b == enabledBands - 1 && enabledBands > 1) || (enabledBands == 1 && band.isLastBand))
        {
            CrossoverChain lowPass;
            addLowPass(lowPass, band);
            runCrossover<C>(signal, lowPass, frames);
        }
        break;
    // Any other mode value low-passes the band and does nothing more.
    default:
        addLowPass(chain, band);
        runCrossover<C>(signal, chain, frames);
        break;
    }

    // Every type but the limiter (which delays by itself) passes the look-ahead line; the detector EQ
    // shapes only the side chain of the compressor and the limiter.
    const float* bandOutput = mb.delayed;
    switch (band.type)
    {
    case kBandTypeCompressor:
    {
        // The detector pass fills delayed with the look-ahead output and returns the side chain.
        // The compressor then works on delayed in place and returns one gain, which both channel
        // readouts share.
        const float* sideChain = detectorPass<C, true>(band, signal.source, mb.delayed, mb.working, frames);
        const float gain = compressBand<C>(band, mb.delayed, sideChain, frames);
        for (int ch = 0; ch < C; ++ch)
            band.lastCompressorGain[ch] = gain;
        *gainMeter = gain;
        break;
    }
    case kBandTypeLimiter:
    {
        // The side chain must not overwrite the limiter's input; the output goes wherever is free.
        float* sideBuffer = signal.source == mb.working ? mb.delayed : mb.working;
        const float* sideChain = detectorPass<C, false>(band, signal.source, nullptr, sideBuffer, frames);
        // The limiter writes in place when the band is already in working, and into delayed
        // otherwise.
        float* output = signal.source == mb.working ? mb.working : mb.delayed;
        const float gain =
            w1limit(C, &band.limiterState, &band.limiter, signal.source, output, sideChain, frames);
        // A bypassed limiter writes nothing: the band passes undelayed.
        bandOutput = band.limiter.bypass ? signal.source : output;
        band.lastLimiterGain = gain;
        *gainMeter = gain;
        break;
    }
    case kBandTypeClipper:
        lookAheadPass<C>(band.lookAhead, signal.source, mb.delayed, frames);
        // Each channel is clipped separately, stepping C samples through the interleaved buffer.
        for (int ch = 0; ch < C; ++ch)
            clip(&band.clipper, C, mb.delayed + ch, frames, C);
        *gainMeter = 1.0f;
        break;
    case kBandTypeGain:
        lookAheadPass<C>(band.lookAhead, signal.source, mb.delayed, frames);
        for (int ch = 0; ch < C; ++ch)
            scaleBuffer(C, mb.delayed + ch, frames, band.gainOnlyGain);
        *gainMeter = 1.0f;
        break;
    default:
        // No dynamics stage: nothing reduces the gain.
        lookAheadPass<C>(band.lookAhead, signal.source, mb.delayed, frames);
        *gainMeter = 1.0f;
        break;
    }

    float peaks[C];
    if (routesToSubwoofer(mb, b, sub))
    {
        // The band leaves the main output and joins the subwoofer sum in mono; its level meter shows the
        // mono signal.
        float peak = 0.0f;
        for (int n = 0; n < frames; ++n)
        {
            // mono averages the two channels, or takes the single sample.
            const float mono = C == 2 ? (bandOutput[n * C] + bandOutput[n * C + 1]) / 2.0f : bandOutput[n];
            if (std::fabs(mono) > peak)
                peak = std::fabs(mono);
            // sub sums every routed band, so it must be cleared before the first band runs.
            sub[n] = sub[n] + mono;
        }
        for (int ch = 0; ch < C; ++ch)
            peaks[ch] = peak;
    }
    else
    {
        // Bands not routed to the subwoofer add into mb.output, which also yields their
        // per-channel peaks.
        accumulatePass<C>(bandOutput, mb.output, peaks, frames);
    }
    // With two channels the level meter shows channel 1, as a per-channel meter update would leave it.
    band.lastPeak = peaks[C - 1];
    meters->values[kMeterBandPeak0 + b] = peaks[C - 1];
}

template <int C> void processBands(MultiBandInstance& mb, const float* samples, float* sub, int frames)
{
    // Descending bands read their upper neighbour's stored signal, so the enabled count is taken
    // first and bands run from the top down. The other modes run upwards, so band b-1 has stored
    // its signal before band b reads it.
    if (mb.crossoverMode == kCrossoverDescending)
    {
        int enabledBands = 0;
        for (const MultiBandBand& band : mb.bands)
            enabledBands += band.enabled ? 1 : 0;
        for (int b = kMultiBandMaxBands - 1; b >= 0; --b)
            processBand<C>(mb, b, enabledBands, samples, sub, frames);
    }
    else
    {
        // The enabled count is read only in descending mode, so 0 is passed here.
        for (int b = 0; b < kMultiBandMaxBands; ++b)
            processBand<C>(mb, b, 0, samples, sub, frames);
    }
}
} // namespace

MultiBandInstance* MultiBandGetInstanceState(int instance)
{
    // Null for an index outside the live count.
    return isValid(instance) ? &sInstances[instance] : nullptr;
}

int MultiBandInit(int count)
{
    // Too many instances is refused with no change; a negative count leaves none live.
    if (count > kMaxInstances)
        return -1;
    sNumInstances = count < 0 ? 0 : count;
    for (int i = 0; i < sNumInstances; ++i)
    {
        MultiBandInstance& mb = sInstances[i];
        // The rate is set before the bands and the virtual-bass stage are designed, because both
        // read it.
        mb.sampleRate = kDefaultSampleRate;
        mb.bypass = 0;
        for (int b = 0; b < kMultiBandMaxBands; ++b)
        {
            initBand(mb.bands[b], mb.sampleRate);
            // The top band is flagged as last until a record says otherwise.
            mb.bands[b].isLastBand = b == kMultiBandMaxBands - 1 ? 1 : 0;
        }
        std::memset(mb.stored, 0, sizeof(mb.stored));
        std::memset(mb.virtualBass, 0, sizeof(mb.virtualBass));
        initVirtualBassAndSubwoofer(mb);
        mb.crossoverMode = kCrossoverParallel;
        // Re-reads the store's records to replace the defaults; if the store has none, only the
        // rate is set.
        MultiBandSetSampleRate(i, kDefaultSampleRate);
        // Meters are fetched last; the processing entry point does nothing while they are null.
        mb.meters = VYKCommGetMeters(i);
    }
    return 0;
}

void MultiBandSetSampleRate(int instance, int rate)
{
    if (!isValid(instance) || rate < 1)
        return;
    MultiBandInstance& mb = sInstances[instance];
    mb.sampleRate = rate;
    // The store block is kNumBands band records followed directly by the core record.
    auto* records = static_cast<MultiBandBandBlock*>(VYKCommGetBlockData(kBlockMultiBand, instance, nullptr));
    if (records == nullptr)
        return;
    const auto* core = reinterpret_cast<const MultiBandCoreBlock*>(records + kNumBands);
    for (int r = 0; r < kNumBands; ++r)
    {
        const MultiBandBandBlock& record = records[r];
        // The record's own bandIndex picks the band, not its position; records with an
        // out-of-range index are skipped.
        const int b = record.bandIndex;
        if (!isBand(b))
            continue;
        MultiBandBand& band = mb.bands[b];
        // Goes through the public setter, so the all-pass copies of the crossover and, for band 0,
        // the final high-pass follow the new rate too.
        MultiBandLinkwitzRileyFilterSetFreqAndIsLowPass(instance, b, truncateHz(record.highPassFreq), 0);
        MultiBandLinkwitzRileyFilterSetFreqAndIsLowPass(instance, b, truncateHz(record.lowPassFreq), 1);
        W1LimiterUpdateCoeff(&band.limiter, rate);
        CompressorSetAttack(&band.compressor, record.compAttackMs, static_cast<float>(rate));
        CompressorSetRelease(&band.compressor, record.compReleaseMs, static_cast<float>(rate));
        // The all-pass Q from the core record is redesigned for every section of this band.
        for (AllPassFilter& section : band.allPass)
            AllPassSetQuality(&section, rate, core->allPassQ);
        for (int eq = 0; eq < kMultiBandDetectorEqs; ++eq)
        {
            const EqBandBlock& section = record.detectorEq[eq];
            LatticeSetFreqAndQ(&band.eq[eq], truncateHz(section.freq), rate, section.q);
        }
    }
    // The corner is set first, then the Q, and the corner is clamped against the new rate.
    MultiBandResonantLPFSetFreq(instance, truncateHz(core->resonantLowPassFreq));
    MultiBandResonantLPFSetQfactor(instance, core->resonantLowPassQ);
    // The delay is converted to samples again at the new rate.
    MultiBandSubwooferSetDelay(instance, core->subwooferDelayMs);
}

void MultiBandResetAudio(int instance)
{
    if (!isValid(instance))
        return;
    MultiBandInstance& mb = sInstances[instance];
    for (MultiBandBand& band : mb.bands)
        resetBandAudio(band);
    // Block scratch, rewritten before it is read; cleared all the same so that none of the instance's
    // past audio stays behind a reset.
    std::memset(mb.working, 0, sizeof(mb.working));
    std::memset(mb.delayed, 0, sizeof(mb.delayed));
    std::memset(mb.stored, 0, sizeof(mb.stored));
    std::memset(mb.virtualBass, 0, sizeof(mb.virtualBass));
    std::memset(mb.output, 0, sizeof(mb.output));

    MultiBandVirtualBass& vb = mb.virtualBassStage;
    // The virtual-bass gain control restarts from unity.
    vb.gain = 1.0f;
    // Clears the low-pass history while keeping its coefficients.
    vb.lowPass.x1 = vb.lowPass.x2 = vb.lowPass.y1 = vb.lowPass.y2 = 0.0f;
    for (LinkwitzRileyState& state : vb.finalHighPassState)
        state = LinkwitzRileyState{};
    LookAheadInit(&mb.subwoofer.delayLine);

    MetersBlock* meters = mb.meters;
    // Without meters the audio state is still reset; only the meter values are skipped.
    if (meters == nullptr)
        return;
    meters->values[kMeterVirtualBassGain] = 1.0f;
    meters->values[kMeterMultiBandPeak0] = 0.0f;
    meters->values[kMeterMultiBandPeak1] = 0.0f;
    for (int b = 0; b < kMultiBandMaxBands; ++b)
        setBandBypassMeters(meters, b);
}

void MultiBandSetAll(int instance, MasterBlock* master)
{
    if (!isValid(instance) || master == nullptr)
        return;
    // The core record goes first, so the all-pass Q is in place before a band record retunes any
    // all-pass frequency.
    MultiBandSetCore(instance, &master->multiBandCore);
    for (MultiBandBandBlock& band : master->bands)
        MultiBandSetBand(instance, &band);
}

void MultiBandSetCore(int instance, MultiBandCoreBlock* core)
{
    if (!isValid(instance) || core == nullptr)
        return;
    MultiBandInstance& mb = sInstances[instance];
    mb.bypass = core->bypass;

    // The record says which bands receive virtual bass; the stage keeps the inverse as a per-band
    // bypass.
    mb.virtualBassStage.bandBypass[0] = core->virtualBassIntoBand0 ? 0 : 1;
    mb.virtualBassStage.bandBypass[1] = core->virtualBassIntoBand1 ? 0 : 1;
    MultiBandVirtualBassSetBypass(instance, core->virtualBassBypass);
    // Settings that cost a logarithm and a power, or the low-pass design, are recomputed only when their
    // fields changed; the rest are plain stores.
    if (VYKCommCheckParamChanged(&core->virtualBassRecovery))
        MultiBandVirtualBassSetRecLevel_dB(instance, linearToDb(core->virtualBassRecovery));
    if (VYKCommCheckParamChanged(&core->virtualBassThreshold))
        MultiBandVirtualBassSetThresh_dB(instance, linearToDb(core->virtualBassThreshold));
    if (VYKCommCheckParamChanged(&core->virtualBassLevelTarget))
        MultiBandVirtualBassSetLevelTarget_dB(instance, linearToDb(core->virtualBassLevelTarget));
    if (VYKCommCheckParamChanged(&core->virtualBassMaxBoost))
        MultiBandVirtualBassSetMaxBoost_dB(instance, linearToDb(core->virtualBassMaxBoost));
    MultiBandVirtualBassSetRespTimeIdx(instance, core->virtualBassResponse);
    // A change to either field reapplies both, corner first; each call redesigns the section.
    if (VYKCommCheckParamChanged(&core->resonantLowPassFreq) || VYKCommCheckParamChanged(&core->resonantLowPassQ))
    {
        MultiBandResonantLPFSetFreq(instance, truncateHz(core->resonantLowPassFreq));
        MultiBandResonantLPFSetQfactor(instance, core->resonantLowPassQ);
    }
    MultiBandSubwooferSetBandMask(instance, core->subwooferBandMask);
    if (VYKCommCheckParamChanged(&core->subwooferDelayMs))
        MultiBandSubwooferSetDelay(instance, core->subwooferDelayMs);
    MultiBandSubwooferSetGain(instance, core->subwooferGain);
    MultiBandSubwooferSetUserGain(instance, core->subwooferUserGain);
    MultiBandSubwooferSetPhaseEnabled(instance, core->subwooferPhase);

    // The all-pass Q is written to every section of every band on each call, not only when it
    // changed.
    for (MultiBandBand& band : mb.bands)
    {
        for (AllPassFilter& section : band.allPass)
            AllPassSetQuality(&section, mb.sampleRate, core->allPassQ);
    }
}

void MultiBandSetBand(int instance, MultiBandBandBlock* record)
{
    if (!isValid(instance) || record == nullptr || !isBand(record->bandIndex))
        return;
    MultiBandInstance& mb = sInstances[instance];
    const int b = record->bandIndex;
    MultiBandBand& band = mb.bands[b];
    const int rate = mb.sampleRate;

    // bandOff is inverted: zero means the band runs.
    band.enabled = record->bandOff == 0 ? 1 : 0;
    band.type = record->bandType;
    band.highPass8thOrder = record->highPass8thOrder;
    band.lowPass8thOrder = record->lowPass8thOrder;

    // Only section A of each side takes the enable flag; section B keeps its own bypass, which
    // addSide also honours.
    LinkwitzRileyFilterSetBypass(&band.highPassA, record->highPassEnabled == 0 ? 1 : 0);
    if (VYKCommCheckParamChanged(&record->highPassFreq))
        MultiBandLinkwitzRileyFilterSetFreqAndIsLowPass(instance, b, truncateHz(record->highPassFreq), 0);
    LinkwitzRileyFilterSetBypass(&band.lowPassA, record->lowPassEnabled == 0 ? 1 : 0);
    if (VYKCommCheckParamChanged(&record->lowPassFreq))
        MultiBandLinkwitzRileyFilterSetFreqAndIsLowPass(instance, b, truncateHz(record->lowPassFreq), 1);

    for (int eq = 0; eq < kMultiBandDetectorEqs; ++eq)
    {
        EqBandBlock& section = record->detectorEq[eq];
        LatticeSetBypass(&band.eq[eq], section.bypass);
        // Frequency and Q are redesigned together when either changed; the bypass and the gain are
        // plain stores applied on every call.
        if (VYKCommCheckParamChanged(&section.freq) || VYKCommCheckParamChanged(&section.q))
            LatticeSetFreqAndQ(&band.eq[eq], truncateHz(section.freq), rate, section.q);
        LatticeSetGain(&band.eq[eq], section.gain);
    }

    CompressorSetBypass(&band.compressor, record->compBypass);
    if (VYKCommCheckParamChanged(&record->compAttackMs))
        CompressorSetAttack(&band.compressor, record->compAttackMs, static_cast<float>(rate));
    if (VYKCommCheckParamChanged(&record->compReleaseMs))
        CompressorSetRelease(&band.compressor, record->compReleaseMs, static_cast<float>(rate));
    if (VYKCommCheckParamChanged(&record->compMakeupGain))
        CompressorSetMakeupGain(&band.compressor, record->compMakeupGain);
    if (VYKCommCheckParamChanged(&record->compThreshold))
        CompressorSetThreshold(&band.compressor, record->compThreshold);
    if (VYKCommCheckParamChanged(&record->compRatioRecip))
        CompressorSetRatio(&band.compressor, reciprocal(record->compRatioRecip));

    W1LimiterSetBypass(&band.limiter, record->limiterBypass);
    if (VYKCommCheckParamChanged(&record->limiterInputGain) ||
        VYKCommCheckParamChanged(&record->limiterThreshold) || VYKCommCheckParamChanged(&record->limiterClip))
    {
        W1LimiterSetInputGainAndThresholdAndClip(&band.limiter, record->limiterInputGain,
                                                 record->limiterThreshold, record->limiterClip);
    }
    if (VYKCommCheckParamChanged(&record->limiterReleaseMs))
        W1LimiterSetReleaseTime(&band.limiter, record->limiterReleaseMs, rate);

    // A zero softClip selects kClipperHard; any other value passes mode 0.
    ClipperSetSoftHard(&band.clipper, record->softClip == 0 ? kClipperHard : 0);
    if (VYKCommCheckParamChanged(&record->clipperThreshold))
        ClipperSetThresh(&band.clipper, record->clipperThreshold);
    if (VYKCommCheckParamChanged(&record->clipperOutputGain))
        ClipperSetOutput(&band.clipper, record->clipperOutputGain);

    if (VYKCommCheckParamChanged(&record->gainOnlyGain))
        band.gainOnlyGain = clampLinearGain(record->gainOnlyGain);

    // Bit k of the mask enables all-pass section k of this band.
    MultiBandAllPassSetMask(instance, b, record->allPassMask);
    if (b == 0)
        mb.crossoverMode = crossoverModeByte(record);
    // Each band's record sets that band's last flag, which descending mode reads when only one
    // band is enabled.
    band.isLastBand = isLastBandByte(record);
}

void MultiBandSetBypass(int instance, int flag)
{
    if (isValid(instance))
        sInstances[instance].bypass = flag;
}

int MultiBandGetBypass(int instance)
{
    return isValid(instance) ? sInstances[instance].bypass : 0;
}

void MultiBandSetBandType(int instance, int band, int type)
{
    if (MultiBandBand* b = bandOf(instance, band))
        b->type = type;
}

void MultiBandSetBandEnabled(int instance, int band, int enabled)
{
    if (MultiBandBand* b = bandOf(instance, band))
        b->enabled = enabled;
}

void MultiBandSetIsLastBand(int instance, int band, int flag)
{
    if (MultiBandBand* b = bandOf(instance, band))
        b->isLastBand = flag;
}

void MultiBandSetCrossoverMode(int instance, int mode)
{
    // Any value is stored; a value the crossover switch doesn't name falls through to a plain
    // low-pass.
    if (isValid(instance))
        sInstances[instance].crossoverMode = mode;
}

void MultiBandSet8thOrderEnabled(int instance, int band, int flag, int isLowPass)
{
    // Only the flag is stored; the B section already carries that side's design.
    if (MultiBandBand* b = bandOf(instance, band))
        (isLowPass ? b->lowPass8thOrder : b->highPass8thOrder) = flag;
}

void MultiBandLinkwitzRileyFilterSetBypass(int instance, int band, int flag, int isLowPass)
{
    if (MultiBandBand* b = bandOf(instance, band))
        LinkwitzRileyFilterSetBypass(isLowPass ? &b->lowPassA : &b->highPassA, flag);
}

void MultiBandLinkwitzRileyFilterSetFreqAndIsLowPass(int instance, int band, int freqHz, int isLowPass)
{
    MultiBandBand* b = bandOf(instance, band);
    if (b == nullptr)
        return;
    MultiBandInstance& mb = sInstances[instance];
    const int rate = mb.sampleRate;
    // Band k's high-pass is crossover k, so section starts at the band index and moves up by one
    // for a low-pass.
    int section = band;
    if (isLowPass)
    {
        // Both sections are redesigned so that the 8th-order flag can switch without a new design.
        LinkwitzRileyFilterSetFreqAndIsLowPass(&b->lowPassA, freqHz, rate, 1);
        LinkwitzRileyFilterSetFreqAndIsLowPass(&b->lowPassB, freqHz, rate, 1);
        section = band + 1; // band k's low-pass is the crossover to band k + 1
    }
    else
    {
        LinkwitzRileyFilterSetFreqAndIsLowPass(&b->highPassA, freqHz, rate, 0);
        LinkwitzRileyFilterSetFreqAndIsLowPass(&b->highPassB, freqHz, rate, 0);
        // Band 0's high-pass also sets the corner of the virtual-bass final high-pass.
        if (band == 0)
            LinkwitzRileyFilterSetFreqAndIsLowPass(&mb.virtualBassStage.finalHighPass, freqHz, rate, 0);
    }
    // When section passes the last all-pass index, only the crossover itself changes; for example,
    // band 1's low-pass is section 2.
    if (section >= kMultiBandAllPassSections)
        return;
    // Every band carries an all-pass copy of each crossover's phase, so moving a crossover retunes it
    // in all bands.
    for (MultiBandBand& other : mb.bands)
        AllPassSetFreq(&other.allPass[section], freqHz, rate);
}

void MultiBandAllPassSetMask(int instance, int band, int mask)
{
    if (MultiBandBand* b = bandOf(instance, band))
    {
        // A set bit k enables section k: mask 5 enables sections 0 and 2 and bypasses the rest.
        for (int k = 0; k < kMultiBandAllPassSections; ++k)
            AllPassSetBypass(&b->allPass[k], (mask >> k) & 1 ? 0 : 1);
    }
}

void MultiBandAllPassSetFreq(int instance, int band, int section, int freqHz)
{
    MultiBandBand* b = bandOf(instance, band);
    // The section index is range-checked here, while bandOf covers the instance and the band.
    if (b != nullptr && section >= 0 && section < kMultiBandAllPassSections)
        AllPassSetFreq(&b->allPass[section], freqHz, sInstances[instance].sampleRate);
}

void MultiBandAllPassSetQuality(int instance, int band, int section, float q)
{
    MultiBandBand* b = bandOf(instance, band);
    if (b != nullptr && section >= 0 && section < kMultiBandAllPassSections)
        AllPassSetQuality(&b->allPass[section], sInstances[instance].sampleRate, q);
}

namespace
{
LatticeFilter* detectorEq(int instance, int band, int eq)
{
    MultiBandBand* b = bandOf(instance, band);
    // Null for a bad instance, band or EQ index, so the three EQ setters below do nothing then.
    return b != nullptr && eq >= 0 && eq < kMultiBandDetectorEqs ? &b->eq[eq] : nullptr;
}
} // namespace

void MultiBandEqSetBypass(int instance, int band, int eq, int flag)
{
    if (LatticeFilter* filter = detectorEq(instance, band, eq))
        LatticeSetBypass(filter, flag);
}

void MultiBandEqSetFreqAndQ(int instance, int band, int eq, int freqHz, float q)
{
    if (LatticeFilter* filter = detectorEq(instance, band, eq))
        LatticeSetFreqAndQ(filter, freqHz, sInstances[instance].sampleRate, q);
}

void MultiBandEqSetGain(int instance, int band, int eq, float gain)
{
    if (LatticeFilter* filter = detectorEq(instance, band, eq))
        LatticeSetGain(filter, gain);
}

void MultiBandCompressorSetBypass(int instance, int band, int flag)
{
    if (MultiBandBand* b = bandOf(instance, band))
        CompressorSetBypass(&b->compressor, flag);
}

void MultiBandCompressorSetAttack(int instance, int band, float ms)
{
    if (MultiBandBand* b = bandOf(instance, band))
        CompressorSetAttack(&b->compressor, ms, static_cast<float>(sInstances[instance].sampleRate));
}

void MultiBandCompressorSetRelease(int instance, int band, float ms)
{
    if (MultiBandBand* b = bandOf(instance, band))
        CompressorSetRelease(&b->compressor, ms, static_cast<float>(sInstances[instance].sampleRate));
}

void MultiBandCompressorSetMakeupGain(int instance, int band, float gain)
{
    if (MultiBandBand* b = bandOf(instance, band))
        CompressorSetMakeupGain(&b->compressor, gain);
}

void MultiBandCompressorSetThreshold(int instance, int band, float threshold)
{
    if (MultiBandBand* b = bandOf(instance, band))
        CompressorSetThreshold(&b->compressor, threshold);
}

void MultiBandCompressorSetRatio(int instance, int band, float ratio)
{
    if (MultiBandBand* b = bandOf(instance, band))
        CompressorSetRatio(&b->compressor, ratio);
}

void MultiBandCompressorSetMakeupGain_dB(int instance, int band, float dB)
{
    // The dB forms convert the value and reuse the linear setter, inheriting its checks.
    MultiBandCompressorSetMakeupGain(instance, band, dbToGain(dB));
}

void MultiBandCompressorSetThreshold_dB(int instance, int band, float dB)
{
    MultiBandCompressorSetThreshold(instance, band, dbToGain(dB));
}

void MultiBandW1LimiterSetBypass(int instance, int band, int flag)
{
    if (MultiBandBand* b = bandOf(instance, band))
        W1LimiterSetBypass(&b->limiter, flag);
}

void MultiBandW1LimiterSetInputGainAndThresholdAndClip(int instance, int band, float inputGain,
                                                       float threshold, float clip)
{
    if (MultiBandBand* b = bandOf(instance, band))
        W1LimiterSetInputGainAndThresholdAndClip(&b->limiter, inputGain, threshold, clip);
}

void MultiBandW1LimiterSetReleaseTime(int instance, int band, float ms)
{
    if (MultiBandBand* b = bandOf(instance, band))
        W1LimiterSetReleaseTime(&b->limiter, ms, sInstances[instance].sampleRate);
}

void MultiBandW1LimiterUpdateCoeff(int instance, int band)
{
    if (MultiBandBand* b = bandOf(instance, band))
        W1LimiterUpdateCoeff(&b->limiter, sInstances[instance].sampleRate);
}

void MultiBandClipperSetSoftHard(int instance, int band, int mode)
{
    if (MultiBandBand* b = bandOf(instance, band))
        ClipperSetSoftHard(&b->clipper, mode);
}

void MultiBandClipperSetThresh(int instance, int band, float gain)
{
    if (MultiBandBand* b = bandOf(instance, band))
        ClipperSetThresh(&b->clipper, gain);
}

void MultiBandClipperSetOutput(int instance, int band, float gain)
{
    if (MultiBandBand* b = bandOf(instance, band))
        ClipperSetOutput(&b->clipper, gain);
}

void MultiBandClipperSetThresh_dB(int instance, int band, float dB)
{
    if (MultiBandBand* b = bandOf(instance, band))
        ClipperSetThresh_dB(&b->clipper, dB);
}

void MultiBandClipperSetOutput_dB(int instance, int band, float dB)
{
    if (MultiBandBand* b = bandOf(instance, band))
        ClipperSetOutput_dB(&b->clipper, dB);
}

void MultiBandBypassSetOutputGain(int instance, int band, float gain)
{
    if (MultiBandBand* b = bandOf(instance, band))
        b->gainOnlyGain = clampLinearGain(gain);
}

void MultiBandBypassSetOutputGain_dB(int instance, int band, float dB)
{
    MultiBandBypassSetOutputGain(instance, band, dbToGain(dB));
}

void MultiBandCompressorGetGainReduction(int instance, int band, float* gain0, float* gain1)
{
    const MultiBandBand* b = bandOf(instance, band);
    // A bad instance or band reads as unity gain. processBand stores the same linked gain in both
    // entries.
    if (gain0 != nullptr)
        *gain0 = b != nullptr ? b->lastCompressorGain[0] : 1.0f;
    if (gain1 != nullptr)
        *gain1 = b != nullptr ? b->lastCompressorGain[1] : 1.0f;
}

float MultiBandGetLimiterGainReduction(int instance, int band)
{
    const MultiBandBand* b = bandOf(instance, band);
    // Unity when the instance or band is out of range.
    return b != nullptr ? b->lastLimiterGain : 1.0f;
}

namespace
{
MultiBandVirtualBass* virtualBassOf(int instance)
{
    return isValid(instance) ? &sInstances[instance].virtualBassStage : nullptr;
}

MultiBandSubwoofer* subwooferOf(int instance)
{
    return isValid(instance) ? &sInstances[instance].subwoofer : nullptr;
}

// A linear level from dB, 0 .. +40 dB; NaN (and the NaN of a broken record) gives 0.
float virtualBassLevel(float dB)
{
    return clampLinearGain(dbToGainByTwentieth(dB));
}
} // namespace

void MultiBandVirtualBassSetBypass(int instance, int flag)
{
    if (MultiBandVirtualBass* vb = virtualBassOf(instance))
        vb->bypass = flag;
}

void MultiBandVirtualBassSetBandBypass(int instance, int band, int flag)
{
    MultiBandVirtualBass* vb = virtualBassOf(instance);
    // Only bands 0 and 1 can take virtual bass; any other band index is ignored.
    if (vb != nullptr && (band == 0 || band == 1))
        vb->bandBypass[band] = flag;
}

void MultiBandVirtualBassSetRecLevel_dB(int instance, float dB)
{
    if (MultiBandVirtualBass* vb = virtualBassOf(instance))
        vb->recoveryLevel = virtualBassLevel(dB);
}

void MultiBandVirtualBassSetThresh_dB(int instance, float dB)
{
    // The sign of dB is dropped and its size capped at 40, so -20 dB and +20 dB give the same
    // inverse threshold; the synthesis drive scales with it.
    if (MultiBandVirtualBass* vb = virtualBassOf(instance))
        vb->inverseThreshold =
            dbToGainByTwentieth(clampToRange(std::fabs(dB), 0.0f, kVirtualBassMaxThresholdDb));
}

void MultiBandVirtualBassSetLevelTarget_dB(int instance, float dB)
{
    if (MultiBandVirtualBass* vb = virtualBassOf(instance))
        vb->levelTarget = virtualBassLevel(dB);
}

void MultiBandVirtualBassSetMaxBoost_dB(int instance, float dB)
{
    if (MultiBandVirtualBass* vb = virtualBassOf(instance))
        vb->maxBoost = virtualBassLevel(dB);
}

void MultiBandVirtualBassSetRespTimeIdx(int instance, int index)
{
    // Stored without clamping; synthesis multiplies it by 0.0004 to get each block's gain step.
    if (MultiBandVirtualBass* vb = virtualBassOf(instance))
        vb->responseIndex = index;
}

float MultiBandVirtualBassGetGainMod(int instance)
{
    const MultiBandVirtualBass* vb = virtualBassOf(instance);
    // A bad instance reads 0, not unity.
    return vb != nullptr ? vb->gain : 0.0f;
}

void MultiBandResonantLPFSetFreq(int instance, int freqHz)
{
    MultiBandVirtualBass* vb = virtualBassOf(instance);
    if (vb == nullptr)
        return;
    // At 0 Hz or at half the rate the section's poles sit on the unit circle; keep the corner inside.
    const int rate = sInstances[instance].sampleRate;
    // At 48000 Hz the top is 20000 Hz, and at 16000 Hz it is 7999 Hz. The lower bound is applied
    // last, so at rates of 40 Hz or less the corner is 20 Hz.
    const int highest = std::min(kResonantLowPassMaxHz, (rate - 1) / 2);
    if (!(freqHz <= highest))
        freqHz = highest;
    if (!(freqHz >= kResonantLowPassMinHz))
        freqHz = kResonantLowPassMinHz;
    vb->lowPass.frequency = static_cast<float>(freqHz);
    compute_rlpf(&vb->lowPass, rate);
}

void MultiBandResonantLPFSetQfactor(int instance, float q)
{
    MultiBandVirtualBass* vb = virtualBassOf(instance);
    if (vb == nullptr)
        return;
    // Q is clamped to 0.01 .. 20 before the redesign.
    vb->lowPass.q = clampToRange(q, kResonantLowPassMinQ, kResonantLowPassMaxQ);
    compute_rlpf(&vb->lowPass, sInstances[instance].sampleRate);
}

void MultiBandSubwooferSetBandMask(int instance, int mask)
{
    if (MultiBandSubwoofer* sub = subwooferOf(instance))
        sub->bandMask = mask;
}

void MultiBandSubwooferSetDelay(int instance, float ms)
{
    MultiBandSubwoofer* sub = subwooferOf(instance);
    if (sub == nullptr)
        return;
    ms = clampToRange(ms, 0.0f, kSubwooferMaxDelayMs);
    // Above 48 kHz, 10 ms is longer than the delay line: the delay stops at the line's length.
    const int samples = static_cast<int>(ms / 1000.0f * static_cast<float>(sInstances[instance].sampleRate));
    sub->delay = static_cast<float>(std::min(samples, kLookAheadMaxLength));
}

void MultiBandSubwooferSetGain(int instance, float gain)
{
    if (MultiBandSubwoofer* sub = subwooferOf(instance))
        sub->gain = clampLinearGain(gain);
}

void MultiBandSubwooferSetUserGain(int instance, float gain)
{
    if (MultiBandSubwoofer* sub = subwooferOf(instance))
        sub->userGain = clampLinearGain(gain);
}

void MultiBandSubwooferSetPhaseEnabled(int instance, int flag)
{
    if (MultiBandSubwoofer* sub = subwooferOf(instance))
        sub->phase = flag;
}

void VykMultiBandCompress(int instance, float* samples, float* aux, int frames, int channels)
{
    // A call outside these limits returns with the samples and aux left as given.
    if (!isValid(instance) || samples == nullptr || channels < 1 || channels > kMultiBandChannels ||
        frames < 0 || frames > kMaxFrames)
        return;
    MultiBandInstance& mb = sInstances[instance];
    MetersBlock* meters = mb.meters;
    if (meters == nullptr)
        return;

    // Bypass leaves the samples untouched; the meters show unity gains, zero band peaks and the
    // input's own peaks.
    if (mb.bypass)
    {
        // No band reaches the subwoofer: its buffer holds silence, not whatever the caller left in it.
        if (aux != nullptr && frames > 0)
            std::memset(aux, 0, sizeof(float) * static_cast<size_t>(frames));
        meters->values[kMeterVirtualBassGain] = 1.0f;
        for (int b = 0; b < kMultiBandMaxBands; ++b)
            setBandBypassMeters(meters, b);
        for (int ch = 0; ch < channels; ++ch)
            computeMaxLevel(channels, samples + ch, &meters->values[kMeterMultiBandPeak0 + ch], frames);
        return;
    }

    const int count = frames * channels;
    // Bands add into mb.output and sub, so both start each block at zero.
    std::memset(mb.output, 0, sizeof(float) * static_cast<size_t>(count));
    if (aux != nullptr)
        std::memset(aux, 0, sizeof(float) * static_cast<size_t>(frames));

    // Synthesis runs before the bands because bands 0 and 1 mix mb.virtualBass in.
    if (virtualBassActive(mb))
    {
        if (channels == 2)
            synthesiseVirtualBass<2>(mb, samples, frames);
        else
            synthesiseVirtualBass<1>(mb, samples, frames);
        meters->values[kMeterVirtualBassGain] = mb.virtualBassStage.gain;
    }
    else
    {
        meters->values[kMeterVirtualBassGain] = 1.0f;
    }

    if (channels == 2)
        processBands<2>(mb, samples, aux, frames);
    else
        processBands<1>(mb, samples, aux, frames);
    // Delay, gains and polarity act on the full subwoofer sum.
    finishSubwoofer(mb, aux, frames);

    // Output peaks are measured before the final high-pass.
    for (int ch = 0; ch < channels; ++ch)
        computeMaxLevel(channels, mb.output + ch, &meters->values[kMeterMultiBandPeak0 + ch], frames);
    if (virtualBassActive(mb))
    {
        // The final high-pass reads the accumulator and writes the samples: the copy comes for free.
        MultiBandVirtualBass& vb = mb.virtualBassStage;
        if (frames > 0)
        {
            if (channels == 2)
                linkwitzRileyPass<2>(&vb.finalHighPass, vb.finalHighPassState, mb.output, samples, frames);
            else
                linkwitzRileyPass<1>(&vb.finalHighPass, vb.finalHighPassState, mb.output, samples, frames);
        }
    }
    else
    {
        // Without virtual bass the summed bands are copied back unchanged.
        copyBuffer(channels, mb.output, samples, frames);
    }
}

int MultiBandGetLatency(int instance)
{
    if (!isValid(instance) || sInstances[instance].bypass)
        return 0;
    // The look-ahead length is reported for any active instance, whatever its band types.
    return kMultiBandLookAhead;
}
