/*
 * Turns an input file or the generated demo into one stream of interleaved float frames.
 * SoundFileReader opens the file by descriptor and decodes it through libsndfile, and RenderSource
 * chooses between it and the demo buffer in readSource(). readAhead() fills a separate buffer from
 * the start of the source. read() drains that buffer before pulling new frames, so the frames read
 * ahead are delivered again rather than skipped.
 */
#include "RenderSource.h"

#include "AudioFormat.h"
#include "DemoSignal.h"
#include "RenderError.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

namespace render
{
namespace fs = std::filesystem;

int openForReading(const std::string& path, const std::string& what)
{
    std::error_code error;
    // If the status cannot be read, the type is none, and the code falls through to open(), whose
    // errno then gives the cause.
    const fs::file_type type = fs::status(path, error).type();
    if (type == fs::file_type::not_found)
    {
        throw RenderError(what + " '" + path + "' does not exist");
    }
    if (type == fs::file_type::directory)
    {
        throw RenderError(what + " '" + path + "' is a directory");
    }
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
    {
        throw RenderError("cannot open " + what + " '" + path + "': " + std::strerror(errno));
    }
    return descriptor;
}

// Opened by descriptor so every name, even "-", means a file and never standard input.
SoundFileReader::SoundFileReader(const std::string& path)
    : mPath(path), mDescriptor(openForReading(path, "input"))
{
    // With SF_FALSE, sf_close leaves the descriptor open, so this class closes it itself on each
    // failure path and in the destructor.
    mFile = sf_open_fd(mDescriptor, SFM_READ, &mInfo, SF_FALSE);
    if (mFile == nullptr)
    {
        // There is no handle yet, so sf_strerror(nullptr) reports the error of the failed open.
        const std::string reason = sf_strerror(nullptr);
        ::close(mDescriptor);
        throw RenderError("cannot read '" + path + "': " + reason);
    }
    if (mInfo.channels > 2)
    {
        const int channels = mInfo.channels;
        // Both are closed by hand because the destructor does not run when the constructor throws.
        sf_close(mFile);
        ::close(mDescriptor);
        throw RenderError("input '" + path + "' has " + std::to_string(channels) +
                          " channels; only mono and stereo are supported");
    }
}

SoundFileReader::~SoundFileReader()
{
    sf_close(mFile);
    ::close(mDescriptor);
}

int SoundFileReader::read(float* interleaved, int frames)
{
    int total = 0;
    // One sf_readf_float call may return fewer frames than asked, so the loop repeats until the
    // request is filled or a call returns 0 or less.
    while (total < frames)
    {
        const sf_count_t got =
            sf_readf_float(mFile, interleaved + static_cast<size_t>(total) * mInfo.channels, frames - total);
        if (got <= 0)
        {
            break;
        }
        total += static_cast<int>(got);
    }
    // A short read counts as the end of the file unless libsndfile recorded an error.
    if (total < frames && sf_error(mFile) != SF_ERR_NO_ERROR)
    {
        throw RenderError("cannot read '" + mPath + "': " + sf_strerror(mFile));
    }
    return total;
}

RenderSource::RenderSource(const std::string& path)
{
    if (path.empty())
    {
        mDemo = generateDemoSignal();
        mChannels = kDemoChannels;
        mSampleRate = kDemoSampleRate;
        mTotalFrames = kDemoFrames;
        mName = "demo signal";
        mFormatText = "generated, 32-bit float";
        return;
    }
    mFile = std::make_unique<SoundFileReader>(path);
    mChannels = mFile->channels();
    mSampleRate = mFile->sampleRate();
    // A negative stated length is clamped to 0.
    mTotalFrames = std::max<sf_count_t>(0, mFile->frames());
    mName = path;
    mFormat = mFile->format();
    mFormatText = describeFormat(mFormat);
}

const std::vector<float>& RenderSource::readAhead(long long frames)
{
    // For example, 48000 stereo frames size the buffer to 96000 floats, which are read in chunks
    // of at most kChunkFrames. The buffer shrinks to what arrived if the source ends first.
    mAhead.resize(static_cast<size_t>(frames) * mChannels);
    long long got = 0;
    while (got < frames)
    {
        const int want = static_cast<int>(std::min<long long>(frames - got, kChunkFrames));
        const int count = readSource(mAhead.data() + static_cast<size_t>(got) * mChannels, want);
        got += count;
        if (count < want)
        {
            break;
        }
    }
    mAhead.resize(static_cast<size_t>(got) * mChannels);
    return mAhead;
}

int RenderSource::read(float* interleaved, int frames)
{
    // Counting frames from the buffer size means only the frames that actually arrived in
    // readAhead are replayed.
    const size_t aheadFrames = mAhead.size() / mChannels;
    int count = 0;
    if (mAheadPosition < aheadFrames)
    {
        count = static_cast<int>(std::min(aheadFrames - mAheadPosition, static_cast<size_t>(frames)));
        std::memcpy(interleaved, mAhead.data() + mAheadPosition * mChannels,
                    static_cast<size_t>(count) * mChannels * sizeof(float));
        mAheadPosition += static_cast<size_t>(count);
    }
    if (count < frames)
    {
        // After the read-ahead buffer runs out, the remainder comes straight from the source, so
        // one call can join the two.
        count += readSource(interleaved + static_cast<size_t>(count) * mChannels, frames - count);
    }
    return count;
}

int RenderSource::readSource(float* interleaved, int frames)
{
    if (mFile != nullptr)
    {
        return mFile->read(interleaved, frames);
    }
    // The demo is sliced by position. available reaches 0 at the end, so later reads return 0
    // frames.
    const size_t available = mDemo.size() / kDemoChannels - mDemoPosition;
    const size_t count = std::min(available, static_cast<size_t>(frames));
    std::memcpy(interleaved, mDemo.data() + mDemoPosition * kDemoChannels,
                count * kDemoChannels * sizeof(float));
    mDemoPosition += count;
    return static_cast<int>(count);
}

} // namespace render
