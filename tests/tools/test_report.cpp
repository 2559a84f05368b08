// How the report prints as text and as JSON, and how the progress prints.
#include "Progress.h"
#include "Report.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace
{

using Json = nlohmann::ordered_json;

// The figures are chosen to reach each formatting branch. Minus infinity becomes "-inf" in text
// and null in JSON. A wallSeconds of 0 gives "too short to time" and a null realtime_factor. 44100
// * 75 = 3307500 frames is 75 s, and 75 s / 0.5 s of engine time gives 150.0x.
render::RenderReport exampleReport()
{
    render::RenderReport report;
    report.inputName = "in.wav";
    report.inputFormat = "WAV, 16-bit PCM";
    report.outputPath = "out \"final\".flac";
    report.outputFormat = "FLAC, 24-bit";
    report.sampleRate = 44100;
    report.channels = 1;
    report.blockFrames = 64;
    report.frames = 44100 * 75;
    report.engineVersion = 0x05000302;
    report.profile.builtIn = 14;
    report.profileName = "Loud and Proud";
    // The tests expect the third value of a control to be the one reported: 1.5 dB for drive, not
    // 1.3.
    report.controls = {{kControlDrive, 1.3f, 1.5f}, {kControlStereoBypassed, 1.0f, 1.0f}};
    report.latencyFrames = 64;
    report.engineSeconds = 0.5;
    report.wallSeconds = 0.0;
    report.input = {-1.0, -0.5, -14.0, 6.25};
    const double minusInfinity = -INFINITY;
    // The loudness range stays 0.0 here and comes out as 0.0 in JSON, not null, so zero is not
    // read as unmeasured.
    report.output = {minusInfinity, minusInfinity, minusInfinity, 0.0};
    report.largestReductionDb = 6.5;
    report.meanReductionDb = 1.25;
    return report;
}

TEST(Report, ShowsEverySettingAndBothRows)
{
    EXPECT_EQ(render::formatEngineVersion(0x05000302), "5.0.3.2");
    // Components print in decimal, not hex: 0x0a becomes 10.
    EXPECT_EQ(render::formatEngineVersion(0x0a0b0c0d), "10.11.12.13");

    const std::string text = render::formatReport(exampleReport());
    for (const char* part : {
             "VYK engine 5.0.3.2",
             "75.000 s (1:15.000)",
             "profile   14 \"Loud and Proud\"\n",
             "controls  drive 1.5 dB, stereo on\n",
             "latency 64 frames trimmed, no pre-roll",
             "engine 0.500 s (150.0x real time), in all 0.000 s (too short to time)",
             "input       -1.00 dBFS    -0.50 dBTP   -14.00 LUFS    6.25 LU\n",
             "output       -inf dBFS     -inf dBTP     -inf LUFS    0.00 LU\n",
             "reduction largest 6.50 dB, mean 1.25 dB\n",
         })
    {
        // Checks only that each fragment occurs somewhere; the order of the lines is not checked.
        EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
    }
}

// Every key in the documented order, figures as they were measured, null where nothing could be.
TEST(Report, JsonHasAFixedShapeWithNullForTheUnmeasurable)
{
    const std::string text = render::formatJsonReport(exampleReport());
    // Checked with accept before parse, so invalid output fails with the text in the message
    // rather than as a parse exception.
    ASSERT_TRUE(Json::accept(text)) << text;
    EXPECT_EQ(text.back(), '\n');
    // Json is ordered_json, which keeps the keys in document order, so walking the members below
    // checks order as well as names.
    const Json json = Json::parse(text);
    const std::vector<std::pair<std::string, std::vector<std::string>>> expectedKeys = {
        {"tool", {}},
        {"tool_version", {}},
        {"engine_version", {}},
        {"input",
         {"name", "format", "sample_peak_dbfs", "true_peak_dbtp", "integrated_lufs", "loudness_range_lu"}},
        {"output",
         {"path", "format", "sample_peak_dbfs", "true_peak_dbtp", "integrated_lufs", "loudness_range_lu"}},
        {"audio", {"sample_rate", "channels", "frames", "seconds"}},
        {"profile", {"source", "number", "file", "index", "name"}},
        {"controls", {"bypass", "drive_db", "ceiling_db", "bass_db", "treble_db", "width_db", "stereo"}},
        {"engine", {"instance", "block_frames", "latency_frames", "preroll_frames"}},
        {"gain_reduction_db", {"largest", "mean"}},
        {"speed", {"engine_seconds", "engine_realtime_factor", "wall_seconds", "realtime_factor"}},
        {"subwoofer", {}}, // null without --sub-output
    };
    // Asserted first so the member iterator cannot run past end() in the loop.
    ASSERT_EQ(json.size(), expectedKeys.size()) << text;
    auto member = json.begin();
    for (const auto& [key, innerKeys] : expectedKeys)
    {
        SCOPED_TRACE(key);
        ASSERT_EQ(member.key(), key);
        std::vector<std::string> inner;
        // The is_object test comes first because a string or number member still has one element
        // to iterate, and calling key() on its iterator would throw; null and scalar members give
        // an empty list.
        for (auto it = member->begin(); member->is_object() && it != member->end(); ++it)
        {
            inner.push_back(it.key());
        }
        EXPECT_EQ(inner, innerKeys);
        ++member;
    }

    const struct
    {
        const char* pointer;
        Json expected;
    } values[] = {
        {"/tool", "ulmar-render"},
        {"/engine_version", "5.0.3.2"},
        {"/input/sample_peak_dbfs", -1.0},
        {"/input/loudness_range_lu", 6.25},
        {"/output/path", "out \"final\".flac"},
        {"/output/sample_peak_dbfs", nullptr},
        {"/output/true_peak_dbtp", nullptr},
        {"/output/integrated_lufs", nullptr},
        {"/output/loudness_range_lu", 0.0},
        {"/audio/frames", 3307500},
        {"/audio/seconds", 75.0},
        {"/profile/source", "built-in"},
        {"/profile/number", 14},
        {"/profile/file", nullptr},
        {"/profile/index", nullptr},
        {"/profile/name", "Loud and Proud"},
        {"/controls/bypass", nullptr},
        {"/controls/drive_db", 1.5},
        {"/controls/ceiling_db", nullptr},
        {"/controls/stereo", true},
        {"/engine/latency_frames", 64},
        {"/gain_reduction_db/largest", 6.5},
        {"/gain_reduction_db/mean", 1.25},
        {"/speed/engine_realtime_factor", 150.0},
        {"/speed/realtime_factor", nullptr},
    };
    for (const auto& value : values)
    {
        // at() with a pointer throws when the path is missing, so a missing key also fails the
        // test.
        EXPECT_EQ(json.at(Json::json_pointer(value.pointer)), value.expected) << value.pointer;
    }
}

// File names are bytes: valid UTF-8 stays as it is, each invalid byte becomes U+FFFD, and the
// document stays valid JSON.
TEST(Report, JsonKeepsValidUtf8AndMarksInvalidBytes)
{
    render::RenderReport report = exampleReport();
    // Each of the two invalid bytes \xff and \xfe is expected to become its own U+FFFD.
    report.inputName = "caf\xc3\xa9 \xff\xfe.wav";
    // Control characters are valid UTF-8, and the parsed value must equal the original bytes, so
    // they are escaped rather than replaced.
    report.outputPath = "tab\there\x01.flac";
    report.profile.filePath = "\xe2\x82.ktvs"; // a 3-byte sequence cut short
    const std::string text = render::formatJsonReport(report);
    ASSERT_TRUE(Json::accept(text)) << text;
    const Json json = Json::parse(text);
    EXPECT_EQ(json["input"]["name"], "caf\xc3\xa9 \xef\xbf\xbd\xef\xbf\xbd.wav");
    EXPECT_EQ(json["output"]["path"], "tab\there\x01.flac");
    EXPECT_EQ(json["profile"]["source"], "file");
    // Setting filePath switches the source to "file" and nulls the number, even though builtIn is
    // still 14.
    EXPECT_EQ(json["profile"]["number"], nullptr);
    // The cut-short lead and continuation byte together are expected to give one U+FFFD.
    EXPECT_EQ(json["profile"]["file"], "\xef\xbf\xbd.ktvs");
    EXPECT_NE(text.find("\"caf\xc3\xa9 "), std::string::npos) << "valid UTF-8 is written as is";
}

TEST(Report, KeyValueProgressBlocksEndWithTheirState)
{
    // 72000 frames at 48000 Hz is 1.5 s (1500 ms) of a 3 s total, and 1.5 s done in 0.5 s gives
    // speed=3.0x.
    EXPECT_EQ(render::formatKeyValueProgress(72000, 144000, 48000, 0.5, false),
              "frames=72000\ntotal_frames=144000\nout_time_ms=1500\ntotal_time_ms=3000\n"
              "out_time=00:00:01.500\nspeed=3.0x\nprogress=continue\n");
    // 3725 s is 1 h 2 min 5 s, giving 01:02:05.000; zero elapsed time gives speed=N/A, and the
    // final flag gives progress=end.
    const std::string last = render::formatKeyValueProgress(48000 * 3725, 48000 * 3725, 48000, 0.0, true);
    EXPECT_NE(last.find("out_time=01:02:05.000\n"), std::string::npos) << last;
    EXPECT_NE(last.find("speed=N/A\n"), std::string::npos) << last;
    // "progress=end\n" is 13 characters, so this checks that the block ends with it.
    EXPECT_EQ(last.substr(last.size() - 13), "progress=end\n");
}

} // namespace
