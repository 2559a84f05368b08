// How the renderer sets up its engine instance: the rate, then the profile, then the user controls
// through the plug-in's own mapping, in the plug-in's order.
#pragma once

#include "ControlSettings.h"
#include "ProfileSource.h"

#include "vyk.h"

#include <string>
#include <vector>

namespace render
{

/// Sets the rate, loads the profile and applies the controls, in that order, as the plug-in would.
/// Throws RenderError (input/output) when no engine instance is free or the profile cannot be
/// loaded. Returns warnings about controls that have no effect with this profile.
std::vector<std::string> configureEngine(VYKLib& lib, int sampleRate, const ProfileChoice& profile,
                                         const std::vector<ControlSetting>& controls);

} // namespace render
