// The controls as the command line gives them: clamped and stepped like the plug-in's parameters,
// with a warning where that changes a value, in the plug-in's parameter order.
#include "ControlSettings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

using render::ControlSetting;

// Holds one control given on its own, the value expected after settling, and a fragment the
// warning must contain.
struct SettleCase
{
    ControlId control;
    float given;
    float applied;
    const char* warningPart; // empty: no warning
};

TEST(ControlSettings, ControlsAreClampedAndSteppedLikeThePluginParameters)
{
    // Drive moves in 0.5 dB steps, so 1.3 rounds to 1.5 and 1.2 rounds to 1.0. Values out of range
    // clamp to the nearer end, for example 12 to 10 and a ceiling of 1 to 0.
    const SettleCase cases[] = {
        {kControlDrive, 3.0f, 3.0f, ""},
        {kControlDrive, -10.0f, -10.0f, ""},
        {kControlDrive, 1.3f, 1.5f, "--drive 1.3 dB is not on the 0.5 dB grid; using 1.5 dB"},
        {kControlDrive, 1.2f, 1.0f, "using 1 dB"},
        {kControlDrive, 12.0f, 10.0f, "--drive 12 dB is outside -10 to 10 dB; using 10 dB"},
        {kControlCeiling, -3.1f, -3.1f, ""}, // not exact in binary, still on the grid
        {kControlCeiling, -0.25f, -0.2f, "not on the 0.1 dB grid"},
        {kControlCeiling, 1.0f, 0.0f, "outside -10 to 0 dB"},
        {kControlLowGain, -12.5f, -12.0f, "outside -12 to 12 dB"},
        {kControlHighGain, 11.9f, 12.0f, "using 12 dB"},
        {kControlStereoWide, -1.0f, 0.0f, "--width -1 dB is outside 0 to 12 dB"},
        {kControlStereoWide, 6.5f, 6.5f, ""},
        {kControlStereoBypassed, 1.0f, 1.0f, ""},
        {kControlBypassed, 1.0f, 1.0f, ""},
    };
    for (const SettleCase& c : cases)
    {
        SCOPED_TRACE(std::string(kControlSpecs[c.control].id) + " " + std::to_string(c.given));
        // Unset entries stay empty, so settleControls returns a setting only for the one control
        // given here, hence a size of 1.
        std::optional<float> given[kNumControls];
        given[c.control] = c.given;
        const std::vector<ControlSetting> settings = render::settleControls(given);
        ASSERT_EQ(settings.size(), 1u);
        EXPECT_NEAR(settings[0].applied, c.applied, 1e-5f);
        const std::string warning = render::adjustmentWarning(settings[0]);
        // An empty fragment means no warning is expected, so the whole warning text must be empty.
        if (*c.warningPart == '\0')
        {
            EXPECT_EQ(warning, "");
        }
        else
        {
            EXPECT_NE(warning.find(c.warningPart), std::string::npos) << warning;
        }
    }
}

TEST(ControlSettings, ControlsComeInThePluginsParameterOrder)
{
    // The controls are given in a different order from the expected result, so only ordering by
    // parameter can make the checks pass.
    std::optional<float> given[kNumControls];
    given[kControlStereoBypassed] = 1.0f;
    given[kControlHighGain] = 2.0f;
    given[kControlDrive] = 1.0f;
    given[kControlBypassed] = 1.0f;
    const std::vector<ControlSetting> settings = render::settleControls(given);
    ASSERT_EQ(settings.size(), 4u);
    EXPECT_EQ(settings[0].control, kControlBypassed);
    EXPECT_EQ(settings[1].control, kControlDrive);
    EXPECT_EQ(settings[2].control, kControlHighGain);
    EXPECT_EQ(settings[3].control, kControlStereoBypassed);
    // A bypass value of 1 reads as "on", and a whole decibel value prints without decimals.
    EXPECT_EQ(render::appliedText(settings[0]), "on");
    EXPECT_EQ(render::appliedText(settings[1]), "1 dB");
}

} // namespace
