/*
 * Converts the plug-in's seven user controls between host values (dB figures and 0/1 switches) and
 * the engine, in both directions, and formats and snaps those values for the host. applyControl
 * writes a control into a VYKLib facade, mostly by reading a whole block, changing one field and
 * writing it back. readControl reads the value back either from a live facade or, without one,
 * from a raw EngineState blob. For the blob, the bass and treble tones are rebuilt from a band's
 * gain plus a per-band-type offset stored after the record; resetToneOffsets writes offsets that
 * make both tones read 0 dB. kControlSpecs, indexed by ControlId, supplies the ranges and steps.
 */
#include "ControlMapping.h"

#include "CaseInsensitive.h"
#include "dsp/Decibels.h"
#include "facade/VYKLib.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>

const ControlSpec kControlSpecs[kNumControls] = {
    {"VykBypassed", "VYK On/Off", "VYK On/Off", 0.0f, 1.0f, 1.0f, true},
    {"VykDrive", "Drive", "", -10.0f, 10.0f, 0.5f, false},
    {"VykCeiling", "Ceiling", "", -10.0f, 0.0f, 0.1f, false},
    {"VykLowGain", "Low Frequency Gain", "Low Frequency Gain", -12.0f, 12.0f, 0.5f, false},
    {"VykHighGain", "High Frequency Gain", "High Frequency Gain", -12.0f, 12.0f, 0.5f, false},
    {"kParamVykStereoWide", "Stereo Enhancement Amount", "Stereo Enhancement Amount", 0.0f, 12.0f, 0.5f, false},
    {"kParamVykStereoBypassed", "Stereo Enhancement On/Off", "Stereo Enhancement On/Off", 0.0f, 1.0f, 1.0f, true},
};

std::optional<ControlId> findControl(std::string_view id)
{
    // Linear scan in table order: the first case-insensitive match wins, and an ID matching
    // nothing gives no control.
    for (int control = 0; control < kNumControls; ++control)
        if (equalsIgnoringCase(id, kControlSpecs[control].id))
            return static_cast<ControlId>(control);
    return std::nullopt;
}

float gainFromDb(float db)
{
    // Exactly -100 dB or lower gives a gain of exactly 0 rather than a tiny positive value.
    return db > -100.0f ? dbToGainByTwentieth(db) : 0.0f;
}

float dbFromGain(float gain)
{
    if (gain <= 0.0f)
        return -100.0f;
    // For example, gain 0.5 gives about -6.02 dB; gains under 1e-5 are held at the -100 floor.
    return std::max(-100.0f, 20.0f * std::log10(gain));
}

float snapToControl(ControlId control, float value)
{
    const ControlSpec& meta = kControlSpecs[control];
    // NaN would pass through std::min and std::max unpredictably, so it is mapped to the minimum
    // first.
    if (std::isnan(value))
        return meta.minimum;
    const float clamped = std::min(meta.maximum, std::max(meta.minimum, value));
    // Rounds to the nearest step counted from the minimum: Drive at 3.3 gives (3.3 + 10) / 0.5 +
    // 0.5 = 27.1, floor 27, so -10 + 27 * 0.5 = 3.5.
    const float snapped = meta.minimum + meta.step * std::floor((clamped - meta.minimum) / meta.step + 0.5f);
    // Clamped again so that float error in minimum + step * n cannot leave the range.
    return std::min(meta.maximum, std::max(meta.minimum, snapped));
}

const char* bypassText(float value)
{
    return value == 0.0f ? "Enabled" : "Bypassed";
}

std::string valueText(float value)
{
    std::ostringstream text;
    text << value;
    return text.str();
}

void applyControl(VYKLib& lib, ControlId control, float value)
{
    switch (control)
    {
    case kControlBypassed:
        lib.setEnabled(value == 0.0f);
        break;
    case kControlDrive:
        lib.setInputGain(gainFromDb(value));
        break;
    case kControlCeiling:
    {
        // Read, change, write back, so every other field of the block keeps its value.
        OutputCompressorBlock block;
        lib.getOutputCompressor(&block);
        if (block.compressorType == kOutputCompressorTypeClipper)
        {
            block.clipperOutputGain = gainFromDb(value);
        }
        else if (block.compressorType == kOutputCompressorTypeLimiter)
        {
            block.limiterThreshold = gainFromDb(value);
            // A limiter's threshold and clip level both take the ceiling; any other compressor
            // type is written back unchanged.
            block.limiterClip = gainFromDb(value);
        }
        lib.setOutputCompressor(&block);
        break;
    }
    case kControlLowGain:
        lib.setToneBassGain(gainFromDb(value));
        break;
    case kControlHighGain:
        lib.setToneTrebleGain(gainFromDb(value));
        break;
    case kControlStereoWide:
    {
        StereoWidenBlock block;
        lib.getStereoWiden(&block);
        block.sGain = gainFromDb(value);
        lib.setStereoWiden(&block);
        break;
    }
    case kControlStereoBypassed:
    {
        StereoWidenBlock block;
        lib.getStereoWiden(&block);
        // The control's sense is the reverse of the block's flag: control 0 sets bypass 1, and any
        // nonzero value sets bypass 0.
        block.bypass = value == 0.0f ? 1 : 0;
        lib.setStereoWiden(&block);
        break;
    }
    default:
        break;
    }
}

std::optional<float> readControl(const VYKLib& lib, ControlId control)
{
    switch (control)
    {
    case kControlBypassed:
        return lib.getEnabled() ? 0.0f : 1.0f;
    case kControlDrive:
        return dbFromGain(lib.getInputGain());
    case kControlCeiling:
    {
        OutputCompressorBlock block;
        lib.getOutputCompressor(&block);
        if (block.compressorType == kOutputCompressorTypeClipper)
            return dbFromGain(block.clipperOutputGain);
        if (block.compressorType == kOutputCompressorTypeLimiter)
            return dbFromGain(block.limiterClip);
        return std::nullopt;
    }
    case kControlLowGain:
        return dbFromGain(lib.getToneBassGain());
    case kControlHighGain:
        return dbFromGain(lib.getToneTrebleGain());
    case kControlStereoWide:
    {
        StereoWidenBlock block;
        lib.getStereoWiden(&block);
        return dbFromGain(block.sGain);
    }
    case kControlStereoBypassed:
    {
        StereoWidenBlock block;
        lib.getStereoWiden(&block);
        // Any bypass value other than exactly 1 reads as widener on.
        return block.bypass != 1 ? 1.0f : 0.0f;
    }
    default:
        return std::nullopt;
    }
}

namespace
{
// The facade's tone arithmetic, operation for operation, so that a state read here agrees bit for bit
// with the same state read through a facade.
struct ToneOffsets
{
    float values[4];
};

ToneOffsets toneOffsetsAt(const EngineState& state, int offset)
{
    ToneOffsets offsets;
    // memcpy rather than a cast, since the offset into the byte array gives no float alignment.
    std::memcpy(offsets.values, state.data() + offset, sizeof(offsets.values));
    return offsets;
}

int trebleBandOf(const MasterBlock& record)
{
    // The treble band is the highest-numbered band that is on; with every band off it falls back
    // to band 0, the bass band.
    for (int band = kNumBands - 1; band >= 0; --band)
        if (record.bands[band].bandOff == 0)
            return band;
    return 0;
}

float toneGainOf(const MultiBandBandBlock& band, const ToneOffsets& offsets)
{
    switch (band.bandType)
    {
    case kBandTypeCompressor:
        return band.compMakeupGain + offsets.values[kBandTypeCompressor];
    case kBandTypeLimiter:
        // A limiter band's level is the reciprocal of its threshold, so a threshold of 0.5 counts
        // as gain 2.
        return 1.0f / band.limiterThreshold + offsets.values[kBandTypeLimiter];
    case kBandTypeClipper:
        return band.clipperOutputGain + offsets.values[kBandTypeClipper];
    case kBandTypeGain:
        return band.gainOnlyGain + offsets.values[kBandTypeGain];
    default:
        // An unknown band type gives gain 0, which dbFromGain reports as -100 dB.
        return 0.0f;
    }
}

void writeResetOffsets(const MultiBandBandBlock& band, EngineState& state, int offset)
{
    // Each offset is 1 minus the band type's gain, so toneGainOf returns 1 (0 dB) for whichever
    // type the band has: makeup 1.5 stores -0.5, and 1.5 - 0.5 = 1.
    const float offsets[4] = {1.0f - band.compMakeupGain, 1.0f - (1.0f / band.limiterThreshold),
                              1.0f - band.clipperOutputGain, 1.0f - band.gainOnlyGain};
    std::memcpy(state.data() + offset, offsets, sizeof(offsets));
}
} // namespace

std::optional<float> readControl(const EngineState& state, ControlId control)
{
    MasterBlock record;
    // The record is copied out of the blob rather than read in place, which keeps alignment and
    // aliasing well defined.
    std::memcpy(&record, state.data(), sizeof(record));
    switch (control)
    {
    case kControlBypassed:
        // Any nonzero engine bypass flag reads as control value 1.
        return record.vyk.bypass == 0 ? 0.0f : 1.0f;
    case kControlDrive:
        return dbFromGain(record.input.gain);
    case kControlCeiling:
        if (record.outputCompressor.compressorType == kOutputCompressorTypeClipper)
            return dbFromGain(record.outputCompressor.clipperOutputGain);
        if (record.outputCompressor.compressorType == kOutputCompressorTypeLimiter)
            return dbFromGain(record.outputCompressor.limiterClip);
        return std::nullopt;
    case kControlLowGain:
        return dbFromGain(toneGainOf(record.bands[0], toneOffsetsAt(state, kEngineStateBassOffsets)));
    case kControlHighGain:
        return dbFromGain(
            toneGainOf(record.bands[trebleBandOf(record)], toneOffsetsAt(state, kEngineStateTrebleOffsets)));
    case kControlStereoWide:
        return dbFromGain(record.stereoWiden.sGain);
    case kControlStereoBypassed:
        return record.stereoWiden.bypass != 1 ? 1.0f : 0.0f;
    default:
        return std::nullopt;
    }
}

void resetToneOffsets(EngineState& state)
{
    MasterBlock record;
    std::memcpy(&record, state.data(), sizeof(record));
    writeResetOffsets(record.bands[0], state, kEngineStateBassOffsets);
    // When every band is off, bass and treble both take their offsets from band 0.
    writeResetOffsets(record.bands[trebleBandOf(record)], state, kEngineStateTrebleOffsets);
}
