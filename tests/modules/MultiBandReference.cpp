/*
 * Restates the multiband block one stage and one channel at a time. When the block is not
 * bypassed, referenceMultiBandCompress clears mb.output and can build a mono virtual-bass signal.
 * It then calls processBand for every band slot, from the top down in descending crossover mode
 * and from the bottom up otherwise. Each band copies the whole input into mb.working and splits it
 * with Linkwitz-Riley filters; in the chained modes each band passes its negated output to the
 * next band through mb.stored. The band is then delayed or equalised, run through its dynamics
 * type, and either added to mb.output or folded into the mono aux buffer. Finally aux gets delay,
 * gains and phase, the output is metered and copied into samples, and a final high-pass is applied
 * when virtual bass is on.
 */
#include "MultiBandReference.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// Filters one interleaved channel in place, reading and writing at stride `channels`, with the
// state at index ch. The second section is cascaded only when use8thOrder is nonzero, which
// doubles the slope.
void crossoverSide(int channels, int ch, const LinkwitzRileyFilter* first, LinkwitzRileyState* firstStates,
                   const LinkwitzRileyFilter* second, LinkwitzRileyState* secondStates, int use8thOrder,
                   float* buffer, int frames)
{
    linkwitzRiley(channels, &firstStates[ch], first, buffer + ch, buffer + ch, frames);
    if (use8thOrder)
        linkwitzRiley(channels, &secondStates[ch], second, buffer + ch, buffer + ch, frames);
}

// This wrapper and highPassSide pick one side of the band: its A and B filters, their per-channel
// state arrays and that side's 8th-order flag.
void lowPassSide(MultiBandBand& band, int channels, int ch, float* buffer, int frames)
{
    crossoverSide(channels, ch, &band.lowPassA, band.lowPassAState, &band.lowPassB, band.lowPassBState,
                  band.lowPass8thOrder, buffer, frames);
}

void highPassSide(MultiBandBand& band, int channels, int ch, float* buffer, int frames)
{
    crossoverSide(channels, ch, &band.highPassA, band.highPassAState, &band.highPassB, band.highPassBState,
                  band.highPass8thOrder, buffer, frames);
}

// Writes the negated samples of channel ch at the same interleaved positions. A neighbouring band
// later adds this buffer, which subtracts this band's filtered output from its own.
void storeNegated(int channels, int ch, const float* buffer, float* stored, int frames)
{
    for (int n = 0; n < frames; ++n)
        stored[n * channels + ch] = -buffer[n * channels + ch];
}

// Virtual-bass analysis and synthesis into mb.virtualBass, as the algorithm states it.
void synthesiseVirtualBass(MultiBandInstance& mb, const float* samples, int frames, int channels)
{
    MultiBandVirtualBass& stage = mb.virtualBassStage;
    float* vb = mb.virtualBass;
    // The static scratch holds the unfiltered mono mix and is indexed up to frames, so frames must
    // not exceed kMultiBandBufferLength.
    static float dry[kMultiBandBufferLength];
    for (int n = 0; n < frames; ++n)
    {
        // Stereo is averaged to mono. Any other channel count reads samples[n] directly, which is
        // the first `frames` values of the buffer.
        vb[n] = channels == 2 ? (samples[2 * n] + samples[2 * n + 1]) / 2.0f : samples[n];
        dry[n] = vb[n];
    }
    const ResonantLowPass& lp = stage.lowPass;
    if (!(lp.frequency == 350.0f && std::floor(lp.q * 1000.0f) / 1000.0f == 0.1f))
        rlpf(&stage.lowPass, vb, frames);

    // A maxBoost of 1 pins the gain at unity. With zero frames the gain is left untouched, which
    // keeps the division by frames below from running.
    if (stage.maxBoost == 1.0f)
    {
        stage.gain = 1.0f;
    }
    else if (frames > 0)
    {
        // The block's mean absolute level drives a per-block gain step. For example, responseIndex
        // 5 gives r = 0.002, so the rise factor is 1.0028 and the fall factor 0.9969. The fall
        // check uses the gain after the rise, so a single block can rise and then fall again. The
        // fall never takes the gain below 1, and the result is capped at maxBoost.
        const float r = stage.responseIndex * 0.0004f;
        float sum = 0.0f;
        for (int n = 0; n < frames; ++n)
            sum += std::fabs(vb[n]);
        const float mean = sum / frames;
        if (stage.levelTarget > mean * stage.gain)
            stage.gain = stage.gain * (1.0018f + 0.5f * r);
        const float level = mean * stage.gain;
        if (level > stage.levelTarget)
            stage.gain = std::max(1.0f, stage.gain * (0.9999f - 1.5f * r));
        else if (stage.gain < 1.0f)
            stage.gain = 1.0f;
        if (stage.gain > stage.maxBoost)
            stage.gain = stage.maxBoost;
    }

    for (int n = 0; n < frames; ++n)
    {
        const float x = stage.gain * vb[n];
        const float v = 15.0f * stage.inverseThreshold * x;
        // The dry mix is kept, and the boosted signal is added at recoveryLevel, half linear plus
        // a small asymmetric term. For v = 1.5 the bracket is 1.5 + 1.5 − 1.0 = 2.0, which adds
        // 0.02. For v = −1.5 it is 1.5 − 1.5 + 1.0 = 1.0, which adds 0.01.
        vb[n] = dry[n] + stage.recoveryLevel * (0.5f * x + 0.01f * (std::fabs(v) + v - (10.0f / 15.0f) * v));
    }
}

// Runs band slot b for all channels and adds its result to mb.output, or to sub when routed there.
// In descending mode n is the number of enabled bands; the other modes pass 0.
void processBand(MultiBandInstance& mb, MetersBlock& meters, int b, int n, const float* samples, float* sub,
                 int frames, int channels)
{
    MultiBandBand& band = mb.bands[b];
    const int mode = mb.crossoverMode;
    float* working = mb.working;
    float* delayed = mb.delayed;
    float* gainMeter = &meters.values[kMeterBandGain0 + b];
    // Every band starts from a fresh copy of the full input, and the crossover filters then carve
    // its range out of that copy.
    copyBuffer(channels, samples, working, frames);

    // A disabled band reports neutral meters. In the chained modes it still runs its A section and
    // refreshes mb.stored[b], so the filter state keeps advancing and the neighbouring band still
    // has something to read.
    if (!band.enabled)
    {
        *gainMeter = 1.0f;
        meters.values[kMeterBandPeak0 + b] = 0.0f;
        if (mode == kCrossoverAscending || mode == kCrossoverDescending)
        {
            for (int ch = 0; ch < channels; ++ch)
            {
                if (mode == kCrossoverAscending)
                    linkwitzRiley(channels, &band.lowPassAState[ch], &band.lowPassA, working + ch,
                                  working + ch, frames);
                else
                    linkwitzRiley(channels, &band.highPassAState[ch], &band.highPassA, working + ch,
                                  working + ch, frames);
                storeNegated(channels, ch, working, mb.stored[b], frames);
            }
        }
        return;
    }

    // Virtual bass reaches only bands 0 and 1. The mono signal is averaged 50/50 into every
    // channel.
    if (!mb.virtualBassStage.bypass && b < 2 && !mb.virtualBassStage.bandBypass[b])
    {
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < frames; ++i)
                working[i * channels + ch] = (mb.virtualBass[i] + working[i * channels + ch]) * 0.5f;
    }

    for (int ch = 0; ch < channels; ++ch)
    {
        switch (mode)
        {
        // Low-pass followed by high-pass makes a band-pass, and the all-pass sections then run in
        // order.
        case kCrossoverParallel:
            lowPassSide(band, channels, ch, working, frames);
            highPassSide(band, channels, ch, working, frames);
            for (AllPassFilter& section : band.allPass)
                allPass(channels, ch, &section, working + ch, working + ch, frames);
            break;
        // The negated value is stored before any subtraction, so mb.stored[b] holds only this
        // band's low-pass output. Band b − 1 has already run in this ascending order, so band b
        // becomes its own low-pass minus band b − 1's low-pass. Band 0 is additionally
        // high-passed, and that happens after the store.
        case kCrossoverAscending:
            lowPassSide(band, channels, ch, working, frames);
            storeNegated(channels, ch, working, mb.stored[b], frames);
            if (b > 0)
                sum_two_buffers(channels, channels, channels, working + ch, mb.stored[b - 1] + ch,
                                working + ch, 0, frames);
            if (b == 0)
                highPassSide(band, channels, ch, working, frames);
            break;
        // This mirrors the ascending case with the bands visited from the top. Example: with 4
        // enabled bands, band 3 is high-passed, stored and then low-passed too, while band 2 adds
        // the stored output of band 3. With a single enabled band, the low-pass runs only when
        // isLastBand is set.
        case kCrossoverDescending:
            highPassSide(band, channels, ch, working, frames);
            storeNegated(channels, ch, working, mb.stored[b], frames);
            if (b < n - 1)
                sum_two_buffers(channels, channels, channels, working + ch, mb.stored[b + 1] + ch,
                                working + ch, 0, frames);
            if ((b == n - 1 && n > 1) || (n == 1 && band.isLastBand))
                lowPassSide(band, channels, ch, working, frames);
            break;
        default:
            lowPassSide(band, channels, ch, working, frames);
            break;
        }
    }

    // Limiter bands skip the look-ahead line and copy working straight into delayed. Every other
    // type delays each sample through its own per-channel line of kMultiBandLookAhead.
    for (int ch = 0; ch < channels; ++ch)
    {
        if (band.type == kBandTypeLimiter)
        {
            copyBuffer2(channels, channels, working + ch, delayed + ch, frames);
        }
        else
        {
            for (int i = 0; i < frames; ++i)
            {
                const int k = i * channels + ch;
                delayed[k] = lookAhead(&band.lookAhead[ch], kMultiBandLookAhead, working[k]);
            }
        }
    }

    for (int ch = 0; ch < channels; ++ch)
    {
        switch (band.type)
        {
        // Working becomes the delayed band run through both lattice sections, and it is handed to
        // sidechaincompress together with delayed.
        case kBandTypeCompressor:
            copyBuffer2(channels, channels, delayed + ch, working + ch, frames);
            lattice(channels, &band.eqState[0][ch], &band.eq[0], working + ch, frames);
            lattice(channels, &band.eqState[1][ch], &band.eq[1], working + ch, frames);
            break;
        // For the limiter the lattice sections filter the undelayed working copy, which w1limit
        // receives alongside delayed.
        case kBandTypeLimiter:
            lattice(channels, &band.eqState[0][ch], &band.eq[0], working + ch, frames);
            lattice(channels, &band.eqState[1][ch], &band.eq[1], working + ch, frames);
            break;
        case kBandTypeClipper:
            // The clipper and the gain type act on delayed in place and report a neutral gain
            // meter.
            clip(&band.clipper, channels, delayed + ch, frames, channels);
            *gainMeter = 1.0f;
            break;
        case kBandTypeGain:
            scaleBuffer(channels, delayed + ch, frames, band.gainOnlyGain);
            *gainMeter = 1.0f;
            break;
        default:
            *gainMeter = 1.0f;
            break;
        }
    }

    // A single gain value covers every channel, so it is stored once per channel.
    if (band.type == kBandTypeCompressor)
    {
        const float gain = sidechaincompress(channels, delayed, working, &band.compressor, band.envelope,
                                             channels, kMultiBandCompressorFloor, frames);
        for (int ch = 0; ch < channels; ++ch)
            band.lastCompressorGain[ch] = gain;
        *gainMeter = gain;
    }
    else if (band.type == kBandTypeLimiter)
    {
        const float gain =
            w1limit(channels, &band.limiterState, &band.limiter, delayed, delayed, working, frames);
        band.lastLimiterGain = gain;
        *gainMeter = gain;
    }

    // Working now takes the processed signal, so the output stage reads from working.
    copyBuffer(channels, delayed, working, frames);
    // Bit b of bandMask routes this band, for example mask 0b0011 sends bands 0 and 1. Stereo is
    // collapsed to mono in place and the left slot is added to sub. A routed band is left out of
    // mb.output.
    const bool toSubwoofer = sub != nullptr && ((mb.subwoofer.bandMask >> b) & 1) != 0;
    if (toSubwoofer)
    {
        for (int i = 0; i < frames; ++i)
        {
            if (channels == 2)
                working[2 * i] = working[2 * i + 1] = (working[2 * i] + working[2 * i + 1]) / 2.0f;
            sub[i] += working[i * channels];
        }
    }
    for (int ch = 0; ch < channels; ++ch)
    {
        // band.lastPeak keeps the return value of the last channel's call.
        band.lastPeak = computeMaxLevel(channels, working + ch, &meters.values[kMeterBandPeak0 + b], frames);
        if (!toSubwoofer)
            sum_two_buffers(channels, channels, channels, mb.output + ch, working + ch, mb.output + ch, 0,
                            frames);
    }
}
} // namespace

// samples is interleaved input and output. aux, when not null, receives frames mono subwoofer
// samples.
void referenceMultiBandCompress(MultiBandInstance& mb, MetersBlock& meters, float* samples, float* aux,
                                int frames, int channels)
{
    // In bypass samples are left untouched, every band meter goes neutral, and the output peak
    // meters read the input.
    if (mb.bypass)
    {
        if (aux != nullptr)
            std::memset(aux, 0, sizeof(float) * static_cast<size_t>(frames));
        meters.values[kMeterVirtualBassGain] = 1.0f;
        for (int b = 0; b < kMultiBandMaxBands; ++b)
        {
            meters.values[kMeterBandGain0 + b] = 1.0f;
            meters.values[kMeterBandPeak0 + b] = 0.0f;
        }
        for (int ch = 0; ch < channels; ++ch)
            computeMaxLevel(channels, samples + ch, &meters.values[kMeterMultiBandPeak0 + ch], frames);
        return;
    }
    // Bands add into mb.output and aux, so both must start at zero for each block.
    std::memset(mb.output, 0, sizeof(float) * static_cast<size_t>(frames * channels));
    if (aux != nullptr)
        std::memset(aux, 0, sizeof(float) * static_cast<size_t>(frames));
    const bool virtualBass = !mb.virtualBassStage.bypass;
    if (virtualBass)
        synthesiseVirtualBass(mb, samples, frames, channels);
    meters.values[kMeterVirtualBassGain] = virtualBass ? mb.virtualBassStage.gain : 1.0f;

    // Bands are visited from the top slot down, so mb.stored[b + 1] is filled before band b reads
    // it.
    if (mb.crossoverMode == kCrossoverDescending)
    {
        int enabledBands = 0;
        for (const MultiBandBand& band : mb.bands)
            enabledBands += band.enabled ? 1 : 0;
        for (int b = kMultiBandMaxBands - 1; b >= 0; --b)
            processBand(mb, meters, b, enabledBands, samples, aux, frames, channels);
    }
    else
    {
        // Visiting from the bottom up fills mb.stored[b − 1] before band b reads it. n is unused
        // outside descending mode.
        for (int b = 0; b < kMultiBandMaxBands; ++b)
            processBand(mb, meters, b, 0, samples, aux, frames, channels);
    }
    if (aux != nullptr)
    {
        MultiBandSubwoofer& subwoofer = mb.subwoofer;
        for (int i = 0; i < frames; ++i)
        {
            // The subwoofer delay is truncated to whole samples. The sample then gets the system
            // gain, the user gain and an optional polarity inversion.
            float y = lookAhead(&subwoofer.delayLine, static_cast<int>(subwoofer.delay), aux[i]);
            y = y * subwoofer.gain;
            y = y * subwoofer.userGain;
            if (subwoofer.phase)
                y = y * -1.0f;
            aux[i] = y;
        }
    }
    // The output meters read mb.output before the final high-pass is applied.
    for (int ch = 0; ch < channels; ++ch)
        computeMaxLevel(channels, mb.output + ch, &meters.values[kMeterMultiBandPeak0 + ch], frames);
    copyBuffer(channels, mb.output, samples, frames);
    // The final high-pass runs only with virtual bass on, and it filters samples after the copy.
    if (virtualBass)
    {
        MultiBandVirtualBass& stage = mb.virtualBassStage;
        for (int ch = 0; ch < channels; ++ch)
            linkwitzRiley(channels, &stage.finalHighPassState[ch], &stage.finalHighPass, samples + ch,
                          samples + ch, frames);
    }
}
