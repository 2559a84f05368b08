// Reading: the input file (decoded by libsndfile) or the generated demo, delivered the same way.
#pragma once

#include <sndfile.h>

#include <memory>
#include <string>
#include <vector>

namespace render
{

/// Frames read, processed, written and measured per pass: a whole number of engine blocks, so the
/// block boundaries depend only on --block.
constexpr int kChunkFrames = 8192;

/// Opens an existing file for reading and returns its descriptor. Throws RenderError, calling the
/// file `what` ("input"), when it is missing, a directory or cannot be opened.
int openForReading(const std::string& path, const std::string& what);

class SoundFileReader
{
  public:
    /// Opens `path` for reading; throws RenderError when it is missing, not a regular file, not in a
    /// format libsndfile reads, or has more than two channels.
    explicit SoundFileReader(const std::string& path);
    ~SoundFileReader();
    SoundFileReader(const SoundFileReader&) = delete;
    SoundFileReader& operator=(const SoundFileReader&) = delete;

    int channels() const { return mInfo.channels; }
    int sampleRate() const { return mInfo.samplerate; }
    int format() const { return mInfo.format; }
    /// Length stated by the file; the frames read may differ for damaged files.
    sf_count_t frames() const { return mInfo.frames; }

    /// Reads up to `frames` interleaved frames as floats (integer formats scaled to -1..1); fewer
    /// only at the end of the file. Throws RenderError when the file cannot be read.
    int read(float* interleaved, int frames);

  private:
    std::string mPath;
    int mDescriptor = -1;
    SNDFILE* mFile = nullptr;
    SF_INFO mInfo = {};
};

/// An open input file or the generated demo. The first frames can be read ahead for the pre-roll;
/// read() then delivers them again.
class RenderSource
{
  public:
    /// The demo for an empty path, else the file; throws RenderError when it cannot be opened.
    explicit RenderSource(const std::string& path);

    /// Up to `frames` frames from the start, without using them up. Only before the first read().
    const std::vector<float>& readAhead(long long frames);

    /// Fills up to `frames` interleaved frames; fewer than asked only at the end.
    int read(float* interleaved, int frames);

    int channels() const { return mChannels; }
    int sampleRate() const { return mSampleRate; }
    int format() const { return mFormat; } // 0 for the demo
    long long totalFrames() const { return mTotalFrames; }
    const std::string& name() const { return mName; }
    const std::string& formatText() const { return mFormatText; }

  private:
    int readSource(float* interleaved, int frames);

    std::unique_ptr<SoundFileReader> mFile;
    std::vector<float> mDemo;
    size_t mDemoPosition = 0;
    std::vector<float> mAhead;
    size_t mAheadPosition = 0;
    int mChannels = 0;
    int mSampleRate = 0;
    int mFormat = 0;
    long long mTotalFrames = 0;
    std::string mName;
    std::string mFormatText;
};

} // namespace render
