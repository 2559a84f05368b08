/*
 * Builds the --report JSON from a finished RenderReport. formatJsonReport lays out the top-level
 * sections in a fixed order, handing the two level sections to levels, the profile section to
 * profile and the per-control section to controls; ordered_json keeps each key where it was first
 * set. Each section has the same keys whatever the report holds, with null where a value does not
 * apply.
 */
#include "JsonReport.h"

#include "Report.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace render
{
namespace
{

using Json = nlohmann::ordered_json; // members stay in the order they are set

// Takes the object by value with its name or path and format already set, so the four level keys
// come after them.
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
    // An empty file path marks a built-in profile. The other source's fields are written as null,
    // so all five keys are always present.
    const bool builtIn = report.profile.filePath.empty();
    Json object;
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
        // Level controls get a "_db" suffix and switches get none, so a control named x appears
        // either as "x_db": -3.0 or as "x": true.
        const std::string key = std::string(controlOptionName(control)) + (isSwitch ? "" : "_db");
        // The first setting for the control counts; a control absent from the report is written as
        // null.
        const auto given =
            std::find_if(report.controls.begin(), report.controls.end(),
                         [control](const ControlSetting& setting) { return setting.control == control; });
        if (given == report.controls.end())
        {
            object[key] = nullptr;
        }
        else if (isSwitch)
        {
            object[key] = given->applied != 0.0f;
        }
        else
        {
            object[key] = static_cast<double>(given->applied);
        }
    }
    return object;
}

} // namespace

std::string formatJsonReport(const RenderReport& report)
{
    const double audioSeconds = secondsOf(report.frames, report.sampleRate);
    Json json;
    json["tool"] = "ulmar-render";
    json["tool_version"] = toolVersion();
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
    // Two-space indent, non-ASCII kept as UTF-8 rather than escaped, and invalid UTF-8 replaced
    // instead of throwing.
    return json.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

} // namespace render
