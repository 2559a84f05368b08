// Offline streaming through a processor with a processing delay: the output comes back with exactly
// the input's length and timing.
#pragma once

#include <functional>

namespace render
{

struct AlignedStreamCallbacks
{
    /// Fills up to `frames` interleaved frames and returns how many; fewer than asked ends the input.
    std::function<int(float* interleaved, int frames)> read;
    /// Processes one block of at most the stream's block size in place.
    std::function<void(float* interleaved, int frames)> process;
    /// Receives the aligned output in order.
    std::function<void(const float* interleaved, int frames)> write;
    /// With an auxiliary output (layout.auxiliary): processes one block, filling `aux` with that
    /// block's mono auxiliary signal (it comes in zeroed); used instead of `process`.
    std::function<void(float* interleaved, float* aux, int frames)> processWithAux;
    /// Receives the aligned auxiliary output in order.
    std::function<void(const float* aux, int frames)> writeAux;
};

struct AlignedStreamLayout
{
    int channels = 2;
    int blockFrames = 512;  // frames per process call
    int chunkFrames = 8192; // frames per read; a whole number of blocks
    int latencyFrames = 0;  // the processor's delay
    bool auxiliary = false; // a mono auxiliary output runs alongside (processWithAux, writeAux)
    int auxLatencyFrames = 0; // the auxiliary path's own delay, 0 .. latencyFrames
};

/// Runs the input, followed by `latencyFrames` of silence that flush the processor's tail, through
/// `process` in blocks, and writes everything but the first `latencyFrames` output frames: an impulse
/// read at frame n is written at frame n, and as many frames are written as were read. Every
/// block is full-size except the last. Returns the frames written. With an auxiliary output, its first
/// `auxLatencyFrames` frames are dropped and exactly as many frames as of the main output are written,
/// so an impulse read at frame n reaches the auxiliary output at frame n too (plus any delay of its
/// own). Buffers are allocated once here; exceptions from the callbacks pass through.
long long streamAligned(const AlignedStreamLayout& layout, const AlignedStreamCallbacks& callbacks);

} // namespace render
