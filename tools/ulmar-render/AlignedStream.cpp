/*
 * Streams audio through a block processor that has a fixed delay, so the output keeps the input's
 * length and timing. Each pass of the loop reads one chunk. Once the input runs short, the chunk
 * is padded with silence until latencyFrames frames of flush have been added. The chunk is then
 * processed block by block and written after the first latencyFrames output frames are dropped. An
 * optional mono auxiliary signal is filled per block, trimmed by its own delay and capped at the
 * number of frames read.
 */
#include "AlignedStream.h"

#include <algorithm>
#include <vector>

namespace render
{

long long streamAligned(const AlignedStreamLayout& layout, const AlignedStreamCallbacks& callbacks)
{
    const int channels = layout.channels;
    const int blockFrames = layout.blockFrames;
    // Rounds the chunk down to whole blocks, with at least one block: a block of 1000 with a chunk
    // of 8192 reads 8000 frames, and a block of 10000 reads 10000.
    const int chunkFrames = blockFrames * std::max(1, layout.chunkFrames / blockFrames);
    std::vector<float> chunk(static_cast<size_t>(chunkFrames) * channels);
    std::vector<float> aux(layout.auxiliary ? static_cast<size_t>(chunkFrames) : 0);
    // Clamped to 0 .. latencyFrames, so a larger or negative auxiliary delay cannot drop more than
    // the main path does.
    long long auxDropLeft = std::clamp(layout.auxLatencyFrames, 0, layout.latencyFrames);
    long long auxWritten = 0;
    long long framesRead = 0;

    long long flushLeft = layout.latencyFrames;
    long long dropLeft = layout.latencyFrames;
    long long written = 0;
    bool inputEnded = false;
    for (;;)
    {
        int frames = 0;
        if (!inputEnded)
        {
            frames = callbacks.read(chunk.data(), chunkFrames);
            // A short read ends the input for good, and read is never called again after that.
            inputEnded = frames < chunkFrames;
            framesRead += frames;
        }
        if (inputEnded)
        {
            // The silence that pushes the delayed tail out follows the input in the same chunk, so
            // the block boundaries run on unbroken.
            const int zeros = static_cast<int>(std::min<long long>(chunkFrames - frames, flushLeft));
            std::fill_n(chunk.begin() + static_cast<long>(frames) * channels,
                        static_cast<long>(zeros) * channels, 0.0f);
            frames += zeros;
            flushLeft -= zeros;
        }
        // Reached only after the input has ended and all latencyFrames of flush have been fed
        // through.
        if (frames == 0)
        {
            return written;
        }

        if (layout.auxiliary)
        {
            // processWithAux expects its block of aux zeroed, so the whole buffer is cleared
            // before every chunk.
            std::fill(aux.begin(), aux.end(), 0.0f);
        }
        for (int offset = 0; offset < frames; offset += blockFrames)
        {
            float* block = chunk.data() + static_cast<size_t>(offset) * channels;
            const int blockLength = std::min(blockFrames, frames - offset);
            if (layout.auxiliary)
            {
                callbacks.processWithAux(block, aux.data() + offset, blockLength);
            }
            else
            {
                callbacks.process(block, blockLength);
            }
        }
        if (layout.auxiliary)
        {
            // The auxiliary path lags less than the main output: it is trimmed by its own delay and
            // ends where the main output ends, after as many frames as were read.
            const int auxSkip = static_cast<int>(std::min<long long>(auxDropLeft, frames));
            auxDropLeft -= auxSkip;
            // Stops auxiliary writing once framesRead frames are out, because the auxiliary path
            // drops fewer frames and would otherwise run past the main output's end.
            const int auxCount = static_cast<int>(std::min<long long>(frames - auxSkip, framesRead - auxWritten));
            if (auxCount > 0)
            {
                callbacks.writeAux(aux.data() + auxSkip, auxCount);
                auxWritten += auxCount;
            }
        }
        const int skip = static_cast<int>(std::min<long long>(dropLeft, frames));
        dropLeft -= skip;
        if (frames > skip)
        {
            callbacks.write(chunk.data() + static_cast<size_t>(skip) * channels, frames - skip);
            written += frames - skip;
        }
    }
}

} // namespace render
