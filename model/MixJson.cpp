#include "model/MixJson.h"

#include "model/IsoTime.h"
#include "model/JsonValues.h"
#include "model/MixTimeline.h"

#include <algorithm>

namespace tarnwick
{
namespace
{
namespace key
{
const juce::Identifier id ("id"), name ("name"), masterBPM ("masterBPM"), followTempo ("followTempo"),
    createdAt ("createdAt"), entries ("entries"), track ("track"), transition ("transition"), offsetBars ("offsetBars"),
    stemGains ("stemGains"), stemAutomation ("stemAutomation"), automation ("automation"), preset ("preset"),
    bars ("bars"), tempoMode ("tempoMode"), outgoing ("outgoing"), incoming ("incoming"), isCustom ("isCustom"),
    points ("points"), x ("x"), bar ("bar"), gain ("gain");
} // namespace key

constexpr double defaultMasterBPM = 124.0;

juce::var curveToJson (const GainCurve& curve, const juce::Identifier& positionKey)
{
    juce::Array<juce::var> points;
    points.ensureStorageAllocated (static_cast<int> (curve.points.size()));
    for (const auto& point : curve.points)
    {
        auto object = json::newObject();
        json::set (object, positionKey, point.x);
        json::set (object, key::gain, point.gain);
        points.add (std::move (object));
    }
    auto object = json::newObject();
    json::set (object, key::points, std::move (points));
    return object;
}

std::vector<GainCurve::Point> pointsFromJson (const juce::var& curve, const juce::Identifier& positionKey)
{
    std::vector<GainCurve::Point> points;
    if (const auto* array = json::property (curve, key::points).getArray())
    {
        points.reserve (static_cast<size_t> (array->size()));
        for (const auto& point : *array)
            points.push_back ({json::toNumber (json::property (point, positionKey)),
                               json::toNumber (json::property (point, key::gain))});
    }
    return points;
}

template <typename Key>
juce::var automationToJson (const std::map<Key, GainCurve>& curves, const juce::String& (*keyText) (Key))
{
    auto object = json::newObject();
    for (const auto& [which, curve] : curves)
        if (!curve.points.empty())
            json::set (object, keyText (which), curveToJson (curve, key::bar));
    return object;
}

template <typename Key>
std::map<Key, GainCurve> automationFromJson (const juce::var& object, std::optional<Key> (*parse) (const std::string&))
{
    std::map<Key, GainCurve> curves;
    if (auto* dynamicObject = object.getDynamicObject())
        for (const auto& property : dynamicObject->getProperties())
            if (const auto which = parse (property.name.toString().toStdString()))
                if (auto points = pointsFromJson (property.value, key::bar); !points.empty())
                    curves[*which] = GainCurve::sanitised (std::move (points));
    return curves;
}

template <typename Key>
bool anyCurveHasPoints (const std::map<Key, GainCurve>& curves)
{
    return std::any_of (curves.begin(), curves.end(), [] (const auto& item) { return !item.second.points.empty(); });
}
} // namespace

// --- Curve maps -----------------------------------------------------------------------------------------

juce::var transitionCurvesToJson (const std::map<Stem, GainCurve>& curves)
{
    auto object = json::newObject();
    for (const auto& [stem, curve] : curves)
        json::set (object, stemKey (stem), curveToJson (curve, key::x));
    return object;
}

std::map<Stem, GainCurve> transitionCurvesFromJson (const juce::var& object)
{
    std::map<Stem, GainCurve> curves;
    if (auto* dynamicObject = object.getDynamicObject())
    {
        for (const auto& property : dynamicObject->getProperties())
        {
            const auto stem = parseStem (property.name.toString().toStdString());
            if (!stem)
                continue;
            auto points = pointsFromJson (property.value, key::x);
            curves[*stem] = points.size() < 2 ? GainCurve() : GainCurve::sorted (std::move (points));
        }
    }
    return curves;
}

juce::var stemGainsToJson (const std::map<Stem, double>& gains)
{
    auto object = json::newObject();
    for (const auto& [stem, gain] : gains)
        json::set (object, stemKey (stem), gain);
    return object;
}

std::map<Stem, double> stemGainsFromJson (const juce::var& object)
{
    std::map<Stem, double> gains;
    if (auto* dynamicObject = object.getDynamicObject())
        for (const auto& property : dynamicObject->getProperties())
            if (const auto stem = parseStem (property.name.toString().toStdString()))
                gains[*stem] = json::toNumber (property.value);
    return gains;
}

juce::var stemAutomationToJson (const std::map<Stem, GainCurve>& curves)
{
    return automationToJson (curves, &stemKey);
}

juce::var laneAutomationToJson (const std::map<AutomationLane, GainCurve>& curves)
{
    return automationToJson (curves, &automationLaneKey);
}

std::map<Stem, GainCurve> stemAutomationFromJson (const juce::var& object)
{
    return automationFromJson (object, &parseStem);
}

std::map<AutomationLane, GainCurve> laneAutomationFromJson (const juce::var& object)
{
    return automationFromJson (object, &parseAutomationLane);
}

// --- Transitions ----------------------------------------------------------------------------------------

juce::var transitionToJson (const TransitionSpec& transition)
{
    auto object = json::newObject();
    json::set (object, key::preset, transitionPresetKey (transition.preset));
    json::set (object, key::bars, transition.bars);
    json::set (object, key::tempoMode, tempoModeKey (transition.tempoMode));
    json::set (object, key::outgoing, transitionCurvesToJson (transition.outgoing));
    json::set (object, key::incoming, transitionCurvesToJson (transition.incoming));
    json::set (object, key::isCustom, transition.isCustom);
    return object;
}

TransitionSpec transitionFromJson (const juce::var& object)
{
    if (object.getDynamicObject() == nullptr) // arrays too, which juce::var counts as objects
        return TransitionSpec::defaultTransition();

    const auto preset = parseTransitionPreset (json::toText (json::property (object, key::preset)).toStdString())
                            .value_or (TransitionPreset::bassSwap);
    const auto tempoMode = parseTempoMode (json::toText (json::property (object, key::tempoMode)).toStdString())
                               .value_or (TempoMode::ramp);
    // No length, like a length of 0 bars or less (which plays as the preset's length), gives the preset's.
    std::optional<int> bars;
    if (json::hasProperty (object, key::bars))
        if (const auto stored = json::toInt (json::property (object, key::bars)); stored > 0)
            bars = stored;

    TransitionSpec transition (preset, bars, tempoMode);
    // A present key replaces the preset's curves as a whole, so a value that is no object leaves none.
    if (json::hasProperty (object, key::outgoing))
        transition.outgoing = transitionCurvesFromJson (json::property (object, key::outgoing));
    if (json::hasProperty (object, key::incoming))
        transition.incoming = transitionCurvesFromJson (json::property (object, key::incoming));
    transition.isCustom = json::toBool (json::property (object, key::isCustom));
    return transition;
}

// --- Entries and mixes ----------------------------------------------------------------------------------

juce::var mixEntryToJson (const MixEntry& entry)
{
    auto object = json::newObject();
    json::set (object, key::id, entry.id);
    json::set (object, key::track, entry.trackId);
    json::set (object, key::transition, transitionToJson (entry.transition));
    json::set (object, key::offsetBars, entry.offsetBars);
    if (!entry.stemGains.empty())
        json::set (object, key::stemGains, stemGainsToJson (entry.stemGains));
    if (anyCurveHasPoints (entry.stemAutomation))
        json::set (object, key::stemAutomation, stemAutomationToJson (entry.stemAutomation));
    if (anyCurveHasPoints (entry.automation))
        json::set (object, key::automation, laneAutomationToJson (entry.automation));
    return object;
}

MixEntry mixEntryFromJson (const juce::var& object)
{
    MixEntry entry;
    entry.id = json::toText (json::property (object, key::id));
    entry.trackId = json::toText (json::property (object, key::track));
    entry.transition = transitionFromJson (json::property (object, key::transition));
    entry.offsetBars = json::toInt (json::property (object, key::offsetBars));
    entry.stemGains = stemGainsFromJson (json::property (object, key::stemGains));
    entry.stemAutomation = stemAutomationFromJson (json::property (object, key::stemAutomation));
    entry.automation = laneAutomationFromJson (json::property (object, key::automation));
    return entry;
}

juce::var mixToJson (const Mix& mix)
{
    auto object = json::newObject();
    json::set (object, key::id, mix.id);
    json::set (object, key::name, mix.name);
    json::set (object, key::masterBPM, mix.masterBPM);
    json::set (object, key::followTempo, mix.followTempo);
    json::set (object, key::createdAt, isoTimeText (mix.createdAt));

    juce::Array<juce::var> entries;
    entries.ensureStorageAllocated (static_cast<int> (mix.entries.size()));
    for (const auto& entry : mix.entries)
        entries.add (mixEntryToJson (entry));
    json::set (object, key::entries, std::move (entries));
    return object;
}

Mix mixFromJson (const juce::var& object)
{
    Mix mix;
    mix.id = json::toText (json::property (object, key::id));
    mix.name = json::toText (json::property (object, key::name));
    // A tempo the timeline can't lay out plays at the default, so it reads as the default: the editor shows
    // what is heard.
    if (json::hasProperty (object, key::masterBPM))
        if (const auto stored = json::toNumber (json::property (object, key::masterBPM), defaultMasterBPM);
            MixTimeline::isUsableTempo (stored))
            mix.masterBPM = stored;
    mix.followTempo = json::toBool (json::property (object, key::followTempo));
    mix.createdAt = timeFromIsoText (json::toText (json::property (object, key::createdAt)));

    if (const auto* entries = json::property (object, key::entries).getArray())
    {
        mix.entries.reserve (static_cast<size_t> (entries->size()));
        for (const auto& entry : *entries)
            mix.entries.push_back (mixEntryFromJson (entry));
    }
    return mix;
}
} // namespace tarnwick
