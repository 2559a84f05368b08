// One plug-in instance's engine and the only thread that writes it. The host's threads hand their
// changes over and the audio thread applies them at the start of its next block:
// - the seven control values are atomics that any thread may set; each block applies those that
//   differ from the values it applied last;
// - whole records (profile loads, restored states) pass through a preallocated lock-free single-slot
//   hand-over; while the session is not prepared (no audio thread running) they are applied at once.
// The message side never touches the engine while the session is prepared: it reads the engine's
// values and state from a snapshot that the audio thread publishes whenever something changed.
//
// Bypass (the "VykBypassed" control and the host's own bypass share it): the dry signal is the input
// delayed by the reported latency, fed every block so that it is always the most recent input. Under
// "VykBypassed" the dry signal carries the user gain, as the engine's own bypass does: once all dry,
// the engine's bypassed path (user gain only) runs on the delayed input, and during the crossfades
// and the hold the dry side is scaled by the user gain the engine applies at that moment. Under the
// host's bypass the delayed input passes untouched: a host bypasses to hear the track without the
// plug-in, level included, and the engine stands still. Going
// into bypass crossfades the running chain out; the engine's own bypass flag is set once the fade is
// over. Coming out, the chain's audio state is reset, the delayed dry signal is held for latency-many
// samples while the chain's look-ahead fills, and then the chain is crossfaded in. The chain is
// reset rather than kept running while bypassed: the engine's bypass flag (which the "VykBypassed"
// control must set, as hosts and the remote protocol read it) stops the chain, and a reset costs
// nothing while bypassed, where a running chain would cost a full chain's CPU for silence.
// JUCE-free.
#pragma once

#include "ControlMapping.h"
#include "LatencyCompensator.h"
#include "LatestSlot.h"
#include "facade/VYKLib.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>

class EngineSession
{
  public:
    /// Frames of the interleaving scratch; longer blocks are processed in portions of this size.
    static constexpr int kScratchFrames = 16384;
    /// Frames per engine call, the engine's own limit.
    static constexpr int kEnginePieceFrames = 2048;
    /// Length of the bypass crossfade: 10 ms, rounded to whole samples.
    static int crossfadeFrames(int sampleRate);

    using ControlValues = std::array<std::optional<float>, kNumControls>;
    using ControlTargets = std::array<float, kNumControls>;

    /// Claims an engine slot and puts it on built-in profile 0 with fresh tone offsets, the user stage
    /// as that record has it, the default rate and no audio history, whatever an earlier owner of the
    /// slot did. The controls start at their defaults (0) and are not pushed into the engine.
    EngineSession();
    EngineSession(const EngineSession&) = delete;
    EngineSession& operator=(const EngineSession&) = delete;

    // ---- any thread, lock-free
    /// Sets control `control` to `value` (real units, as the host parameter holds it); applied by the
    /// audio thread at the start of the next block. NaN is ignored.
    void setControl(ControlId control, float value);
    float getControl(ControlId control) const;
    /// Linear gain-reduction figure of the last block, 1.0 = none.
    float getReductionGain() const { return reductionGain.load(std::memory_order_relaxed); }
    /// The chain's latency as of the last block, limited to what the bypass delay can compensate.
    int getLatency() const { return latency.load(std::memory_order_relaxed); }
    bool isPrepared() const { return prepared.load(std::memory_order_acquire); }

    // ---- message side (any non-audio thread; calls are serialised among themselves)
    // Whole records reach the engine in two steps: the state a record will give the engine (none when
    // there is nothing to load), then the hand-over together with the values the host parameters show
    // for it. Those values become the controls' values and count as applied: they are never pushed
    // back into the new record, so a restored state reads back byte for byte.
    /// Built-in profile 0..19 as it loads (tone offsets reset); none for other indices.
    static std::optional<EngineState> embeddedProfileState(int index);
    /// Record `index` of a buffer of `size` bytes of current-layout records, as it loads; none when the
    /// record lies beyond the buffer or fails validation.
    static std::optional<EngineState> profileRecordState(const void* buffer, long size, int index);
    /// The state a host-state blob restores: its record when it validates, with the blob's tone
    /// offsets when it carries them (exactly 4048 bytes), else with the offsets the engine has.
    std::optional<EngineState> stateFromBlob(const void* blob, int size);
    /// The state's control values, with the current value where the state has none.
    ControlTargets controlsFor(const EngineState& state) const;

    void loadEmbeddedProfile(int index, const ControlTargets& shown);
    void loadProfileRecord(const EngineState& state, const ControlTargets& shown);
    void restoreState(const EngineState& state, const ControlTargets& shown);

    /// The engine's state, including whole records still on their way to the audio thread.
    EngineState currentState();
    /// The engine's control values, as above; none where the engine has no counterpart or where a
    /// control change is still waiting for the audio thread.
    ControlValues currentControls();

    // ---- lifecycle: never while a block is being processed
    void prepare(int sampleRate);
    void release();
    /// Forgets every audio history (engine, bypass delay, crossfade) and settles the bypass in the
    /// state the "VykBypassed" control asks for.
    void reset();

    // ---- audio thread
    /// Processes `numFrames` frames of 1 or 2 channels in place (a null second channel reads as
    /// silence). `hostBypassed` is the host's own bypass for this block.
    void process(float* const* channels, int numChannels, int numFrames, bool hostBypassed);

    /// The facade itself: for set-up and inspection while no block is being processed.
    VYKLib& engine() { return lib; }

  private:
    enum class RecordKind
    {
        embedded, // built-in profile `embeddedIndex`
        file,     // the record in state, loaded as a profile (tone offsets reset)
        state,    // the whole state, restored
    };
    struct HandOver
    {
        RecordKind kind = RecordKind::state;
        int embeddedIndex = 0;
        EngineState state{};
        ControlTargets applied{}; // the control values the engine counts as holding afterwards
        uint64_t sequence = 0;
    };
    struct Snapshot
    {
        EngineState state{};
        ControlValues values{};
        ControlTargets applied{};
        uint64_t sequence = 0; // of the last whole record applied
    };
    enum class Mode
    {
        wet,     // the chain
        fadeOut, // chain to delayed dry
        dry,     // delayed dry
        hold,    // delayed dry while the reset chain's look-ahead fills
        fadeIn,  // delayed dry to chain
    };

    /// Puts the engine's user stage on the values of the loaded record (construction only).
    void resetUserStage();
    void handOverRecord(RecordKind kind, int embeddedIndex, const EngineState& state, const ControlTargets& shown);
    // Message side, with messageLock held.
    void applyPendingControlsWhileIdle();
    EngineState liveState();
    ControlValues liveControls();

    // Writer thread of the engine (the audio thread, or the message side while not prepared).
    void applyRecord(const HandOver& item);
    bool applyControls();
    void beginBlock(bool hostBypassed);
    void settleEngineBypass();
    void mixPortion(float* wet, const float* dry, int frames, int channels);
    /// The engine in pieces of at most kEnginePieceFrames, in place.
    void runEngine(float* samples, int frames, int channels);
    /// Scales each channel by the user gain the engine applies now.
    void applyUserGain(float* samples, int frames, int channels);
    void publishReductionGain();
    void publishSnapshot();

    VYKLib lib;

    std::array<std::atomic<float>, kNumControls> targets{};
    std::atomic<bool> prepared{false};
    std::atomic<float> reductionGain{1.0f};
    std::atomic<int> latency{0};

    // Message side.
    std::mutex messageLock;
    LatestSlot<HandOver> handOver;       // message side writes, engine writer reads
    LatestSlot<Snapshot> snapshots;      // engine writer writes, message side reads
    HandOver lastPublished;              // the newest record handed over
    uint64_t publishedSequence = 0;

    // Engine writer.
    ControlTargets applied{};
    uint64_t appliedSequence = 0;
    int sampleRate = 44100;
    int fadeFrames = 441;
    Mode mode = Mode::wet;
    int fadePosition = 0;
    int holdLeft = 0;
    bool snapshotDue = true;
    LatencyCompensator dryDelay;
    std::array<float, 2 * kScratchFrames> wetScratch{};
    std::array<float, 2 * kScratchFrames> dryScratch{};
};
