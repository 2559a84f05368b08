/*
 * Applies a delay of up to 10 ms, an optional polarity inversion and a gain that steps toward its
 * target to each channel of every instance, working in place on interleaved blocks. Instances live
 * in a fixed static table. OutputInit must run first: it sets how many indices the checks accept
 * and puts every entry at unity gain, no delay and the default rate. Setters only store targets,
 * sample counts and flags, and VykOutputProcess reads them on the next block. A rate change
 * rescales the stored delays so that the delay in milliseconds stays about the same.
 */
#include "modules/Output.h"

#include "dsp/SafeConversions.h"
#include "core/VykComm.h"
#include "core/VykEngine.h"
#include "dsp/BufferUtils.h"
#include "dsp/LookAhead.h"

namespace
{
constexpr float kMaxDelayMs = 10.0f;

struct OutputInstance
{
    // The gain the ramp moves toward; it is only ever set through clampLinearGain.
    float targetGains[kMaxChannels];
    // The gain the ramp has reached so far, advanced by steppedScaleBuffer in each processed
    // block.
    float currentGains[kMaxChannels];
    // Whole samples at the current rate, up to 10 ms. Above 48 kHz this can exceed what the line holds;
    // the value is kept so that a later change to a lower rate restores the full delay, and the line
    // plays at most kLookAheadMaxLength.
    int delaySamples[kMaxChannels];
    int polarityInverted[kMaxChannels];
    LookAheadLine delayLines[kMaxChannels];
    int sampleRate; // 0 until the first rate is set
    int bypass;
};

int sNumInstances = 0;
OutputInstance sOutputs[kMaxInstances];

bool isValid(int instance)
{
    return instance >= 0 && instance < sNumInstances;
}

bool isChannel(int channel)
{
    return channel >= 0 && channel < kMaxChannels;
}

float limitDelayMs(float ms)
{
    if (!(ms > 0.0f)) // also NaN
        return 0.0f;
    return ms > kMaxDelayMs ? kMaxDelayMs : ms;
}

int delayInSamples(float ms, int rate)
{
    // Truncates toward zero: 5 ms at 48000 Hz gives 240 samples, and 0.01 ms at 44100 Hz gives
    // 0.441, so 0.
    return static_cast<int>(limitDelayMs(ms) / 1000.0f * static_cast<float>(rate));
}

void applySampleRate(OutputInstance& output, int rate)
{
    const int oldRate = output.sampleRate;
    output.sampleRate = rate;
    for (int ch = 0; ch < kMaxChannels; ++ch)
    {
        // With no previous rate there is nothing to convert from, so the delay is cleared. This is
        // the case for the zeroed entry on the first OutputInit.
        if (oldRate <= 0)
        {
            output.delaySamples[ch] = 0;
            continue;
        }
        // Converts back to milliseconds at the old rate, then forward at the new one: 480 samples
        // at 48000 Hz are 10 ms, which become 960 at 96000 Hz. Each step truncates, so a count
        // that does not convert exactly can drop by a sample.
        const float ms = static_cast<float>(output.delaySamples[ch]) / static_cast<float>(oldRate) * 1000.0f;
        output.delaySamples[ch] = delayInSamples(ms, rate);
    }
}
} // namespace

int OutputInit(int count)
{
    // A count above the table size is refused before anything changes. Otherwise every table entry
    // is reset, not only the first count.
    if (count > kMaxInstances)
        return -1;
    sNumInstances = count;
    for (OutputInstance& output : sOutputs)
    {
        for (int ch = 0; ch < kMaxChannels; ++ch)
        {
            output.targetGains[ch] = 1.0f;
            output.currentGains[ch] = 1.0f;
            output.delaySamples[ch] = 0;
            LookAheadInit(&output.delayLines[ch]);
            output.polarityInverted[ch] = 0;
        }
        applySampleRate(output, kDefaultSampleRate);
        output.bypass = 0;
    }
    return 0;
}

void OutputSetSampleRate(int instance, int rate)
{
    if (isValid(instance) && rate > 0)
        applySampleRate(sOutputs[instance], rate);
}

void OutputResetAudio(int instance)
{
    if (!isValid(instance))
        return;
    OutputInstance& output = sOutputs[instance];
    for (int ch = 0; ch < kMaxChannels; ++ch)
    {
        // Skips any ramp still in progress, so the first block after a reset plays at the target
        // gain.
        output.currentGains[ch] = output.targetGains[ch];
        LookAheadInit(&output.delayLines[ch]);
    }
}

void OutputSetAll(int instance, OutputBlock* block)
{
    if (!isValid(instance) || block == nullptr)
        return;
    OutputInstance& output = sOutputs[instance];
    output.bypass = block->bypass;
    output.targetGains[0] = clampLinearGain(block->leftGain);
    output.targetGains[1] = clampLinearGain(block->rightGain);
    // Delays are recomputed at the current rate only when VYKCommCheckParamChanged reports the
    // field. Gains, phase and bypass are taken on every call.
    if (VYKCommCheckParamChanged(&block->leftDelayMs))
        output.delaySamples[0] = delayInSamples(block->leftDelayMs, output.sampleRate);
    if (VYKCommCheckParamChanged(&block->rightDelayMs))
        output.delaySamples[1] = delayInSamples(block->rightDelayMs, output.sampleRate);
    output.polarityInverted[0] = block->leftPhase;
    output.polarityInverted[1] = block->rightPhase;
}

void OutputSetBypass(int instance, int flag)
{
    if (isValid(instance))
        sOutputs[instance].bypass = flag;
}

int OutputGetBypass(int instance)
{
    return isValid(instance) ? sOutputs[instance].bypass : 0;
}

void VykOutputProcess(int instance, float* samples, int frames, int channels)
{
    // Any channel count above kMaxChannels leaves the block untouched, since the per-channel
    // arrays stop there.
    if (!isValid(instance) || channels < 1 || channels > kMaxChannels)
        return;
    OutputInstance& output = sOutputs[instance];
    // In bypass the current gains do not advance, so the ramp resumes from where it stopped once
    // bypass ends.
    if (output.bypass)
        return;
    for (int ch = 0; ch < channels; ++ch)
    {
        LookAheadLine* line = &output.delayLines[ch];
        // Caps the played delay at what the line holds, while delaySamples keeps the full value.
        const int length =
            output.delaySamples[ch] < kLookAheadMaxLength ? output.delaySamples[ch] : kLookAheadMaxLength;
        const bool inverted = output.polarityInverted[ch] != 0;
        float* channel = samples + ch;
        // A line of length 0 returns each sample untouched and keeps its position, so the usual
        // neutral setting needs no pass at all. Otherwise each sample is read before its slot is
        // written, so the line works in place.
        if (length > 0 || inverted)
        {
            for (int n = 0; n < frames; ++n)
            {
                float y = lookAhead(line, length, channel[n * channels]);
                if (inverted)
                    y *= -1.0f;
                channel[n * channels] = y;
            }
        }
        // Runs after the delay, and also when the delay pass was skipped. Each channel owns its
        // current gain, so the flag is always 1, and the stride walks the interleaved block.
        steppedScaleBuffer(channels, &output.currentGains[ch], 1, channel, frames, output.targetGains[ch]);
    }
}

void OutputSetBalanceGain(int instance, int channel, float gain)
{
    if (isValid(instance) && isChannel(channel))
        sOutputs[instance].targetGains[channel] = clampLinearGain(gain);
}

void OutputSetDelay(int instance, int channel, float ms)
{
    if (!isValid(instance) || !isChannel(channel))
        return;
    OutputInstance& output = sOutputs[instance];
    // Converted at the current rate; a later rate change rescales it through applySampleRate.
    output.delaySamples[channel] = delayInSamples(ms, output.sampleRate);
}

void OutputSetPhaseEnabled(int instance, int channel, int flag)
{
    if (isValid(instance) && isChannel(channel))
        sOutputs[instance].polarityInverted[channel] = flag;
}
