// Setting up the render's engine instance: profiles from the built-in table or a file, and the
// controls through the plug-in's own mapping.
#include "EngineRun.h"
#include "RenderError.h"
#include "RenderTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>

namespace
{

using render::ControlSetting;
using render_test::ScratchDirectory;

// Writes the records end to end as raw bytes, so record i starts at i × sizeof(MasterBlock).
void writeRecords(const std::string& path, const std::vector<MasterBlock>& records)
{
    std::string bytes(records.size() * sizeof(MasterBlock), '\0');
    std::memcpy(bytes.data(), records.data(), bytes.size());
    render_test::writeBytes(path, bytes);
}

// Reads the engine's complete current record back for a bytewise comparison.
MasterBlock engineRecord(const VYKLib& lib)
{
    MasterBlock master;
    lib.getAll(&master);
    return master;
}

TEST(EngineSetup, ProfileFileRecordEqualsTheBuiltInProfile)
{
    ScratchDirectory directory;
    const std::string path = directory.file("two.ktvs");
    // Index 1 of this file is profile 14, the same profile loaded from the built-in table below.
    writeRecords(path, {gProfiles[3], gProfiles[14]});

    MasterBlock fromFile;
    {
        VYKLib lib;
        render::ProfileChoice choice;
        choice.filePath = path;
        choice.fileIndex = 1;
        EXPECT_TRUE(render::configureEngine(lib, 44100, choice, {}).empty());
        fromFile = engineRecord(lib);
    }
    VYKLib lib;
    render::ProfileChoice builtIn;
    builtIn.builtIn = 14;
    render::configureEngine(lib, 44100, builtIn, {});
    const MasterBlock fromTable = engineRecord(lib);
    // Equal bytes mean loading from the file and loading from the table leave the engine in the
    // same state. The next check ties that state to the table's output compressor settings.
    EXPECT_EQ(std::memcmp(&fromFile, &fromTable, sizeof(MasterBlock)), 0);
    EXPECT_EQ(std::memcmp(&fromTable.outputCompressor, &gProfiles[14].outputCompressor,
                          sizeof(OutputCompressorBlock)),
              0);
}

// Read back through the shared mapping, every control holds the value applied.
TEST(EngineSetup, ControlsReachTheEngineThroughTheSharedMapping)
{
    // Using two different profiles shows that the controls are applied on top of whatever each
    // profile sets.
    for (const int profile : {0, 3})
    {
        SCOPED_TRACE("profile " + std::to_string(profile));
        std::optional<float> given[kNumControls];
        given[kControlDrive] = -2.5f;
        given[kControlCeiling] = -1.3f;
        given[kControlLowGain] = 4.0f;
        given[kControlHighGain] = -3.0f;
        given[kControlStereoWide] = 7.5f;
        given[kControlStereoBypassed] = 1.0f;
        const std::vector<ControlSetting> settings = render::settleControls(given);
        VYKLib lib;
        render::ProfileChoice choice;
        choice.builtIn = profile;
        EXPECT_TRUE(render::configureEngine(lib, 48000, choice, settings).empty());
        for (const ControlSetting& setting : settings)
        {
            SCOPED_TRACE(kControlSpecs[setting.control].id);
            const std::optional<float> value = readControl(lib, setting.control);
            ASSERT_TRUE(value.has_value());
            // The 1e-4 tolerance allows for the float round trip through the mapping.
            EXPECT_NEAR(*value, setting.applied, 1e-4f);
        }
        // No bypass was given, so the engine must still be enabled.
        EXPECT_TRUE(lib.getEnabled());
    }
}

TEST(EngineSetup, ControlsWithoutEffectAreReported)
{
    ScratchDirectory directory;
    MasterBlock compressorOut = gProfiles[0];
    // This profile switches its output compressor to the compressor type, which is the case where
    // the ceiling control is expected to have no effect.
    compressorOut.outputCompressor.compressorType = kOutputCompressorTypeCompressor;
    writeRecords(directory.file("compressor.ktvs"), {compressorOut});

    std::optional<float> given[kNumControls];
    given[kControlCeiling] = -1.0f;
    given[kControlStereoWide] = 3.0f;
    VYKLib lib;
    render::ProfileChoice choice;
    choice.filePath = directory.file("compressor.ktvs");
    const std::vector<std::string> warnings =
        render::configureEngine(lib, 48000, choice, render::settleControls(given));
    // Both controls are reported, ceiling first and then width. With the stereo bypass setting at
    // 1, only the ceiling warning remains.
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_NE(warnings[0].find("--ceiling has no effect"), std::string::npos) << warnings[0];
    EXPECT_NE(warnings[1].find("--width has no effect"), std::string::npos) << warnings[1];

    given[kControlStereoBypassed] = 1.0f; // with the widener on, the width counts
    VYKLib second;
    EXPECT_EQ(render::configureEngine(second, 48000, choice, render::settleControls(given)).size(), 1u);
}

TEST(EngineSetup, UnusableProfileFilesAreInputErrors)
{
    ScratchDirectory directory;
    writeRecords(directory.file("one.ktvs"), {gProfiles[2]});
    render_test::writeBytes(directory.file("short.ktvs"), std::string(100, '\0'));
    render_test::writeBytes(directory.file("garbage.ktvs"), std::string(2048, '\xff'));
    std::filesystem::create_directory(directory.file("folder.ktvs"));

    // Each case gives a file, the record index requested, and part of the expected message, with %
    // standing for the full path.
    const struct
    {
        const char* name;
        int index;
        const char* messagePart;
    } cases[] = {
        {"missing.ktvs", 0, "profile file '%' does not exist"},
        {"folder.ktvs", 0, "profile file '%' is a directory"},
        {"short.ktvs", 0, "(100 bytes) is too short to hold record 0"},
        {"one.ktvs", 1, "(2048 bytes) is too short to hold record 1"},
        {"garbage.ktvs", 0, "record 0 of profile file '%' is not a valid profile in any of the five layouts"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        render::ProfileChoice choice;
        choice.filePath = directory.file(c.name);
        choice.fileIndex = c.index;
        std::string expected = c.messagePart;
        if (const size_t at = expected.find('%'); at != std::string::npos)
        {
            expected.replace(at, 1, choice.filePath);
        }
        VYKLib lib;
        // Every case must throw RenderError carrying the I/O exit code. Returning normally counts
        // as a failure, and any other exception type escapes this catch and fails the test.
        try
        {
            render::configureEngine(lib, 48000, choice, {});
            ADD_FAILURE() << "no error";
        }
        catch (const render::RenderError& error)
        {
            EXPECT_EQ(error.exitCode(), render::kExitIoError);
            EXPECT_NE(std::string(error.what()).find(expected), std::string::npos) << error.what();
        }
    }
}

} // namespace
