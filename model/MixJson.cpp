/*
 * Turns a mix into nested juce::var objects for storage and builds it again from parsed values.
 * The writers nest as the data does: a mix writes its entries, an entry its transition and curve
 * maps, and these their curves point by point. Reading follows the same path inside one class
 * template, which is handed the way to look into a parser's values as its parameter; the public
 * readers only forward to it. Bad values are dropped, limited or replaced on reading, while the
 * writers store numbers as they stand, so the ranges hold for what has been read. Nothing here
 * keeps state between calls.
 */
#include "model/MixJson.h"

#include "model/FastJson.h"
#include "model/IsoTime.h"
#include "model/JsonAccess.h"
#include "model/MixTimeline.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tarnwick
{
namespace
{
namespace key
{
// Writers and readers share these, so a key can't be spelt differently on the two sides. The
// writers pass the bare id, the readers the whole Key.
const json::Key id ("id"), name ("name"), masterBPM ("masterBPM"), followTempo ("followTempo"), createdAt ("createdAt"),
    entries ("entries"), track ("track"), transition ("transition"), offsetBars ("offsetBars"), stemGains ("stemGains"),
    stemAutomation ("stemAutomation"), automation ("automation"), preset ("preset"), bars ("bars"),
    tempoMode ("tempoMode"), outgoing ("outgoing"), incoming ("incoming"), isCustom ("isCustom"), points ("points"),
    x ("x"), bar ("bar"), gain ("gain");
} // namespace key

// Used when "masterBPM" is present but is no number. A mix without the key keeps the tempo Mix
// itself starts with.
constexpr double defaultMasterBPM = 124.0;
// Handed to toNumber as the fallback, so that an unreadable value can be told from a stored 0 with
// std::isnan.
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();

// GainCurve::Point has one position field, x, for both kinds of curve; positionKey decides whether
// it is stored as "x" (transitions) or "bar" (automation). The reader has to be given the same
// key, otherwise it finds no positions and drops every point.
juce::var curveToJson (const GainCurve& curve, const json::Key& positionKey)
{
    juce::Array<juce::var> points;
    points.ensureStorageAllocated (static_cast<int> (curve.points.size()));
    for (const auto& point : curve.points)
    {
        auto object = json::newObject();
        json::set (object, positionKey.id, point.x);
        json::set (object, key::gain.id, point.gain);
        points.add (std::move (object));
    }
    // A curve without points still becomes an object with an empty "points" array; leaving such
    // curves out is up to the caller.
    auto object = json::newObject();
    json::set (object, key::points.id, std::move (points));
    return object;
}

// Serves stems and lanes alike, with keyText giving the stored name. Curves without points are
// skipped because the reader drops them as well, so a map holding one comes back without that key.
template <typename Key>
juce::var automationToJson (const std::map<Key, GainCurve>& curves, const juce::String& (*keyText) (Key))
{
    auto object = json::newObject();
    for (const auto& [which, curve] : curves)
        if (!curve.points.empty())
            json::set (object, keyText (which), curveToJson (curve, key::bar));
    return object;
}

// Testing the map for emptiness wouldn't do: a map whose curves all lack points would be stored as
// an empty object.
template <typename Key>
bool anyCurveHasPoints (const std::map<Key, GainCurve>& curves)
{
    return std::any_of (curves.begin(), curves.end(), [] (const auto& item) { return !item.second.points.empty(); });
}
} // namespace

// --- Curve maps -----------------------------------------------------------------------------------------

juce::var transitionCurvesToJson (const std::map<Stem, GainCurve>& curves)
{
    // Unlike automation, an empty curve is kept here: its stem is written with no points and reads
    // back as a default GainCurve, so the stem stays in the map.
    auto object = json::newObject();
    for (const auto& [stem, curve] : curves)
        json::set (object, stemKey (stem), curveToJson (curve, key::x));
    return object;
}

// Gains are written unlimited; the limit to 0..1 is applied when they are read.
juce::var stemGainsToJson (const std::map<Stem, double>& gains)
{
    auto object = json::newObject();
    for (const auto& [stem, gain] : gains)
        json::set (object, stemKey (stem), gain);
    return object;
}

juce::var stemAutomationToJson (const std::map<Stem, GainCurve>& curves)
{
    return automationToJson (curves, &stemKey);
}

juce::var laneAutomationToJson (const std::map<AutomationLane, GainCurve>& curves)
{
    return automationToJson (curves, &automationLaneKey);
}

// --- Transitions ----------------------------------------------------------------------------------------

juce::var transitionToJson (const TransitionSpec& transition)
{
    // A length of 0 or less is written as it is and becomes the preset's length on reading.
    auto object = json::newObject();
    json::set (object, key::preset.id, transitionPresetKey (transition.preset));
    json::set (object, key::bars.id, transition.bars);
    json::set (object, key::tempoMode.id, tempoModeKey (transition.tempoMode));
    // Both curve maps are written even when empty. The reader takes a missing key to mean the
    // preset's own curves, so leaving out an empty map would bring those curves back.
    json::set (object, key::outgoing.id, transitionCurvesToJson (transition.outgoing));
    json::set (object, key::incoming.id, transitionCurvesToJson (transition.incoming));
    json::set (object, key::isCustom.id, transition.isCustom);
    return object;
}

// --- Entries and mixes ----------------------------------------------------------------------------------

juce::var mixEntryToJson (const MixEntry& entry)
{
    auto object = json::newObject();
    json::set (object, key::id.id, entry.id);
    json::set (object, key::track.id, entry.trackId);
    json::set (object, key::transition.id, transitionToJson (entry.transition));
    json::set (object, key::offsetBars.id, entry.offsetBars);
    // The three maps from here on are optional: a missing key reads as an empty map, so nothing is
    // lost by leaving them out. The two automation maps are also left out when they hold nothing
    // but curves without points.
    if (!entry.stemGains.empty())
        json::set (object, key::stemGains.id, stemGainsToJson (entry.stemGains));
    if (anyCurveHasPoints (entry.stemAutomation))
        json::set (object, key::stemAutomation.id, stemAutomationToJson (entry.stemAutomation));
    if (anyCurveHasPoints (entry.automation))
        json::set (object, key::automation.id, laneAutomationToJson (entry.automation));
    return object;
}

juce::var mixToJson (const Mix& mix)
{
    auto object = json::newObject();
    json::set (object, key::id.id, mix.id);
    json::set (object, key::name.id, mix.name);
    json::set (object, key::masterBPM.id, mix.masterBPM);
    json::set (object, key::followTempo.id, mix.followTempo);
    json::set (object, key::createdAt.id, isoTimeText (mix.createdAt));

    // The array keeps the order of mix.entries, and that order has to survive: MixTimeline lays
    // the tracks out one after another and puts each transition between neighbours.
    juce::Array<juce::var> entries;
    entries.ensureStorageAllocated (static_cast<int> (mix.entries.size()));
    for (const auto& entry : mix.entries)
        entries.add (mixEntryToJson (entry));
    json::set (object, key::entries.id, std::move (entries));
    return object;
}

// --- Reading, written once for both parsers' values (JsonAccess.h, FastJson.h) ------------------------

namespace
{
// Access is a set of static functions for one parser: it names the Value type and supplies fields,
// property, has, isObject, the conversions toNumber, toInt, toText and toBool, and the two forEach
// loops. A rule changed here changes for both parsers at once.
template <typename Access>
struct MixReader
{
    using Value = typename Access::Value;

    // Gives the readable points in stored order, neither sorted nor limited, since the two kinds
    // of curve have different ranges; the callers do both. A point needs both numbers: one with a
    // position but no readable gain is dropped whole.
    static std::vector<GainCurve::Point> points (const Value& curve, const json::Key& positionKey)
    {
        std::vector<GainCurve::Point> result;
        // decltype (auto) keeps exactly what Access::fields returns, a reference or a value, where
        // plain auto would copy a referenced object.
        decltype (auto) curveFields = Access::fields (curve);
        Access::forEachElement (Access::property (curveFields, key::points),
                                [&] (int, const Value& point)
                                {
                                    decltype (auto) pointFields = Access::fields (point);
                                    const GainCurve::Point read {
                                        Access::toNumber (Access::property (pointFields, positionKey), notANumber),
                                        Access::toNumber (Access::property (pointFields, key::gain), notANumber)};
                                    // A value that is no finite number ("NaN") is no point, not a silent one.
                                    if (!std::isnan (read.x) && !std::isnan (read.gain))
                                        result.push_back (read);
                                    return true;
                                });
        return result;
    }

    // parse decides which names count, and an unknown name is passed over without touching the
    // rest. Should a known name be visited twice, the last curve that has points wins, because an
    // empty one never reaches the assignment.
    template <typename Which>
    static std::map<Which, GainCurve> automation (const Value& object,
                                                  std::optional<Which> (*parse) (const std::string&))
    {
        std::map<Which, GainCurve> curves;
        Access::forEachProperty (object,
                                 [&] (const std::string& name, const Value& curve)
                                 {
                                     if (const auto which = parse (name))
                                         if (auto curvePoints = points (curve, key::bar); !curvePoints.empty())
                                             curves[*which] = GainCurve::sanitised (std::move (curvePoints));
                                 });
        return curves;
    }

    // Every known stem gets a curve here, even when its points are unreadable. Points are limited
    // before they are sorted, so the order is made from the final positions: a point at x 1.2 with
    // gain -0.3 becomes x 1, gain 0.
    static std::map<Stem, GainCurve> transitionCurves (const Value& object)
    {
        std::map<Stem, GainCurve> curves;
        Access::forEachProperty (object,
                                 [&] (const std::string& name, const Value& curve)
                                 {
                                     const auto stem = parseStem (name);
                                     if (!stem)
                                         return;
                                     auto curvePoints = points (curve, key::x);
                                     // The editor draws x and gain within 0..1; a negative gain would play
                                     // inverted and one above 1 louder than anything it shows.
                                     for (auto& point : curvePoints)
                                         point = {std::clamp (point.x, 0.0, 1.0), std::clamp (point.gain, 0.0, 1.0)};
                                     // The count is taken after unreadable points were dropped.
                                     // Two stored points, one of them with a gain that is no
                                     // number, leave one, and the stem gets the default curve
                                     // instead of a lone point.
                                     curves[*stem] = curvePoints.size() < 2
                                                         ? GainCurve()
                                                         : GainCurve::sorted (std::move (curvePoints));
                                 });
        return curves;
    }

    // A stored 1.5 reads as 1 and -0.2 as 0. A stem whose value is no number is left out of the
    // map, and MixTimeline::stemGainAt takes 1 for a stem it doesn't find.
    static std::map<Stem, double> stemGains (const Value& object)
    {
        std::map<Stem, double> gains;
        Access::forEachProperty (object,
                                 [&] (const std::string& name, const Value& gain)
                                 {
                                     // Read into the fader's 0..1; a value that is no number plays at 1.
                                     if (const auto stem = parseStem (name))
                                         if (const auto stored = Access::toNumber (gain, notANumber);
                                             !std::isnan (stored))
                                             gains[*stem] = std::clamp (stored, 0.0, 1.0);
                                 });
        return gains;
    }

    // The preset comes first, because it supplies the length and the curves for whatever the
    // object doesn't store; the stored values are then laid over it.
    static TransitionSpec transition (const Value& object)
    {
        if (!Access::isObject (object))
            return TransitionSpec::defaultTransition();

        decltype (auto) fields = Access::fields (object);
        const auto text = [&] (const json::Key& name)
        { return Access::toText (Access::property (fields, name)).toStdString(); };
        // The parsers are exact, so a missing, misspelt or differently cased text ends in the
        // fallback. Both fallbacks match what transitionPresetKey and tempoModeKey write for a
        // value outside their enumeration.
        const auto preset = parseTransitionPreset (text (key::preset)).value_or (TransitionPreset::bassSwap);
        const auto tempoMode = parseTempoMode (text (key::tempoMode)).value_or (TempoMode::ramp);
        // No length, like a length of 0 bars or less (which plays as the preset's length), gives the preset's.
        std::optional<int> bars;
        if (Access::has (fields, key::bars))
            if (const auto stored = Access::toInt (Access::property (fields, key::bars)); stored > 0)
                bars = std::min (stored, TransitionSpec::longestBars); // longer hangs drawing, plays no better

        // An empty bars leaves the length to the preset: stored lengths of 0 and -4 both arrive
        // here as none, while 8 is passed on, limited to longestBars.
        TransitionSpec result (preset, bars, tempoMode);
        // A present key replaces the preset's curves as a whole, so a value that is no object leaves none.
        if (Access::has (fields, key::outgoing))
            result.outgoing = transitionCurves (Access::property (fields, key::outgoing));
        if (Access::has (fields, key::incoming))
            result.incoming = transitionCurves (Access::property (fields, key::incoming));
        // The flag is only carried along. Stored curves replace the preset's whether it is true or
        // false.
        result.isCustom = Access::toBool (Access::property (fields, key::isCustom));
        return result;
    }

    // Each field is read on its own, so one bad value doesn't cost the entry its other fields. The
    // object itself isn't checked, and an entry always comes back.
    static MixEntry entry (const Value& object)
    {
        decltype (auto) fields = Access::fields (object);
        MixEntry result;
        result.id = Access::toText (Access::property (fields, key::id));
        result.trackId = Access::toText (Access::property (fields, key::track));
        result.transition = transition (Access::property (fields, key::transition));
        // The layout limits an offset to the track's length; this only keeps edits of it from overflowing.
        result.offsetBars = std::clamp (Access::toInt (Access::property (fields, key::offsetBars)),
                                        -MixEntry::largestOffsetBars, MixEntry::largestOffsetBars);
        // The gains and both automation maps are keys the writer may have left out; without them
        // the maps stay empty.
        result.stemGains = stemGains (Access::property (fields, key::stemGains));
        result.stemAutomation = automation<Stem> (Access::property (fields, key::stemAutomation), &parseStem);
        result.automation =
            automation<AutomationLane> (Access::property (fields, key::automation), &parseAutomationLane);
        return result;
    }

    // The tempo is assigned only if MixTimeline would accept it; otherwise the value Mix was
    // constructed with stays.
    static Mix mix (const Value& object)
    {
        decltype (auto) fields = Access::fields (object);
        Mix result;
        result.id = Access::toText (Access::property (fields, key::id));
        result.name = Access::toText (Access::property (fields, key::name));
        // A tempo the timeline can't lay out plays at the default, so it reads as the default: the editor shows
        // what is heard.
        if (Access::has (fields, key::masterBPM))
            if (const auto stored = Access::toNumber (Access::property (fields, key::masterBPM), defaultMasterBPM);
                MixTimeline::isUsableTempo (stored))
                result.masterBPM = stored;
        result.followTempo = Access::toBool (Access::property (fields, key::followTempo));
        result.createdAt = timeFromIsoText (Access::toText (Access::property (fields, key::createdAt)));
        // Every element becomes an entry, even one with nothing readable in it, so the entries
        // keep the number and the order they were stored in.
        Access::forEachElement (Access::property (fields, key::entries),
                                [&] (int, const Value& entryValue)
                                {
                                    result.entries.push_back (entry (entryValue));
                                    return true;
                                });
        return result;
    }
};

using VarReader = MixReader<json::VarAccess>;
} // namespace

// This and the readers below expose single parts of the var reader, so a part read alone follows
// the same rules as one inside a whole mix.
std::map<Stem, GainCurve> transitionCurvesFromJson (const juce::var& object)
{
    return VarReader::transitionCurves (object);
}

std::map<Stem, double> stemGainsFromJson (const juce::var& object)
{
    return VarReader::stemGains (object);
}

std::map<Stem, GainCurve> stemAutomationFromJson (const juce::var& object)
{
    // The name parser has to match the template argument, as its return type is std::optional of
    // that same enumeration.
    return VarReader::automation<Stem> (object, &parseStem);
}

std::map<AutomationLane, GainCurve> laneAutomationFromJson (const juce::var& object)
{
    return VarReader::automation<AutomationLane> (object, &parseAutomationLane);
}

TransitionSpec transitionFromJson (const juce::var& object)
{
    return VarReader::transition (object);
}

MixEntry mixEntryFromJson (const juce::var& object)
{
    return VarReader::entry (object);
}

Mix mixFromJson (const juce::var& object)
{
    return VarReader::mix (object);
}

// Only whole mixes can be read from the fast parser's values; entries, transitions and curve maps
// have public readers for juce::var alone.
Mix mixFromJson (const json::FastValue& object)
{
    return MixReader<json::FastAccess>::mix (object);
}
} // namespace tarnwick
