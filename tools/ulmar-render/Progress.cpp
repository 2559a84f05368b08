/*
 * Turns render progress into terminal output. As a RenderObserver, ProgressDisplay gets started
 * and progressed from the render. In bar mode it redraws a bar on standard error with carriage
 * returns; in kv mode it writes key=value blocks to standard output. finish or abandon must be
 * called once the render ends: finish closes the bar line and writes the last block, and abandon
 * erases a half-drawn bar.
 */
#include "Progress.h"

#include "Report.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace render
{
namespace
{

constexpr long long kProgressBarMinSeconds = 5;
constexpr double kKeyValuePeriodSeconds = 0.5;

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

std::string formatProgress(long long framesDone, long long totalFrames, int sampleRate)
{
    constexpr int kBarWidth = 40;
    const double fraction =
        totalFrames > 0
            ? std::clamp(static_cast<double>(framesDone) / static_cast<double>(totalFrames), 0.0, 1.0)
            : 0.0;
    // The bar rounds down: 0.5 fills 20 of the 40 cells and 0.999 fills 39.
    const int filled = static_cast<int>(fraction * kBarWidth);
    std::string line = "[" + std::string(static_cast<size_t>(filled), '#') +
                       std::string(static_cast<size_t>(kBarWidth - filled), '-') + "]";
    char tail[96];
    std::snprintf(tail, sizeof(tail), " %3d%%  %.1f s of %.1f s", static_cast<int>(fraction * 100.0),
                  static_cast<double>(framesDone) / sampleRate,
                  static_cast<double>(totalFrames) / sampleRate);
    return line + tail;
}

std::string formatKeyValueProgress(long long framesDone, long long totalFrames, int sampleRate,
                                   double wallSeconds, bool finished)
{
    // Times are cut to whole milliseconds: 90000 frames at 48000 Hz give 1875 ms, printed as
    // 00:00:01.875. A rate of 0 gives 0.
    const long long outTimeMs = sampleRate > 0 ? framesDone * 1000 / sampleRate : 0;
    const long long totalMs = sampleRate > 0 ? totalFrames * 1000 / sampleRate : 0;
    char clock[48];
    std::snprintf(clock, sizeof(clock), "%02lld:%02lld:%02lld.%03lld", outTimeMs / 3600000,
                  outTimeMs / 60000 % 60, outTimeMs / 1000 % 60, outTimeMs % 1000);
    const double speed = realTimeFactor(secondsOf(framesDone, sampleRate), wallSeconds);
    char speedText[48];
    std::snprintf(speedText, sizeof(speedText), "%.1fx", speed);

    std::string block;
    block += "frames=" + std::to_string(framesDone) + "\n";
    block += "total_frames=" + std::to_string(totalFrames) + "\n";
    block += "out_time_ms=" + std::to_string(outTimeMs) + "\n";
    block += "total_time_ms=" + std::to_string(totalMs) + "\n";
    block += std::string("out_time=") + clock + "\n";
    // Speed is N/A before any frame is done, or when the factor is not finite.
    block += "speed=" + (std::isfinite(speed) && framesDone > 0 ? speedText : std::string("N/A")) + "\n";
    block += finished ? "progress=end\n" : "progress=continue\n";
    return block;
}

void ProgressDisplay::started(long long totalFrames, int sampleRate)
{
    mTotalFrames = totalFrames;
    mSampleRate = sampleRate;
    mStart = std::chrono::steady_clock::now();
    // The frame count is compared with five seconds' worth of frames, 240000 at 48000 Hz.
    mBarEnabled = mMode == ProgressMode::bar && isatty(STDERR_FILENO) &&
                  totalFrames > kProgressBarMinSeconds * sampleRate;
    if (mMode == ProgressMode::kv)
    {
        writeKeyValues(0, false);
    }
}

void ProgressDisplay::progressed(long long framesDone)
{
    // The opening block in started sets the timestamp, so the first periodic block comes half a
    // second after it.
    if (mMode == ProgressMode::kv && secondsSince(mLastKeyValues) >= kKeyValuePeriodSeconds)
    {
        writeKeyValues(framesDone, false);
    }
    if (!mBarEnabled)
    {
        return;
    }
    // The percent is an integer, and the total is held at 1 or more so an empty input does not
    // divide by zero. The line is redrawn only when the percent changes.
    const int percent = static_cast<int>(std::min(100LL, framesDone * 100 / std::max(1LL, mTotalFrames)));
    if (percent == mShownPercent)
    {
        return;
    }
    mShownPercent = percent;
    const std::string line = formatProgress(framesDone, mTotalFrames, mSampleRate);
    mShownWidth = line.size();
    std::fprintf(stderr, "\r%s", line.c_str());
    std::fflush(stderr);
}

void ProgressDisplay::finish(long long framesDone)
{
    // mShownPercent stays -1 until a bar has been drawn, and abandon resets it, so no stray
    // newline follows an erased or absent bar.
    if (mShownPercent >= 0)
    {
        std::fputc('\n', stderr);
    }
    if (mMode == ProgressMode::kv)
    {
        writeKeyValues(framesDone, true);
    }
}

void ProgressDisplay::abandon()
{
    if (mShownPercent >= 0)
    {
        std::fprintf(stderr, "\r%s\r", std::string(mShownWidth, ' ').c_str());
        mShownPercent = -1;
    }
}

void ProgressDisplay::writeKeyValues(long long framesDone, bool finished)
{
    mLastKeyValues = std::chrono::steady_clock::now();
    const std::string block =
        formatKeyValueProgress(framesDone, mTotalFrames, mSampleRate, secondsSince(mStart), finished);
    std::fputs(block.c_str(), stdout);
    std::fflush(stdout);
}

} // namespace render
