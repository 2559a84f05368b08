/*
 * Widens a stereo signal by splitting it at two crossover frequencies into a low band, from a
 * low-pass, and an upper band, from a high-pass. The upper band is worked on in mid/side form: its
 * side is compressed using the mid, shaped by a low and a high shelf, as the detector. The upper
 * band is then decoded with separate mid and side gains, and both bands are scaled and summed back
 * into the caller's buffer. Each instance lives in a static table with scratch buffers sized for
 * the largest block. StereoWidenInit must run first, and a rate change recomputes filters and
 * timing from the stored parameter block.
 */
#include "modules/StereoWiden.h"

#include "dsp/SafeConversions.h"
#include "core/VykComm.h"
#include "core/VykEngine.h"
#include "dsp/Dsp.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <iterator>

namespace
{
constexpr int kStereo = 2;
// Interleaved scratch for kMaxFrames stereo frames. VykStereoWidenProcess refuses longer blocks,
// which keeps every band buffer within bounds.
constexpr int kBufferLength = kMaxFrames * kStereo;

constexpr float kMinBandGain = 0.398106f; // -8 dB
constexpr float kMaxBandGain = 2.511887f; // +8 dB
constexpr float kMinMGain = 0.251187f;    // -12 dB
constexpr float kMaxMGain = 3.981072f;    // +12 dB
constexpr float kMinSGain = 1.0f;         // the side is never turned down below its input
// +12 dB, the same ceiling as the mid gain. With the floor of 1, the reciprocal kept by setSGain
// stays between about 0.25 and 1.
constexpr float kMaxSGain = 3.981072f;

constexpr float kInitAttackMs = 30.0f;
constexpr float kInitReleaseMs = 150.0f;
// Both sections start at the same frequency, so the bands meet at 400 Hz until a block moves them.
constexpr int kInitCrossoverHz = 400;
constexpr float kInitMidGain = 1.58489f; // +4 dB

struct StereoWidenInstance
{
    float low[kBufferLength];   // low band, L/R
    float upper[kBufferLength]; // upper band, L/R, then M/S
    float key[kBufferLength];   // copy of the upper band's M/S; only its M channel is used
    Compressor compressor;
    CompressorEnvelope envelope[2]; // CompressorInit clears two; one detector is used
    ShelfFilter keyLowShelf;
    ShelfFilter keyHighShelf;
    ShelfState keyLowShelfState;
    ShelfState keyHighShelfState;
    LinkwitzRileyFilter lowSection;  // LO: low-pass forming the low band
    LinkwitzRileyFilter highSection; // HI: high-pass forming the upper band
    LinkwitzRileyState lowStates[kStereo];
    LinkwitzRileyState highStates[kStereo];
    // Linear gain of the low band, clamped to -8 .. +8 dB.
    float loGain;
    // Linear gain of the upper band after decoding, with the same range as loGain.
    float midGain;
    // Gain of the mid channel in msdecode, -12 .. +12 dB.
    float mGain;
    // The side gain and its reciprocal, always set together through setSGain so that they match.
    float sGain;
    float sGainReciprocal;
    // May be null. Processing then returns before any work, and a reset leaves the meters alone.
    MetersBlock* meters;
    // Peak of each output channel in the last processed block, also written to the peak meters.
    float lastPeak[kStereo];
    int32_t sampleRate;
    int32_t bypass;
};

int sNumInstances = 0;
StereoWidenInstance sInstances[kMaxInstances];

bool isValid(int instance)
{
    return instance >= 0 && instance < sNumInstances;
}

StereoWidenInstance* instanceOf(int instance)
{
    return isValid(instance) ? &sInstances[instance] : nullptr;
}

void setCompressorDefaults(StereoWidenInstance& w)
{
    // Converts the default attack and release at the stored rate, so sampleRate must be set first.
    // Unity threshold, ratio and makeup leave the signal unchanged.
    const float rate = static_cast<float>(w.sampleRate);
    CompressorSetAttack(&w.compressor, kInitAttackMs, rate);
    CompressorSetRelease(&w.compressor, kInitReleaseMs, rate);
    CompressorSetMakeupGain(&w.compressor, 1.0f);
    CompressorSetThreshold(&w.compressor, 1.0f);
    CompressorSetRatio(&w.compressor, 1.0f);
}

void setSGain(StereoWidenInstance& w, float gain)
{
    // For example, a requested 0.5 becomes 1 with reciprocal 1, while 2.0 stays and gives 0.5.
    w.sGain = clampToRange(gain, kMinSGain, kMaxSGain);
    w.sGainReciprocal = 1.0f / w.sGain;
}

void writePeaks(StereoWidenInstance& w, const float* samples, int frames, int channels)
{
    // Callers check meters for null first. With 1 or 2 channels, only Peak0 and, for stereo, Peak1
    // are written.
    for (int ch = 0; ch < channels; ++ch)
    {
        w.lastPeak[ch] =
            computeMaxLevel(channels, samples + ch, &w.meters->values[kMeterStereoWidenPeak0 + ch], frames);
    }
}
} // namespace

int StereoWidenInit(int count)
{
    if (count > kMaxInstances)
        return -1;
    // A negative count is taken as zero, and a count above the table is refused with the table
    // untouched. Only the first count entries are initialised.
    sNumInstances = count < 0 ? 0 : count;
    for (int i = 0; i < sNumInstances; ++i)
    {
        StereoWidenInstance& w = sInstances[i];
        // Zeroes the scratch buffers, filter states, envelopes and peaks before the individual
        // settings.
        w = StereoWidenInstance{};
        // Set before CompressorInit and the defaults, since setCompressorDefaults converts attack
        // and release at this rate.
        w.sampleRate = kDefaultSampleRate;
        CompressorInit(&w.compressor, w.envelope);
        setCompressorDefaults(w);
        LinkwitzRileyInit(&w.lowSection, w.lowStates);
        LinkwitzRileyInit(&w.highSection, w.highStates);
        w.keyLowShelfState.s = 0.0f;
        w.keyHighShelfState.s = 0.0f;
        setCompressorDefaults(w);
        CompressorSetBypass(&w.compressor, 0);

        // Both shelves start at unity gain, one low and one high, so the key is the plain mid
        // signal until a block sets their gains.
        ShelfSetGain(&w.keyLowShelf, 1.0f);
        ShelfSetIsLowShelf(&w.keyLowShelf, 1);
        ShelfSetBypass(&w.keyLowShelf, 0);
        ShelfSetGain(&w.keyHighShelf, 1.0f);
        ShelfSetIsLowShelf(&w.keyHighShelf, 0);
        ShelfSetBypass(&w.keyHighShelf, 0);

        LinkwitzRileyFilterSetFreqAndIsLowPass(&w.lowSection, kInitCrossoverHz, w.sampleRate, 1);
        LinkwitzRileyFilterSetBypass(&w.lowSection, 0);
        LinkwitzRileyFilterSetFreqAndIsLowPass(&w.highSection, kInitCrossoverHz, w.sampleRate, 0);
        LinkwitzRileyFilterSetBypass(&w.highSection, 0);

        w.loGain = 1.0f;
        w.midGain = kInitMidGain;
        w.mGain = 1.0f;
        setSGain(w, 1.0f);
        w.envelope[0].level = 0.0f;
        w.envelope[1].level = 0.0f;
        // Must follow the shelf settings, because it computes the shelves' coefficients from them.
        // It finds the index valid because sNumInstances is set before the loop. It also reads any
        // parameter block already held for this index.
        StereoWidenSetSampleRate(i, kDefaultSampleRate);
        // Fetched last; nothing earlier in the loop touches the meters.
        w.meters = VYKCommGetMeters(i);
        w.bypass = 0;
    }
    return 0;
}

void StereoWidenSetSampleRate(int instance, int rate)
{
    StereoWidenInstance* w = instanceOf(instance);
    if (w == nullptr || rate < 1)
        return;
    w->sampleRate = rate;
    // The current parameter block supplies the crossover frequencies and timing. Without one,
    // these keep the settings computed at the previous rate.
    const auto* block =
        static_cast<const StereoWidenBlock*>(VYKCommGetBlockData(kBlockStereoWiden, instance, nullptr));
    if (block != nullptr)
    {
        // truncateHz converts the block's frequency for the setter, which takes whole hertz.
        LinkwitzRileyFilterSetFreqAndIsLowPass(&w->lowSection, truncateHz(block->xoverLoFreq), rate, 1);
        LinkwitzRileyFilterSetFreqAndIsLowPass(&w->highSection, truncateHz(block->xoverHiFreq), rate, 0);
        CompressorSetAttack(&w->compressor, block->compAttackMs, static_cast<float>(rate));
        CompressorSetRelease(&w->compressor, block->compReleaseMs, static_cast<float>(rate));
    }
    // The shelves are recomputed on every rate change, whether or not a block exists, from the
    // gain and type already stored in each filter.
    compute_ShelfFilter_coef(&w->keyLowShelf, static_cast<float>(rate));
    compute_ShelfFilter_gs(&w->keyLowShelf);
    compute_ShelfFilter_coef(&w->keyHighShelf, static_cast<float>(rate));
    compute_ShelfFilter_gs(&w->keyHighShelf);
}

void StereoWidenResetAudio(int instance)
{
    StereoWidenInstance* w = instanceOf(instance);
    if (w == nullptr)
        return;
    std::fill(std::begin(w->low), std::end(w->low), 0.0f);
    std::fill(std::begin(w->upper), std::end(w->upper), 0.0f);
    std::fill(std::begin(w->key), std::end(w->key), 0.0f);
    // Clears the envelopes and the shelf and crossover states, so the next block starts from
    // silence.
    CompressorResetAudio(&w->compressor, w->envelope);
    w->keyLowShelfState.s = 0.0f;
    w->keyHighShelfState.s = 0.0f;
    for (int ch = 0; ch < kStereo; ++ch)
    {
        w->lowStates[ch] = LinkwitzRileyState{};
        w->highStates[ch] = LinkwitzRileyState{};
        w->lastPeak[ch] = 0.0f;
    }
    // Filter and peak state are cleared even when the instance has no meter block.
    if (w->meters == nullptr)
        return;
    w->meters->values[kMeterStereoWidenPeak0] = 0.0f;
    w->meters->values[kMeterStereoWidenPeak1] = 0.0f;
    // 1 on the gain meter means no reduction.
    w->meters->values[kMeterStereoWidenGain] = 1.0f;
}

void StereoWidenSetAll(int instance, StereoWidenBlock* block)
{
    StereoWidenInstance* w = instanceOf(instance);
    if (w == nullptr || block == nullptr)
        return;
    // Attack, release, ratio, shelf gains, crossovers and band gains are applied only when
    // VYKCommCheckParamChanged reports them. Makeup, threshold and both bypass flags are written
    // on every call.
    const float rate = static_cast<float>(w->sampleRate);
    if (VYKCommCheckParamChanged(&block->compAttackMs))
        CompressorSetAttack(&w->compressor, block->compAttackMs, rate);
    if (VYKCommCheckParamChanged(&block->compReleaseMs))
        CompressorSetRelease(&w->compressor, block->compReleaseMs, rate);
    CompressorSetMakeupGain(&w->compressor, block->compMakeupGain);
    CompressorSetThreshold(&w->compressor, block->compThreshold);
    if (VYKCommCheckParamChanged(&block->compRatioRecip))
        CompressorSetRatio(&w->compressor, reciprocal(block->compRatioRecip));
    CompressorSetBypass(&w->compressor, block->compBypass);

    if (VYKCommCheckParamChanged(&block->keyLoShelfGain))
        ShelfSetGain(&w->keyLowShelf, block->keyLoShelfGain);
    if (VYKCommCheckParamChanged(&block->keyHiShelfGain))
        ShelfSetGain(&w->keyHighShelf, block->keyHiShelfGain);

    if (VYKCommCheckParamChanged(&block->xoverLoFreq))
        LinkwitzRileyFilterSetFreqAndIsLowPass(&w->lowSection, truncateHz(block->xoverLoFreq), w->sampleRate,
                                               1);
    if (VYKCommCheckParamChanged(&block->xoverHiFreq))
        LinkwitzRileyFilterSetFreqAndIsLowPass(&w->highSection, truncateHz(block->xoverHiFreq), w->sampleRate,
                                               0);

    if (VYKCommCheckParamChanged(&block->loGain))
        w->loGain = clampToRange(block->loGain, kMinBandGain, kMaxBandGain);
    if (VYKCommCheckParamChanged(&block->midGain))
        w->midGain = clampToRange(block->midGain, kMinBandGain, kMaxBandGain);
    if (VYKCommCheckParamChanged(&block->mGain))
        w->mGain = clampToRange(block->mGain, kMinMGain, kMaxMGain);
    if (VYKCommCheckParamChanged(&block->sGain))
        setSGain(*w, block->sGain);

    w->bypass = block->bypass;
}

void StereoWidenSetBypass(int instance, int flag)
{
    if (StereoWidenInstance* w = instanceOf(instance))
        w->bypass = flag;
}

int StereoWidenGetBypass(int instance)
{
    return isValid(instance) ? sInstances[instance].bypass : 0;
}

void StereoWidenCompressorSetAttack(int instance, float ms)
{
    if (StereoWidenInstance* w = instanceOf(instance))
        CompressorSetAttack(&w->compressor, ms, static_cast<float>(w->sampleRate));
}

void StereoWidenCompressorSetRelease(int instance, float ms)
{
    if (StereoWidenInstance* w = instanceOf(instance))
        CompressorSetRelease(&w->compressor, ms, static_cast<float>(w->sampleRate));
}

void StereoWidenCompressorSetMakeupGain(int instance, float gain)
{
    if (StereoWidenInstance* w = instanceOf(instance))
        CompressorSetMakeupGain(&w->compressor, gain);
}

void StereoWidenCompressorSetThreshold(int instance, float threshold)
{
    if (StereoWidenInstance* w = instanceOf(instance))
        CompressorSetThreshold(&w->compressor, threshold);
}

void StereoWidenCompressorSetRatio(int instance, float ratio)
{
    if (StereoWidenInstance* w = instanceOf(instance))
        CompressorSetRatio(&w->compressor, ratio);
}

void StereoWidenCompressorSetBypass(int instance, int flag)
{
    if (StereoWidenInstance* w = instanceOf(instance))
        CompressorSetBypass(&w->compressor, flag);
}

void StereoWidenShelfFilterLOSetGain(int instance, float gain)
{
    if (StereoWidenInstance* w = instanceOf(instance))
        ShelfSetGain(&w->keyLowShelf, gain);
}

void StereoWidenShelfFilterHISetGain(int instance, float gain)
{
    if (StereoWidenInstance* w = instanceOf(instance))
        ShelfSetGain(&w->keyHighShelf, gain);
}

void StereoWidenShelfFilterLOSetIsLowShelf(int instance, int flag)
{
    if (StereoWidenInstance* w = instanceOf(instance))
        ShelfSetIsLowShelf(&w->keyLowShelf, flag);
}

void StereoWidenShelfFilterHISetIsLowShelf(int instance, int flag)
{
    if (StereoWidenInstance* w = instanceOf(instance))
        ShelfSetIsLowShelf(&w->keyHighShelf, flag);
}

void StereoWidenShelfFilterLOSetBypass(int instance, int flag)
{
    if (StereoWidenInstance* w = instanceOf(instance))
        ShelfSetBypass(&w->keyLowShelf, flag);
}

void StereoWidenShelfFilterHISetBypass(int instance, int flag)
{
    if (StereoWidenInstance* w = instanceOf(instance))
        ShelfSetBypass(&w->keyHighShelf, flag);
}

void StereoWidenXOver1LOSetFreqAndIsLowPass(int instance, int freqHz, int isLowPass)
{
    // The isLowPass flag is passed through, so this can turn the low section into a high-pass.
    // VykStereoWidenProcess still treats its output as the low band.
    if (StereoWidenInstance* w = instanceOf(instance))
        LinkwitzRileyFilterSetFreqAndIsLowPass(&w->lowSection, freqHz, w->sampleRate, isLowPass);
}

void StereoWidenXOver1HISetFreqAndIsLowPass(int instance, int freqHz, int isLowPass)
{
    // Likewise, the high section can become a low-pass, and its output is still handled as the
    // upper band and M/S encoded.
    if (StereoWidenInstance* w = instanceOf(instance))
        LinkwitzRileyFilterSetFreqAndIsLowPass(&w->highSection, freqHz, w->sampleRate, isLowPass);
}

void StereoWidenXOver1LOSetBypass(int instance, int flag)
{
    if (StereoWidenInstance* w = instanceOf(instance))
        LinkwitzRileyFilterSetBypass(&w->lowSection, flag);
}

void StereoWidenXOver1HISetBypass(int instance, int flag)
{
    if (StereoWidenInstance* w = instanceOf(instance))
        LinkwitzRileyFilterSetBypass(&w->highSection, flag);
}

void StereoWidenSetLoGain(int instance, float gain)
{
    // Same clamp as in StereoWidenSetAll, -8 .. +8 dB.
    if (StereoWidenInstance* w = instanceOf(instance))
        w->loGain = clampToRange(gain, kMinBandGain, kMaxBandGain);
}

void StereoWidenSetMidGain(int instance, float gain)
{
    if (StereoWidenInstance* w = instanceOf(instance))
        w->midGain = clampToRange(gain, kMinBandGain, kMaxBandGain);
}

void StereoWidenSetMGain(int instance, float gain)
{
    if (StereoWidenInstance* w = instanceOf(instance))
        w->mGain = clampToRange(gain, kMinMGain, kMaxMGain);
}

void StereoWidenSetSGain(int instance, float gain)
{
    if (StereoWidenInstance* w = instanceOf(instance))
        setSGain(*w, gain);
}

void VykStereoWidenProcess(int instance, float* samples, int frames, int channels)
{
    StereoWidenInstance* w = instanceOf(instance);
    // Frames are limited to kMaxFrames so that the interleaved scratch buffers hold the block. A
    // null meter block stops even the bypass path, which writes meters.
    if (w == nullptr || samples == nullptr || w->meters == nullptr || frames < 0 || frames > kMaxFrames ||
        channels < 1 || channels > kStereo)
        return;

    // In bypass the samples pass unchanged for mono or stereo. The meters show no reduction and
    // the input peaks.
    if (w->bypass)
    {
        w->meters->values[kMeterStereoWidenGain] = 1.0f;
        writePeaks(*w, samples, frames, channels);
        return;
    }
    // Mono input outside bypass returns unchanged and leaves the meters as they were, since the
    // processing needs both channels.
    if (channels != kStereo)
        return;

    float* low = w->low;
    float* upper = w->upper;
    float* key = w->key;
    // Each call filters one channel with its own state, with a stride of 2. Both bands are built
    // from the same unmodified input.
    linkwitzRiley(kStereo, &w->lowStates[0], &w->lowSection, samples, low, frames);
    linkwitzRiley(kStereo, &w->lowStates[1], &w->lowSection, samples + 1, low + 1, frames);
    linkwitzRiley(kStereo, &w->highStates[0], &w->highSection, samples, upper, frames);
    linkwitzRiley(kStereo, &w->highStates[1], &w->highSection, samples + 1, upper + 1, frames);

    // After encoding, the even slots of upper hold M and the odd slots hold S.
    msencode(upper, frames);
    copyBuffer(kStereo, upper, key, frames);
    // The shelves run with stride 2 from the start of key, so only its M channel is shaped, each
    // shelf through its single state.
    shelf(kStereo, &w->keyLowShelfState, &w->keyLowShelf, key, frames);
    shelf(kStereo, &w->keyHighShelfState, &w->keyHighShelf, key, frames);

    // Unlinked on purpose: the key's M sample alone drives the gain of the S sample beside it.
    const float gain = sidechaincompress(kStereo, upper + 1, key, &w->compressor, w->envelope, kStereo,
                                         w->sGainReciprocal, frames);
    // The meter shows the value sidechaincompress returns for the block. The call receives the
    // side gain's reciprocal kept by setSGain.
    w->meters->values[kMeterStereoWidenGain] = gain;

    // Decodes back to L/R in upper, applying mGain to the mid and sGain to the side.
    msdecode(upper, frames, w->mGain, w->sGain);
    // Band gains are applied to each channel after decoding: loGain to both low channels, midGain
    // to both upper channels.
    scaleBuffer(kStereo, low, frames, w->loGain);
    scaleBuffer(kStereo, low + 1, frames, w->loGain);
    scaleBuffer(kStereo, upper, frames, w->midGain);
    scaleBuffer(kStereo, upper + 1, frames, w->midGain);
    // The sum overwrites the caller's samples, one stride-2 pass per channel.
    sum_two_buffers(kStereo, kStereo, kStereo, low, upper, samples, 0, frames);
    sum_two_buffers(kStereo, kStereo, kStereo, low + 1, upper + 1, samples + 1, 0, frames);

    // Peaks are taken from the final output.
    writePeaks(*w, samples, frames, kStereo);
}
