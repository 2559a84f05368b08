/*
 * Runs a fixed pool of input stages, each applying a ramped gain and then a Linkwitz-Riley
 * high-pass to interleaved samples in place. InputInit sets how many slots are live and resets
 * them. Every other entry point checks the instance index against that count and does nothing for
 * an index outside it. Parameters arrive one by one or as an InputBlock through InputSetAll, which
 * redesigns the high-pass only when the store flags its corner as changed. A sample-rate change
 * redesigns the high-pass at the corner it already holds.
 */
#include "modules/Input.h"

#include "dsp/SafeConversions.h"
#include "core/VykComm.h"
#include "core/VykEngine.h"
#include "dsp/BufferUtils.h"
#include "dsp/LinkwitzRiley.h"

namespace
{
constexpr int kHighPass = 0; // isLowPass argument of the Linkwitz-Riley section

// One slot's state: currentGain moves toward targetGain as blocks are processed. highPassStates
// holds one filter history per channel, which caps the channel count VykInputProcess accepts.
struct InputInstance
{
    float targetGain;
    float currentGain;
    LinkwitzRileyFilter highPass;
    LinkwitzRileyState highPassStates[kLinkwitzRileyChannels];
    int sampleRate;
    int bypass;
};

int sNumInstances = 0;
InputInstance sInputs[kMaxInstances];

bool isValid(int instance)
{
    return instance >= 0 && instance < sNumInstances;
}

void setHighPass(InputInstance& input, int freqHz)
{
    LinkwitzRileyFilterSetFreqAndIsLowPass(&input.highPass, freqHz, input.sampleRate, kHighPass);
}
} // namespace

int InputInit(int count)
{
    // A count above the pool size is refused before anything changes, so the previous setup stays
    // live.
    if (count > kMaxInstances)
        return -1;
    sNumInstances = count;
    // All slots are reset, not only the first count, so slots that become live later start clean.
    for (InputInstance& input : sInputs)
    {
        input.targetGain = 1.0f;
        input.currentGain = 1.0f;
        LinkwitzRileyInit(&input.highPass, input.highPassStates);
        input.sampleRate = kDefaultSampleRate;
        // The corner survives re-initialisation; at first start it is 0, which the section raises to 20 Hz.
        setHighPass(input, input.highPass.frequency);
        input.bypass = 0;
    }
    return 0;
}

void InputSetSampleRate(int instance, int rate)
{
    if (!isValid(instance) || rate <= 0)
        return;
    InputInstance& input = sInputs[instance];
    input.sampleRate = rate;
    setHighPass(input, input.highPass.frequency);
}

void InputResetAudio(int instance)
{
    if (!isValid(instance))
        return;
    InputInstance& input = sInputs[instance];
    // Jumping straight to the target means the first block after a reset plays at the set gain
    // without a ramp.
    input.currentGain = input.targetGain;
    for (LinkwitzRileyState& state : input.highPassStates)
        state = LinkwitzRileyState{};
}

void InputSetAll(int instance, InputBlock* block)
{
    if (!isValid(instance) || block == nullptr)
        return;
    InputInstance& input = sInputs[instance];
    input.bypass = block->bypass;
    input.targetGain = clampLinearGain(block->gain);
    if (VYKCommCheckParamChanged(&block->highPassFreq))
        InputSetHighPassFreq(instance, truncateHz(block->highPassFreq));
    // The bypass flag is applied on every call, while the corner depends on the change check
    // above.
    InputSetHighPassBypass(instance, block->highPassBypass);
}

void InputSetBypass(int instance, int flag)
{
    if (isValid(instance))
        sInputs[instance].bypass = flag;
}

int InputGetBypass(int instance)
{
    return isValid(instance) ? sInputs[instance].bypass : 0;
}

void VykInputProcess(int instance, float* samples, int frames, int channels)
{
    if (!isValid(instance) || channels < 1 || channels > kLinkwitzRileyChannels)
        return;
    InputInstance& input = sInputs[instance];
    // A bypassed stage leaves the samples exactly as given.
    if (input.bypass)
        return;
    for (int ch = 0; ch < channels; ++ch)
    {
        // Every channel starts from the same gain; only the last one stores the ramp's end.
        steppedScaleBuffer(channels, &input.currentGain, ch == channels - 1, samples + ch, frames,
                           input.targetGain);
        // Filtering runs in place on channel ch, stepping by channels through the interleaved
        // buffer.
        linkwitzRiley(channels, &input.highPassStates[ch], &input.highPass, samples + ch, samples + ch,
                      frames);
    }
}

void InputSetInputGain(int instance, float gain)
{
    if (isValid(instance))
        sInputs[instance].targetGain = clampLinearGain(gain);
}

void InputSetHighPassFreq(int instance, int freqHz)
{
    if (isValid(instance))
        setHighPass(sInputs[instance], freqHz);
}

void InputSetHighPassBypass(int instance, int flag)
{
    if (isValid(instance))
        LinkwitzRileyFilterSetBypass(&sInputs[instance].highPass, flag);
}
