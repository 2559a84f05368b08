#include "EngineSession.h"

#include "core/ProfileImporter.h"
#include "core/Profiles.h"
#include "core/VykEngine.h"
#include "dsp/BufferUtils.h"
#include "dsp/SafeConversions.h"
#include "modules/User.h"

#include <algorithm>
#include <cmath>
#include <cstring>

int EngineSession::crossfadeFrames(int rate)
{
    return std::max(1, static_cast<int>(std::lround(static_cast<double>(rate) * 0.01)));
}

EngineSession::EngineSession()
{
    for (auto& target : targets)
        target.store(0.0f, std::memory_order_relaxed);
    applied.fill(0.0f);
    // Whatever the slot's earlier owner left: the default rate, built-in profile 0 with its own tone
    // offsets, no audio history.
    lib.setSampleRate(kDefaultSampleRate);
    lib.loadEmbeddedProfile(0);
    resetUserStage();
    sampleRate = kDefaultSampleRate;
    fadeFrames = crossfadeFrames(sampleRate);
    reset();
}

void EngineSession::resetUserStage()
{
    // A loaded record leaves the user stage as it was, and its block applies only the fields that
    // differ from the store's snapshot: the stage is put on the record's values field by field.
    const int slot = lib.getInstanceId();
    MasterBlock record;
    lib.getAll(&record);
    const UserBlock& user = record.user;
    UserSetBypass(slot, user.bypass);
    for (int ch = 0; ch < 2; ++ch)
        UserSetUserGain(slot, ch, user.gain[ch]);
    for (int section = 0; section < 2; ++section)
    {
        const EqBandBlock& band = user.sections[section];
        UserSetEqBypass(slot, section, band.bypass);
        UserSetEqFreqAndQ(slot, section, truncateHz(band.freq), band.q);
        UserSetEqGain(slot, section, band.gain);
    }
    UserSetEqPos(slot, user.eqPosition);
}

void EngineSession::setControl(ControlId control, float value)
{
    if (control < 0 || control >= kNumControls || std::isnan(value))
        return;
    targets[static_cast<size_t>(control)].store(value, std::memory_order_relaxed);
}

float EngineSession::getControl(ControlId control) const
{
    if (control < 0 || control >= kNumControls)
        return 0.0f;
    return targets[static_cast<size_t>(control)].load(std::memory_order_relaxed);
}

// ---- message side

std::optional<EngineState> EngineSession::embeddedProfileState(int index)
{
    if (index < 0 || index >= kNumBuiltInProfiles)
        return std::nullopt;
    EngineState state{};
    std::memcpy(state.data(), &gProfiles[index], sizeof(MasterBlock));
    resetToneOffsets(state);
    return state;
}

std::optional<EngineState> EngineSession::profileRecordState(const void* buffer, long size, int index)
{
    if (buffer == nullptr || index < 0 || size < 0 || static_cast<long>(index) + 1 > size / kMasterBlockSize)
        return std::nullopt;
    MasterBlock record;
    std::memcpy(&record, static_cast<const unsigned char*>(buffer) + static_cast<long>(index) * kMasterBlockSize,
                sizeof(record));
    if (!ProfileImporter::validateMasterBlock(&record))
        return std::nullopt;
    EngineState state{};
    std::memcpy(state.data(), &record, sizeof(record));
    resetToneOffsets(state);
    return state;
}

std::optional<EngineState> EngineSession::stateFromBlob(const void* blob, int size)
{
    if (blob == nullptr || size < kMasterBlockSize)
        return std::nullopt;
    MasterBlock record;
    std::memcpy(&record, blob, sizeof(record));
    if (!ProfileImporter::validateMasterBlock(&record))
        return std::nullopt;
    EngineState state{};
    std::memcpy(state.data(), &record, sizeof(record));
    constexpr size_t kOffsetBytes = 2 * 4 * sizeof(float);
    if (size == kEngineStateSize)
    {
        std::memcpy(state.data() + kEngineStateBassOffsets,
                    static_cast<const unsigned char*>(blob) + kEngineStateBassOffsets, kOffsetBytes);
    }
    else
    {
        // A blob without tone offsets keeps the ones the engine will have when it is applied.
        const EngineState current = currentState();
        std::memcpy(state.data() + kEngineStateBassOffsets, current.data() + kEngineStateBassOffsets, kOffsetBytes);
    }
    return state;
}

EngineSession::ControlTargets EngineSession::controlsFor(const EngineState& state) const
{
    ControlTargets values;
    for (int control = 0; control < kNumControls; ++control)
    {
        const auto value = readControl(state, static_cast<ControlId>(control));
        values[static_cast<size_t>(control)] =
            value && std::isfinite(*value) ? *value : getControl(static_cast<ControlId>(control));
    }
    return values;
}

void EngineSession::loadEmbeddedProfile(int index, const ControlTargets& shown)
{
    if (const auto state = embeddedProfileState(index))
        handOverRecord(RecordKind::embedded, index, *state, shown);
}

void EngineSession::loadProfileRecord(const EngineState& state, const ControlTargets& shown)
{
    handOverRecord(RecordKind::file, 0, state, shown);
}

void EngineSession::restoreState(const EngineState& state, const ControlTargets& shown)
{
    handOverRecord(RecordKind::state, 0, state, shown);
}

void EngineSession::handOverRecord(RecordKind kind, int embeddedIndex, const EngineState& state,
                                   const ControlTargets& shown)
{
    const std::lock_guard<std::mutex> lock(messageLock);
    // The controls take the record's values before the record is handed over, so that no block can
    // apply the old values to the new record; they count as applied, so the values the parameters
    // show (limited and rounded to their steps) are never pushed back into the record.
    for (int control = 0; control < kNumControls; ++control)
        setControl(static_cast<ControlId>(control), shown[static_cast<size_t>(control)]);
    HandOver& item = lastPublished;
    item.kind = kind;
    item.embeddedIndex = embeddedIndex;
    item.state = state;
    for (int control = 0; control < kNumControls; ++control)
        item.applied[static_cast<size_t>(control)] = targets[static_cast<size_t>(control)].load();
    item.sequence = ++publishedSequence;
    if (isPrepared())
    {
        handOver.writeBuffer() = item;
        handOver.publish();
        return;
    }
    applyPendingControlsWhileIdle();
    applyRecord(item);
    publishSnapshot();
}

EngineState EngineSession::currentState()
{
    const std::lock_guard<std::mutex> lock(messageLock);
    if (!isPrepared())
    {
        applyPendingControlsWhileIdle();
        return liveState();
    }
    snapshots.take();
    const Snapshot& snapshot = snapshots.readBuffer();
    return snapshot.sequence < publishedSequence ? lastPublished.state : snapshot.state;
}

EngineSession::ControlValues EngineSession::currentControls()
{
    const std::lock_guard<std::mutex> lock(messageLock);
    if (!isPrepared())
    {
        applyPendingControlsWhileIdle();
        return liveControls();
    }
    snapshots.take();
    const Snapshot& snapshot = snapshots.readBuffer();
    ControlValues values;
    if (snapshot.sequence < publishedSequence)
    {
        for (int control = 0; control < kNumControls; ++control)
            values[static_cast<size_t>(control)] = readControl(lastPublished.state, static_cast<ControlId>(control));
        return values;
    }
    values = snapshot.values;
    for (int control = 0; control < kNumControls; ++control)
        if (targets[static_cast<size_t>(control)].load() != snapshot.applied[static_cast<size_t>(control)])
            values[static_cast<size_t>(control)].reset();
    return values;
}

void EngineSession::applyPendingControlsWhileIdle()
{
    // No audio is running: control changes and the bypass take effect at once, without a crossfade.
    if (handOver.take())
        applyRecord(handOver.readBuffer());
    if (applyControls())
        snapshotDue = true;
    const bool bypassed = applied[kControlBypassed] != 0.0f;
    const Mode settled = bypassed ? Mode::dry : Mode::wet;
    if (mode != settled)
    {
        if (settled == Mode::wet)
            lib.resetAudio();
        mode = settled;
        fadePosition = 0;
        holdLeft = 0;
    }
    settleEngineBypass();
    latency.store(std::clamp(lib.getChainLatencySamples(), 0, LatencyCompensator::kMaxDelay));
    if (snapshotDue)
        publishSnapshot();
}

EngineState EngineSession::liveState()
{
    EngineState state{};
    int size = 0;
    const void* blob = lib.getState(&size);
    std::memcpy(state.data(), blob, static_cast<size_t>(std::clamp(size, 0, kEngineStateSize)));
    return state;
}

EngineSession::ControlValues EngineSession::liveControls()
{
    ControlValues values;
    for (int control = 0; control < kNumControls; ++control)
        values[static_cast<size_t>(control)] = readControl(lib, static_cast<ControlId>(control));
    // During the crossfade into bypass the engine's flag is still off; the control is what counts.
    values[kControlBypassed] = applied[kControlBypassed] != 0.0f || !lib.getEnabled() ? 1.0f : 0.0f;
    return values;
}

// ---- lifecycle

void EngineSession::prepare(int rate)
{
    const std::lock_guard<std::mutex> lock(messageLock);
    lib.setSampleRate(rate);
    sampleRate = rate;
    fadeFrames = crossfadeFrames(rate);
    reset();
    prepared.store(true, std::memory_order_release);
}

void EngineSession::release()
{
    const std::lock_guard<std::mutex> lock(messageLock);
    if (handOver.take())
        applyRecord(handOver.readBuffer());
    prepared.store(false, std::memory_order_release);
}

void EngineSession::reset()
{
    if (handOver.take())
        applyRecord(handOver.readBuffer());
    applyControls();
    mode = applied[kControlBypassed] != 0.0f ? Mode::dry : Mode::wet;
    fadePosition = 0;
    holdLeft = 0;
    settleEngineBypass();
    lib.resetAudio();
    dryDelay.reset();
    latency.store(std::clamp(lib.getChainLatencySamples(), 0, LatencyCompensator::kMaxDelay));
    publishReductionGain();
    publishSnapshot();
}

// ---- engine writer

void EngineSession::applyRecord(const HandOver& item)
{
    switch (item.kind)
    {
    case RecordKind::embedded:
        lib.loadEmbeddedProfile(item.embeddedIndex);
        break;
    case RecordKind::file:
        lib.loadProfileFromBuffer(item.state.data(), static_cast<long>(kMasterBlockSize), 0);
        break;
    case RecordKind::state:
        lib.setState(item.state.data(), kEngineStateSize);
        break;
    }
    applied = item.applied;
    appliedSequence = item.sequence;
    // A record that bypasses the chain takes effect at once, like every other part of a record.
    if (!lib.getEnabled())
    {
        mode = Mode::dry;
        fadePosition = 0;
        holdLeft = 0;
    }
    snapshotDue = true;
}

bool EngineSession::applyControls()
{
    bool changed = false;
    for (int control = 0; control < kNumControls; ++control)
    {
        const float value = targets[static_cast<size_t>(control)].load(std::memory_order_relaxed);
        float& last = applied[static_cast<size_t>(control)];
        if (value == last)
            continue;
        last = value;
        changed = true;
        // The bypass switch is carried out by the crossfade, not by the engine's flag alone.
        if (control != kControlBypassed)
            applyControl(lib, static_cast<ControlId>(control), value);
    }
    return changed;
}

void EngineSession::settleEngineBypass()
{
    // The engine's own flag follows "VykBypassed" once the output is all dry; while any of the chain
    // is heard, the chain runs.
    const bool bypassed = applied[kControlBypassed] != 0.0f;
    const bool wantEnabled = mode == Mode::dry ? !bypassed : true;
    if (lib.getEnabled() != wantEnabled)
    {
        lib.setEnabled(wantEnabled);
        snapshotDue = true;
    }
}

void EngineSession::beginBlock(bool hostBypassed)
{
    if (handOver.take())
        applyRecord(handOver.readBuffer());
    if (applyControls())
        snapshotDue = true;
    // Remote tuning can change the chain's latency at any time; the dry path follows it.
    const int chainLatency = std::clamp(lib.getChainLatencySamples(), 0, LatencyCompensator::kMaxDelay);
    latency.store(chainLatency, std::memory_order_relaxed);

    const bool wantDry = applied[kControlBypassed] != 0.0f || hostBypassed;
    fadePosition = std::min(fadePosition, fadeFrames);
    switch (mode)
    {
    case Mode::wet:
        if (wantDry)
        {
            mode = Mode::fadeOut;
            fadePosition = 0;
        }
        break;
    case Mode::fadeIn:
        if (wantDry)
        {
            mode = Mode::fadeOut;
            fadePosition = fadeFrames - fadePosition;
        }
        break;
    case Mode::hold:
        if (wantDry)
            mode = Mode::dry;
        break;
    case Mode::fadeOut:
        if (!wantDry)
        {
            mode = Mode::fadeIn;
            fadePosition = fadeFrames - fadePosition;
        }
        break;
    case Mode::dry:
        if (!wantDry)
        {
            // The chain stood still while bypassed: it starts again from silence, and the dry signal
            // holds until the look-ahead is full, so the chain never plays what it held before.
            if (!lib.getEnabled())
                lib.setEnabled(true);
            lib.resetAudio();
            holdLeft = chainLatency;
            fadePosition = 0;
            mode = holdLeft > 0 ? Mode::hold : Mode::fadeIn;
            snapshotDue = true;
        }
        break;
    }
    settleEngineBypass();
}

void EngineSession::mixPortion(float* wet, const float* dry, int frames, int channels)
{
    int frame = 0;
    while (frame < frames)
    {
        switch (mode)
        {
        case Mode::wet:
            frame = frames;
            break;
        case Mode::dry:
            std::copy(dry + frame * channels, dry + frames * channels, wet + frame * channels);
            frame = frames;
            break;
        case Mode::hold:
        {
            const int count = std::min(holdLeft, frames - frame);
            std::copy(dry + frame * channels, dry + (frame + count) * channels, wet + frame * channels);
            holdLeft -= count;
            frame += count;
            if (holdLeft == 0)
            {
                mode = Mode::fadeIn;
                fadePosition = 0;
            }
            break;
        }
        case Mode::fadeOut:
        case Mode::fadeIn:
        {
            const bool out = mode == Mode::fadeOut;
            const float step = 1.0f / static_cast<float>(fadeFrames);
            for (; frame < frames && fadePosition < fadeFrames; ++frame, ++fadePosition)
            {
                const float ramp = static_cast<float>(fadePosition) * step;
                const float dryWeight = out ? ramp : 1.0f - ramp;
                for (int ch = 0; ch < channels; ++ch)
                {
                    float& sample = wet[frame * channels + ch];
                    sample = sample * (1.0f - dryWeight) + dry[frame * channels + ch] * dryWeight;
                }
            }
            if (fadePosition >= fadeFrames)
            {
                mode = out ? Mode::dry : Mode::wet;
                fadePosition = 0;
            }
            break;
        }
        }
    }
}

void EngineSession::process(float* const* channels, int numChannels, int numFrames, bool hostBypassed)
{
    beginBlock(hostBypassed);
    const int stride = numChannels == 1 ? 1 : 2;
    float* left = channels != nullptr && numChannels > 0 ? channels[0] : nullptr;
    float* right = stride == 2 ? channels[1] : nullptr;
    const int delay = latency.load(std::memory_order_relaxed);
    for (int portion = 0; left != nullptr && portion < numFrames; portion += kScratchFrames)
    {
        const int frames = std::min(kScratchFrames, numFrames - portion);
        float* wet = wetScratch.data();
        float* dry = dryScratch.data();
        for (int i = 0; i < frames; ++i)
        {
            wet[i * stride] = left[portion + i];
            if (stride == 2)
                wet[i * stride + 1] = right != nullptr ? right[portion + i] : 0.0f;
        }
        // The dry path bypasses the engine's own input screening: broken samples become silence here.
        silenceBrokenSamples(wet, frames * stride);
        std::copy(wet, wet + frames * stride, dry);
        // Fed every block, so the dry signal is always the most recent input.
        dryDelay.processInterleaved(dry, stride, frames, delay);

        if (mode == Mode::dry)
        {
            // All dry. Under "VykBypassed" the engine's bypassed path (the user gain, meters, silence
            // detection, fade sequences) runs on the delayed dry signal itself, which adds no delay;
            // under the host's bypass the engine stands still and the input passes untouched.
            if (!hostBypassed && !lib.getEnabled())
                runEngine(dry, frames, stride);
        }
        else
        {
            // The dry side of a crossfade or hold carries the user gain as the engine applies it now.
            runEngine(wet, frames, stride);
            if (!hostBypassed)
                applyUserGain(dry, frames, stride);
        }
        mixPortion(wet, dry, frames, stride);

        for (int i = 0; i < frames; ++i)
        {
            left[portion + i] = wet[i * stride];
            if (right != nullptr)
                right[portion + i] = wet[i * stride + 1];
        }
    }
    settleEngineBypass();
    publishReductionGain();
    if (snapshotDue)
        publishSnapshot();
}

void EngineSession::runEngine(float* samples, int frames, int channels)
{
    for (int offset = 0; offset < frames; offset += kEnginePieceFrames)
        lib.process(samples + offset * channels, nullptr, std::min(kEnginePieceFrames, frames - offset), channels);
}

void EngineSession::applyUserGain(float* samples, int frames, int channels)
{
    for (int ch = 0; ch < channels; ++ch)
    {
        const float gain = UserGetCurrentUserGain(lib.getInstanceId(), ch);
        if (gain != 1.0f)
            scaleBuffer(channels, samples + ch, frames, gain);
    }
}

void EngineSession::publishReductionGain()
{
    MetersBlock meters;
    lib.getMeters(&meters);
    float gain = 99.0f;
    for (int band = 0; band < kNumBands; ++band)
    {
        MultiBandBandBlock block;
        lib.getMultiBandBand(&block, band);
        if (block.bandOff == 0)
            gain = std::min(gain, meters.values[kMeterBandGain0 + band]);
    }
    reductionGain.store(std::min(meters.values[kMeterBagcGain0], gain), std::memory_order_relaxed);
}

void EngineSession::publishSnapshot()
{
    Snapshot& snapshot = snapshots.writeBuffer();
    int size = 0;
    const void* blob = lib.getState(&size);
    std::memcpy(snapshot.state.data(), blob, static_cast<size_t>(std::clamp(size, 0, kEngineStateSize)));
    snapshot.values = liveControls();
    snapshot.applied = applied;
    snapshot.sequence = appliedSequence;
    snapshots.publish();
    snapshotDue = false;
}
