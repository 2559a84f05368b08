/*
 * Plans and runs one render. planRender turns the options into a RenderPlan: it chooses paths and
 * formats, refuses colliding files and settles the controls. executeRender opens the source and
 * configures the engine at its rate. It then opens the outputs and runs the engine with taps that
 * feed the measurement threads and the observer. Last, it waits for the measurement and commits
 * the outputs with the JSON report. The stop signal is checked after each input chunk and around
 * the run, so an interrupt surfaces as RenderInterrupted before anything is committed.
 */
#include "Render.h"

#include "AudioFormat.h"
#include "DemoSignal.h"
#include "EngineRun.h"
#include "Measurement.h"
#include "RenderError.h"
#include "RenderOutputs.h"
#include "RenderSource.h"
#include "Report.h"

#include "vyk.h"

#include <chrono>
#include <cmath>
#include <filesystem>
#include <iterator>
#include <utility>

namespace render
{
namespace
{

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

void throwIfStopped(RenderObserver& observer)
{
    // Any nonzero signal number from the observer ends the render by throwing.
    if (const int signalNumber = observer.stopSignal())
    {
        throw RenderInterrupted(signalNumber);
    }
}

// Equal after making both names absolute and normal, equal after resolving symbolic links, or (when
// both exist) the same file on disk.
bool isSameFile(const std::string& first, const std::string& second)
{
    std::error_code error;
    // Comparing normalized absolute paths catches a/../b against b without touching the disk, and
    // works for files that do not exist yet.
    const fs::path firstAbsolute = fs::absolute(first, error).lexically_normal();
    const fs::path secondAbsolute = fs::absolute(second, error).lexically_normal();
    if (firstAbsolute == secondAbsolute)
    {
        return true;
    }
    std::error_code firstError;
    std::error_code secondError;
    const fs::path firstResolved = fs::weakly_canonical(first, firstError);
    const fs::path secondResolved = fs::weakly_canonical(second, secondError);
    if (!firstError && !secondError && firstResolved == secondResolved)
    {
        return true;
    }
    // equivalent fails when either file is missing, and that error counts as not the same.
    const bool equivalent = fs::equivalent(first, second, error);
    return !error && equivalent;
}

// Nothing the render reads may be replaced by what it writes, nor may its two outputs collide.
void refuseSameFiles(const RenderPlan& plan)
{
    const std::pair<const char*, std::string> files[] = {{"input", plan.inputPath},
                                                         {"profile file", plan.profile.filePath},
                                                         {"output", plan.outputPath},
                                                         {"report", plan.reportPath},
                                                         {"subwoofer output", plan.subOutputPath}};
    // Only the written files, from output on, are compared, each against every earlier entry;
    // input and profile file are both read and may coincide. Empty paths, such as a demo input or
    // no profile file, are skipped. An output equal to the input gives "input and output are the
    // same file".
    for (size_t written = 2; written < std::size(files); ++written)
    {
        for (size_t other = 0; other < written; ++other)
        {
            if (!files[written].second.empty() && !files[other].second.empty() &&
                isSameFile(files[written].second, files[other].second))
            {
                throw RenderError(std::string(files[other].first) + " and " + files[written].first +
                                      " are the same file ('" + files[written].second + "')",
                                  kExitUsageError);
            }
        }
    }
}

} // namespace

RenderPlan planRender(const RenderOptions& options)
{
    RenderPlan plan;
    // A demo render has no input path, even if one was given.
    plan.inputPath = options.demo ? std::string() : options.inputPath;
    plan.blockFrames = options.blockFrames;
    if (!options.outputPath.empty())
    {
        plan.outputPath = options.outputPath;
    }
    else if (plan.inputPath.empty())
    {
        plan.outputPath = kDemoOutputName;
    }
    else
    {
        plan.outputPath = defaultOutputPath(plan.inputPath);
    }

    plan.outputMajorFormat = majorFormatForPath(plan.outputPath);
    // 0 means the extension names no known output format.
    if (plan.outputMajorFormat == 0)
    {
        throw RenderError("cannot tell the output format from '" + plan.outputPath +
                              "' (known extensions: " + writtenExtensions() + ")",
                          kExitUsageError);
    }
    plan.reportPath = options.reportPath;
    plan.subOutputPath = options.subOutputPath;
    if (!plan.subOutputPath.empty())
    {
        plan.subOutputMajorFormat = majorFormatForPath(plan.subOutputPath);
        if (plan.subOutputMajorFormat == 0)
        {
            throw RenderError("cannot tell the subwoofer output format from '" + plan.subOutputPath +
                                  "' (known extensions: " + writtenExtensions() + ")",
                              kExitUsageError);
        }
    }
    plan.profile.builtIn = options.profile;
    plan.profile.filePath = options.profilePath;
    plan.profile.fileIndex = options.profileFileIndex.value_or(0);
    // Runs only once every path is final, including a derived default output.
    refuseSameFiles(plan);

    plan.controls = settleControls(options.controls);
    for (const ControlSetting& setting : plan.controls)
    {
        const std::string warning = adjustmentWarning(setting);
        if (!warning.empty())
        {
            plan.warnings.push_back(warning);
        }
    }
    plan.prerollSeconds = options.prerollSeconds;
    return plan;
}

RenderReport executeRender(const RenderPlan& plan, RenderObserver& observer)
{
    const Clock::time_point wallStart = Clock::now();
    RenderSource source(plan.inputPath);
    const int channels = source.channels();
    const int sampleRate = source.sampleRate();

    VYKLib lib;
    for (const std::string& warning : configureEngine(lib, sampleRate, plan.profile, plan.controls))
    {
        observer.warning(warning);
    }
    // The output format depends on the source's format, so it can only be chosen once the source
    // is open.
    const int outputFormat = chooseOutputFormat(plan.outputMajorFormat, source.format());
    const int subOutputFormat =
        plan.subOutputPath.empty() ? 0 : chooseOutputFormat(plan.subOutputMajorFormat, source.format());
    RenderOutputs outputs(plan.outputPath, outputFormat, channels, sampleRate, plan.reportPath,
                          plan.subOutputPath, subOutputFormat);
    RenderMeasurement measurement(lib, channels, sampleRate,
                                  [&outputs](const float* interleaved, int frames)
                                  { outputs.writeAudio(interleaved, frames); });
    // started comes after every file is open, so a failure to open one leaves no progress shown.
    observer.started(source.totalFrames(), sampleRate);

    EngineRunTaps taps;
    taps.input = [&](const float* interleaved, int frames, long long framesRead)
    {
        measurement.addInput(interleaved, frames);
        observer.progressed(framesRead);
        // Checked after each input chunk, so a signal stops the run within one chunk.
        throwIfStopped(observer);
    };
    taps.block = [&](int frames) { measurement.addBlock(lib, frames); };
    taps.output = [&](const float* interleaved, int frames) { measurement.addOutput(interleaved, frames); };
    if (outputs.wantsSubwoofer())
    {
        taps.subwoofer = [&outputs](const float* mono, int frames) { outputs.writeSubwoofer(mono, frames); };
    }
    throwIfStopped(observer);
    const EngineRunResult run =
        runEngine(lib, source, plan.blockFrames, std::llround(plan.prerollSeconds * sampleRate), taps);
    // Waits for both measuring threads, which also finishes writing the main output, before the
    // audio files are finalized.
    measurement.finish();
    outputs.finishAudio(run.frames);
    throwIfStopped(observer);

    RenderReport report;
    report.inputName = source.name();
    report.inputFormat = source.formatText();
    report.outputPath = plan.outputPath;
    report.outputFormat = describeFormat(outputFormat);
    report.reportPath = plan.reportPath;
    report.subOutputPath = plan.subOutputPath;
    report.subOutputFormat = plan.subOutputPath.empty() ? std::string() : describeFormat(subOutputFormat);
    report.subLatencyFrames = run.subwooferLatencyFrames;
    report.sampleRate = sampleRate;
    report.channels = channels;
    report.blockFrames = plan.blockFrames;
    report.frames = run.frames;
    report.engineVersion = lib.getVersion();
    report.engineInstance = lib.getInstanceId();
    report.profile = plan.profile;
    report.profileName = profileName(lib, plan.profile);
    report.controls = plan.controls;
    report.latencyFrames = run.latencyFrames;
    report.prerollFrames = run.prerollFrames;
    report.engineSeconds = run.engineSeconds;
    report.input = measurement.input();
    report.output = measurement.output();
    report.largestReductionDb = measurement.reduction().largestReductionDb();
    report.meanReductionDb = measurement.reduction().meanReductionDb();
    // Wall time is taken before the report is formatted and committed, so it covers only the
    // render.
    report.wallSeconds = std::chrono::duration<double>(Clock::now() - wallStart).count();

    // Without a report path, an empty string is passed.
    outputs.commit(outputs.wantsReport() ? formatJsonReport(report) : std::string());
    return report;
}

} // namespace render
