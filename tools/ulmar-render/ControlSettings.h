// The seven user controls as the command line gives them: settled like the plug-in's parameters,
// the warnings that settling and the chosen profile call for, and how the report shows them.
#pragma once

#include "ControlMapping.h"

#include "vyk.h"

#include <optional>
#include <string>
#include <vector>

namespace render
{

struct ControlSetting
{
    ControlId control;
    float given;   // as on the command line
    float applied; // limited to the control's range and rounded to its step
};

/// The controls that were given, in the plug-in's parameter order, each clamped and stepped exactly
/// like the plug-in's parameter.
std::vector<ControlSetting> settleControls(const std::optional<float> (&given)[kNumControls]);

/// One-line warning when clamping or stepping changed a value; empty when it was used as given.
std::string adjustmentWarning(const ControlSetting& setting);

/// The value as the report shows it: "1.5 dB", "on", "off".
std::string appliedText(const ControlSetting& setting);

/// One-line warnings about given controls that cannot act with the profile loaded in `lib`:
/// --ceiling without an output limiter or clipper, --width while stereo enhancement is off.
std::vector<std::string> ineffectiveControlWarnings(const VYKLib& lib,
                                                    const std::vector<ControlSetting>& controls);

} // namespace render
