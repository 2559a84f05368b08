/*
 * Turns the command line's optional control values into settled settings, then into the report's
 * text and warnings. settleControls walks the given array in index order and pairs each present
 * value with snapToControl's result. adjustmentWarning and appliedText read the control's range,
 * step and switch flag from kControlSpecs. ineffectiveControlWarnings reads values back from the
 * engine, so it only reflects a profile once that profile and the controls are applied.
 */
#include "ControlSettings.h"

#include "RenderOptions.h"

#include <algorithm>
#include <cmath>

namespace render
{
namespace
{

std::string optionText(ControlId control)
{
    return std::string("--") + controlOptionName(control);
}

std::string decibelText(float value)
{
    return valueText(value) + " dB";
}

} // namespace

std::vector<ControlSetting> settleControls(const std::optional<float> (&given)[kNumControls])
{
    // Absent entries are skipped, so an empty array gives an empty vector and the report lists
    // only given controls.
    std::vector<ControlSetting> settings;
    for (int index = 0; index < kNumControls; ++index)
    {
        if (given[index])
        {
            const auto control = static_cast<ControlId>(index);
            settings.push_back({control, *given[index], snapToControl(control, *given[index])});
        }
    }
    return settings;
}

std::string adjustmentWarning(const ControlSetting& setting)
{
    const ControlSpec& meta = kControlSpecs[setting.control];
    const std::string given = optionText(setting.control) + " " + decibelText(setting.given);
    // Range is checked before the grid, so a clamped value gets only the range message, never
    // both.
    if (setting.given < meta.minimum || setting.given > meta.maximum)
    {
        return given + " is outside " + valueText(meta.minimum) + " to " + decibelText(meta.maximum) +
               "; using " + decibelText(setting.applied);
    }
    // Decimal input such as -3.1 is not exactly representable; only a real step change is reported.
    if (std::fabs(setting.applied - setting.given) > 1e-3f * meta.step)
    {
        // The tolerance scales with the step: with a 0.5 dB step, anything moved by more than
        // 0.0005 dB is reported.
        return given + " is not on the " + decibelText(meta.step) + " grid; using " +
               decibelText(setting.applied);
    }
    return {};
}

std::string appliedText(const ControlSetting& setting)
{
    if (kControlSpecs[setting.control].isSwitch)
    {
        return setting.applied != 0.0f ? "on" : "off";
    }
    return decibelText(setting.applied);
}

std::vector<std::string> ineffectiveControlWarnings(const VYKLib& lib,
                                                    const std::vector<ControlSetting>& controls)
{
    const auto isGiven = [&controls](ControlId control)
    {
        return std::any_of(controls.begin(), controls.end(),
                           [control](const ControlSetting& setting) { return setting.control == control; });
    };
    std::vector<std::string> warnings;
    // Both checks run only for controls actually given, and read the value the loaded profile left
    // in the engine.
    if (isGiven(kControlCeiling) && !readControl(lib, kControlCeiling))
    {
        warnings.push_back("--ceiling has no effect: this profile's output stage is neither a limiter nor "
                           "a clipper");
    }
    if (isGiven(kControlStereoWide) && readControl(lib, kControlStereoBypassed) == 0.0f)
    {
        warnings.push_back("--width has no effect while stereo enhancement is off in this profile (add "
                           "--stereo on)");
    }
    return warnings;
}

} // namespace render
