/*
 * Gives a transition its gain curves from its preset. curvesOf picks an outgoing and an incoming
 * curve for each of four stems out of six basic shapes, and presetCurves puts them into the two
 * maps. The constructors and resetCurves all go through presetCurves, so a new spec and a reset
 * one hold the same curves. The curves run over x from 0 to 1 and don't depend on the length in
 * bars.
 */
#include "model/TransitionSpec.h"

namespace tarnwick
{
namespace
{
// The six shapes the presets are made of. Each passes through the stable sort, so a step's two points stay
// in the order given.
GainCurve fadeOut()
{
    return GainCurve::sorted ({{0.0, 1.0}, {1.0, 0.0}});
}
GainCurve fadeIn()
{
    return GainCurve::sorted ({{0.0, 0.0}, {1.0, 1.0}});
}
GainCurve stepOutAt (double x)
{
    // Two points share the same x, which makes a jump instead of a slope: for 0.5 the gain is 1 up
    // to the middle and 0 from there on. Were the two swapped, the curve would head for 0 before
    // the middle.
    return GainCurve::sorted ({{0.0, 1.0}, {x, 1.0}, {x, 0.0}, {1.0, 0.0}});
}
GainCurve stepInAt (double x)
{
    return GainCurve::sorted ({{0.0, 0.0}, {x, 0.0}, {x, 1.0}, {1.0, 1.0}});
}
GainCurve quickFadeOut()
{
    return GainCurve::sorted ({{0.0, 1.0}, {0.25, 0.0}, {1.0, 0.0}});
}
GainCurve lateFadeOut()
{
    return GainCurve::sorted ({{0.0, 1.0}, {0.5, 1.0}, {1.0, 0.0}});
}

// The lists in curvesOf fill this by position, outgoing first. Swapping the members would still
// compile, but would exchange the curves of the two tracks.
struct StemCurves
{
    GainCurve outgoing, incoming;
};

// Filled by position too, so the rows of each preset below stand for vocals, drums, bass and other
// in this order.
struct PresetCurves
{
    StemCurves vocals, drums, bass, other;
};

std::optional<PresetCurves> curvesOf (TransitionPreset preset)
{
    // The two basslines never sound together: the outgoing bass is gone where the incoming bass starts.
    switch (preset)
    {
        case TransitionPreset::blend:
            return PresetCurves {
                {fadeOut(), fadeIn()}, {fadeOut(), fadeIn()}, {stepOutAt (0.5), stepInAt (0.5)}, {fadeOut(), fadeIn()}};
        case TransitionPreset::bassSwap:
            return PresetCurves {{fadeOut(), stepInAt (0.5)},
                                 {lateFadeOut(), fadeIn()},
                                 {stepOutAt (0.5), stepInAt (0.5)},
                                 {fadeOut(), fadeIn()}};
        // The outgoing vocals reach 0 at 0.25 and the incoming ones start at 0.75, which leaves
        // the middle half of the transition without vocals.
        case TransitionPreset::vocalOut:
            return PresetCurves {{quickFadeOut(), stepInAt (0.75)},
                                 {fadeOut(), fadeIn()},
                                 {stepOutAt (0.5), stepInAt (0.5)},
                                 {fadeOut(), fadeIn()}};
        case TransitionPreset::drumSwap:
            return PresetCurves {{fadeOut(), fadeIn()},
                                 {stepOutAt (0.5), stepInAt (0.5)},
                                 {stepOutAt (0.5), stepInAt (0.5)},
                                 {fadeOut(), fadeIn()}};
        // Each stem is handled alike: the outgoing track has faded to 0 at 0.25, exactly where the
        // incoming one steps to full gain.
        case TransitionPreset::echoOut:
            return PresetCurves {{quickFadeOut(), stepInAt (0.25)},
                                 {quickFadeOut(), stepInAt (0.25)},
                                 {quickFadeOut(), stepInAt (0.25)},
                                 {quickFadeOut(), stepInAt (0.25)}};
        case TransitionPreset::cut:
            return PresetCurves {{stepOutAt (0.5), stepInAt (0.5)},
                                 {stepOutAt (0.5), stepInAt (0.5)},
                                 {stepOutAt (0.5), stepInAt (0.5)},
                                 {stepOutAt (0.5), stepInAt (0.5)}};
    }
    // Reached only by a value that is none of the enumerators. The switch has no default label, so
    // a compiler can warn when a new preset isn't handled.
    return std::nullopt;
}
} // namespace

TransitionSpec::TransitionSpec()
    : TransitionSpec (TransitionPreset::bassSwap, 16, TempoMode::ramp)
{
}

TransitionSpec::TransitionSpec (TransitionPreset presetToUse, std::optional<int> barsToUse, TempoMode tempoModeToUse)
    : preset (presetToUse)
    , bars (barsToUse.value_or (defaultBars (presetToUse)))
    , tempoMode (tempoModeToUse)
{
    // Uses the member preset, which is already set here; until this call both maps are empty.
    presetCurves (preset, outgoing, incoming);
}

void TransitionSpec::presetCurves (TransitionPreset preset, std::map<Stem, GainCurve>& outgoingCurves,
                                   std::map<Stem, GainCurve>& incomingCurves)
{
    // Emptied before the lookup because the loop writes four stems only: a curve for guitar or
    // piano would otherwise outlive a reset.
    outgoingCurves.clear();
    incomingCurves.clear();

    const auto curves = curvesOf (preset);
    if (!curves)
        return;

    for (const auto& [stem, stemCurves] :
         {std::pair {Stem::vocals, curves->vocals}, std::pair {Stem::drums, curves->drums},
          std::pair {Stem::bass, curves->bass}, std::pair {Stem::other, curves->other}})
    {
        outgoingCurves[stem] = stemCurves.outgoing;
        incomingCurves[stem] = stemCurves.incoming;
    }
}

void TransitionSpec::resetCurves()
{
    // Only the curves and the flag go back; bars and tempoMode keep their present values.
    presetCurves (preset, outgoing, incoming);
    isCustom = false;
}

int TransitionSpec::defaultBars (TransitionPreset preset)
{
    switch (preset)
    {
        case TransitionPreset::blend:
        case TransitionPreset::bassSwap:
            return 16;
        case TransitionPreset::vocalOut:
        case TransitionPreset::drumSwap:
            return 8;
        case TransitionPreset::echoOut:
            return 4;
        case TransitionPreset::cut:
            return 1;
    }
    return 16;
}
} // namespace tarnwick
