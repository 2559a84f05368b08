/*
 * Builds both forms of a finished render's report from one RenderReport: an aligned text summary
 * and an ordered JSON object. Helpers in the unnamed namespace format labels, durations, speeds,
 * level rows, and the profile and control descriptions for the text. levels(), profile() and
 * controls() build the matching JSON pieces. secondsOf() and realTimeFactor() serve both forms, so
 * durations and speeds agree between them.
 */
#include "Report.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

#ifndef ULMAR_VERSION
// The version reads "unknown" when the build does not define one.
#define ULMAR_VERSION "unknown"
#endif

namespace render
{
namespace
{

constexpr int kLabelWidth = 10;
constexpr int kLevelWidth = 9; // the number; the unit follows it, so a column is 14 wide

std::string printed(const char* format, double value)
{
    // snprintf truncates anything beyond 63 characters instead of overflowing the buffer.
    char text[64];
    std::snprintf(text, sizeof(text), format, value);
    return text;
}

std::string label(const char* name)
{
    std::string text = name;
    // Pads to kLabelWidth with at least one trailing space. For example, "input" becomes ten
    // characters, while a twelve-character name gets thirteen.
    text.resize(std::max<size_t>(text.size() + 1, kLabelWidth), ' ');
    return text;
}

std::string formatDuration(long long frames, int sampleRate)
{
    const double seconds = secondsOf(frames, sampleRate);
    std::string text = printed("%.3f s", seconds);
    // For example, 125.5 s prints as "125.500 s (2:05.500)", because %06.3f zero-pads the seconds
    // to two digits.
    if (seconds >= 60.0)
    {
        const long long minutes = static_cast<long long>(seconds / 60.0);
        char clock[64];
        std::snprintf(clock, sizeof(clock), " (%lld:%06.3f)", minutes,
                      seconds - 60.0 * static_cast<double>(minutes));
        text += clock;
    }
    return text;
}

std::string formatSpeed(double seconds, double audioSeconds)
{
    const double factor = realTimeFactor(audioSeconds, seconds);
    // A zero wall time makes the factor not a number, which prints as "too short to time".
    return printed("%.3f s", seconds) + (std::isfinite(factor) ? printed(" (%.1fx real time)", factor)
                                                               : std::string(" (too short to time)"));
}

std::string headerRow()
{
    char text[128];
    // The blank first field is kLabelWidth - 2 (8) wide, matching levelRow's label. Each 14-wide
    // heading spans a 9-wide number plus a 5-character unit such as " dBFS", and "range" spans 8
    // plus " LU".
    std::snprintf(text, sizeof(text), "%*s%14s%14s%14s%11s\n", kLabelWidth - 2, "", "sample peak",
                  "true peak", "integrated", "range");
    return text;
}

std::string levelRow(const char* name, const LoudnessResult& levels)
{
    // label() pads to 10 and this cuts the result back to 8, so a row's label column lines up with
    // the header's blanks.
    std::string row = label(name).substr(0, kLabelWidth - 2);
    row += formatLevel(levels.samplePeakDbfs, kLevelWidth) + " dBFS";
    row += formatLevel(levels.truePeakDbtp, kLevelWidth) + " dBTP";
    row += formatLevel(levels.integratedLufs, kLevelWidth) + " LUFS";
    row += formatLevel(levels.loudnessRangeLu, 8) + " LU\n";
    return row;
}

std::string profileText(const RenderReport& report)
{
    // An empty file path means a built-in profile, shown by number and name; otherwise the record
    // index and file are shown.
    if (report.profile.filePath.empty())
    {
        return std::to_string(report.profile.builtIn) + " \"" + report.profileName + "\"";
    }
    std::string text =
        "record " + std::to_string(report.profile.fileIndex) + " of '" + report.profile.filePath + "'";
    if (!report.profileName.empty())
    {
        text += " (\"" + report.profileName + "\")";
    }
    return text;
}

std::string controlsText(const RenderReport& report)
{
    if (report.controls.empty())
    {
        return "as the profile sets them";
    }
    std::string text;
    for (const ControlSetting& setting : report.controls)
    {
        text += (text.empty() ? "" : ", ") + std::string(controlOptionName(setting.control)) + " " +
                appliedText(setting);
    }
    return text;
}

using Json = nlohmann::ordered_json; // members stay in the order they are set

// The object is taken by value, so callers pass the name and format first and the four levels are
// appended after them in that order.
Json levels(Json object, const LoudnessResult& result)
{
    // Minus infinity (silence) and not-a-number are written as null.
    object["sample_peak_dbfs"] = result.samplePeakDbfs;
    object["true_peak_dbtp"] = result.truePeakDbtp;
    object["integrated_lufs"] = result.integratedLufs;
    object["loudness_range_lu"] = result.loudnessRangeLu;
    return object;
}

Json profile(const RenderReport& report)
{
    const bool builtIn = report.profile.filePath.empty();
    Json object;
    // Both profile kinds keep the same five keys, with null where a key does not apply, so the key
    // set never changes.
    object["source"] = builtIn ? "built-in" : "file";
    object["number"] = builtIn ? Json(report.profile.builtIn) : Json();
    object["file"] = builtIn ? Json() : Json(report.profile.filePath);
    object["index"] = builtIn ? Json() : Json(report.profile.fileIndex);
    object["name"] = report.profileName;
    return object;
}

// Every control in parameter order: the value applied, or null where the profile's own stays.
Json controls(const RenderReport& report)
{
    Json object = Json::object();
    for (int index = 0; index < kNumControls; ++index)
    {
        const auto control = static_cast<ControlId>(index);
        const bool isSwitch = kControlSpecs[control].isSwitch;
        // Switches keep the bare option name and carry a boolean, while the other controls get
        // "_db" and a number.
        const std::string key = std::string(controlOptionName(control)) + (isSwitch ? "" : "_db");
        // find_if returns the first setting for a control, so if a control were listed twice, only
        // its first entry would appear.
        const auto given =
            std::find_if(report.controls.begin(), report.controls.end(),
                         [control](const ControlSetting& setting) { return setting.control == control; });
        object[key] = given == report.controls.end() ? Json()
                      : isSwitch                     ? Json(given->applied != 0.0f)
                                                     : Json(static_cast<double>(given->applied));
    }
    return object;
}

} // namespace

double secondsOf(long long frames, int sampleRate)
{
    // A rate of 0 or less gives 0 seconds instead of dividing by zero.
    return sampleRate > 0 ? static_cast<double>(frames) / sampleRate : 0.0;
}

double realTimeFactor(double audioSeconds, double wallSeconds)
{
    // For example, 60 s of audio rendered in 2 s gives 30. A wall time of zero or less gives not a
    // number.
    return wallSeconds > 0.0 ? audioSeconds / wallSeconds : NAN;
}

std::string formatLevel(double decibels, int width)
{
    // Any non-finite value, including not a number, prints as "-inf".
    const std::string text = std::isfinite(decibels) ? printed("%.2f", decibels) : std::string("-inf");
    // Text wider than `width` is not cut; it comes out with no padding.
    return std::string(static_cast<size_t>(std::max(0, width - static_cast<int>(text.size()))), ' ') + text;
}

std::string formatEngineVersion(int version)
{
    // Shifting an unsigned value keeps the top byte from being sign-extended when the version's
    // highest bit is set.
    const unsigned bits = static_cast<unsigned>(version);
    return std::to_string((bits >> 24) & 0xffu) + "." + std::to_string((bits >> 16) & 0xffu) + "." +
           std::to_string((bits >> 8) & 0xffu) + "." + std::to_string(bits & 0xffu);
}

std::string formatReport(const RenderReport& report)
{
    const double audioSeconds = secondsOf(report.frames, report.sampleRate);
    // The pre-roll is reported in seconds only when there was one.
    const std::string preroll =
        report.prerollFrames > 0
            ? printed("pre-roll %.3f s", secondsOf(report.prerollFrames, report.sampleRate))
            : std::string("no pre-roll");
    std::ostringstream text;
    text << "ulmar-render " << ULMAR_VERSION << ", VYK engine " << formatEngineVersion(report.engineVersion)
         << "\n"
         << label("input") << report.inputName << " (" << report.inputFormat << ")\n"
         << label("output") << report.outputPath << " (" << report.outputFormat << ")\n";
    // The subwoofer and report lines appear only when their paths are set.
    if (!report.subOutputPath.empty())
    {
        text << label("subwoofer") << report.subOutputPath << " (" << report.subOutputFormat << ", mono, "
             << report.subLatencyFrames << " frames trimmed)\n";
    }
    if (!report.reportPath.empty())
    {
        text << label("report") << report.reportPath << " (JSON)\n";
    }
    text << label("audio") << formatDuration(report.frames, report.sampleRate) << ", " << report.frames
         << " frames, " << report.sampleRate << " Hz, " << (report.channels == 1 ? "mono" : "stereo") << "\n"
         << label("profile") << profileText(report) << "\n"
         << label("controls") << controlsText(report) << "\n"
         << label("engine") << "instance " << report.engineInstance << ", blocks of " << report.blockFrames
         << " frames, latency " << report.latencyFrames << " frames trimmed, " << preroll << "\n"
         << label("speed") << "engine " << formatSpeed(report.engineSeconds, audioSeconds) << ", in all "
         << formatSpeed(report.wallSeconds, audioSeconds) << "\n"
         << "\n"
         << headerRow() << levelRow("input", report.input) << levelRow("output", report.output)
         << label("reduction") << printed("largest %.2f dB", report.largestReductionDb)
         << printed(", mean %.2f dB", report.meanReductionDb) << "\n";
    return text.str();
}

std::string formatJsonReport(const RenderReport& report)
{
    const double audioSeconds = secondsOf(report.frames, report.sampleRate);
    Json json;
    json["tool"] = "ulmar-render";
    json["tool_version"] = ULMAR_VERSION;
    json["engine_version"] = formatEngineVersion(report.engineVersion);
    json["input"] = levels({{"name", report.inputName}, {"format", report.inputFormat}}, report.input);
    json["output"] = levels({{"path", report.outputPath}, {"format", report.outputFormat}}, report.output);
    json["audio"] = {{"sample_rate", report.sampleRate},
                     {"channels", report.channels},
                     {"frames", report.frames},
                     {"seconds", audioSeconds}};
    json["profile"] = profile(report);
    json["controls"] = controls(report);
    json["engine"] = {{"instance", report.engineInstance},
                      {"block_frames", report.blockFrames},
                      {"latency_frames", report.latencyFrames},
                      {"preroll_frames", report.prerollFrames}};
    json["gain_reduction_db"] = {{"largest", report.largestReductionDb}, {"mean", report.meanReductionDb}};
    json["speed"] = {{"engine_seconds", report.engineSeconds},
                     {"engine_realtime_factor", realTimeFactor(audioSeconds, report.engineSeconds)},
                     {"wall_seconds", report.wallSeconds},
                     {"realtime_factor", realTimeFactor(audioSeconds, report.wallSeconds)}};
    // The subwoofer key is always present and is null when there is no subwoofer output, so the
    // key order stays fixed.
    json["subwoofer"] = report.subOutputPath.empty()
                            ? Json()
                            : Json{{"path", report.subOutputPath},
                                   {"format", report.subOutputFormat},
                                   {"latency_frames", report.subLatencyFrames}};
    // Uses a two-space indent, keeps non-ASCII as UTF-8 instead of escaping it, and replaces
    // invalid bytes instead of throwing.
    return json.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

} // namespace render
