// The progress of a render as the command line shows it: a bar on standard error, or key=value
// blocks on standard output.
#pragma once

#include "Render.h"
#include "RenderOptions.h"

#include <chrono>
#include <string>

namespace render
{

/// One progress line (without carriage return), e.g. "[#####-----]  50%  15.0 s of 30.0 s".
std::string formatProgress(long long framesDone, long long totalFrames, int sampleRate);

/// One key=value progress block, each line ending in a newline, the last "progress=continue" or
/// (when `finished`) "progress=end". `wallSeconds` is the time since the render started.
std::string formatKeyValueProgress(long long framesDone, long long totalFrames, int sampleRate,
                                   double wallSeconds, bool finished);

/// Shows the progress in the chosen mode. The bar appears only when standard error is a terminal and
/// the input is longer than 5 s, and is updated at most once per percent; key=value blocks come at
/// the start, at most every half second, and at the end.
class ProgressDisplay : public RenderObserver
{
  public:
    explicit ProgressDisplay(ProgressMode mode) : mMode(mode) {}

    void started(long long totalFrames, int sampleRate) override;
    void progressed(long long framesDone) override;

    /// Leaves the finished bar on its own line, or ends the key=value stream.
    void finish(long long framesDone);
    /// Wipes an unfinished bar so that the next line stands alone.
    void abandon();

  private:
    void writeKeyValues(long long framesDone, bool finished);

    ProgressMode mMode;
    bool mBarEnabled = false;
    long long mTotalFrames = 0;
    int mSampleRate = 0;
    int mShownPercent = -1;
    size_t mShownWidth = 0;
    std::chrono::steady_clock::time_point mStart;
    std::chrono::steady_clock::time_point mLastKeyValues;
};

} // namespace render
