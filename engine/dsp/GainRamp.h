// The linear gain ramp of the makeup gains and stepped scaling: per sample the gain moves by a fixed
// step of 1/1000 of the difference at the start of the block, and stops exactly on the target.
#pragma once

constexpr float kGainRampFraction = 0.001f; // of the difference at the block start, per sample

struct GainRamp
{
    float current;
    float step;
    float target;

    /// A ramp from `from` towards `to`; the step is fixed until the next block starts a new ramp.
    static GainRamp towards(float from, float to) { return {from, (to - from) * kGainRampFraction, to}; }

    /// One sample's step; a step that would pass the target lands on it and ends the ramp.
    void advance()
    {
        const float next = current + step;
        if ((step > 0.0f && next > target) || (step < 0.0f && next < target))
        {
            current = target;
            step = 0.0f;
        }
        else
        {
            current = next;
        }
    }
};
