/*
 * Prepares an engine instance for a render. It stops when no instance id is free, then sets the
 * rate before loading the profile and applies each settled control in vector order, returning
 * warnings for controls the profile leaves inert.
 */
#include "EngineSetup.h"

#include "RenderError.h"

namespace render
{

std::vector<std::string> configureEngine(VYKLib& lib, int sampleRate, const ProfileChoice& profile,
                                         const std::vector<ControlSetting>& controls)
{
    if (lib.getInstanceId() < 0)
    {
        throw RenderError("no free engine instance", kExitIoError);
    }
    lib.setSampleRate(sampleRate);
    loadProfile(lib, profile);
    for (const ControlSetting& setting : controls)
    {
        applyControl(lib, setting.control, setting.applied);
    }
    return ineffectiveControlWarnings(lib, controls);
}

} // namespace render
