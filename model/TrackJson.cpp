#include "model/TrackJson.h"

#include "model/IsoTime.h"
#include "model/JsonValues.h"

#include <algorithm>

namespace tarnwick
{
namespace
{
namespace key
{
const juce::Identifier id ("id"), title ("title"), artist ("artist"), path ("path"), duration ("duration"), bpm ("bpm"),
    firstBeat ("firstBeat"), detectedFirstBeat ("detectedFirstBeat"), cuePoint ("cuePoint"), musicalKey ("key"),
    energy ("energy"), analysis ("analysis"), stemStatus ("stemStatus"), addedAt ("addedAt"), album ("album"),
    albumArtist ("albumArtist"), label ("label"), isrc ("isrc"), genre ("genre"), composer ("composer"),
    comment ("comment"), license ("license"), sourceURL ("sourceURL"), year ("year"), hotCues ("hotCues"),
    hotCueNames ("hotCueNames");
} // namespace key

constexpr double defaultEnergy = 0.5;

// The optional tags, written only when not empty, in the order they are written.
struct TagField
{
    const juce::Identifier* name;
    juce::String Track::*field;
};
const TagField tagFields[] = {
    {&key::album, &Track::album},         {&key::albumArtist, &Track::albumArtist},
    {&key::label, &Track::label},         {&key::isrc, &Track::isrc},
    {&key::genre, &Track::genre},         {&key::composer, &Track::composer},
    {&key::comment, &Track::comment},     {&key::license, &Track::license},
    {&key::sourceURL, &Track::sourceURL},
};

juce::String storedAnalysisKey (AnalysisStatus status)
{
    // An analysis cut short by quitting starts again at the next start.
    return status == AnalysisStatus::analyzing ? analysisStatusKey (AnalysisStatus::pending)
                                               : analysisStatusKey (status);
}

juce::String storedStemStatusKey (StemStatus status)
{
    // An interrupted split is forgotten.
    return status == StemStatus::splitting ? stemStatusKey (StemStatus::notSplit) : stemStatusKey (status);
}
} // namespace

juce::var trackToJson (const Track& track)
{
    auto object = json::newObject();
    json::set (object, key::id, track.id);
    json::set (object, key::title, track.title);
    json::set (object, key::artist, track.artist);
    json::set (object, key::path, track.path);
    json::set (object, key::duration, track.duration);
    if (track.bpm)
        json::set (object, key::bpm, *track.bpm);
    json::set (object, key::firstBeat, track.firstBeat);
    if (track.detectedFirstBeat)
        json::set (object, key::detectedFirstBeat, *track.detectedFirstBeat);
    if (track.cuePoint)
        json::set (object, key::cuePoint, *track.cuePoint);
    json::set (object, key::musicalKey, track.key);
    json::set (object, key::energy, track.energy);
    json::set (object, key::analysis, storedAnalysisKey (track.analysis));
    json::set (object, key::stemStatus, storedStemStatusKey (track.stemStatus));
    json::set (object, key::addedAt, isoTimeText (track.addedAt));

    for (const auto& tag : tagFields)
        if (const auto& value = track.*(tag.field); value.isNotEmpty())
            json::set (object, *tag.name, value);
    if (track.year != 0)
        json::set (object, key::year, track.year);

    juce::Array<juce::var> cues;
    for (const auto& cue : track.hotCues)
        cues.add (cue ? juce::var (*cue) : juce::var());
    json::set (object, key::hotCues, std::move (cues));

    const auto anyName = std::any_of (track.hotCueNames.begin(), track.hotCueNames.end(),
                                      [] (const juce::String& name) { return name.isNotEmpty(); });
    if (anyName)
    {
        juce::Array<juce::var> names;
        for (const auto& name : track.hotCueNames)
            names.add (name);
        json::set (object, key::hotCueNames, std::move (names));
    }
    return object;
}

Track trackFromJson (const juce::var& object)
{
    Track track;
    track.id = json::toText (json::property (object, key::id));
    track.title = json::toText (json::property (object, key::title));
    track.artist = json::toText (json::property (object, key::artist));
    track.path = json::toText (json::property (object, key::path));
    track.duration = json::toNumber (json::property (object, key::duration));

    if (const auto& bpm = json::property (object, key::bpm); !bpm.isVoid())
        track.bpm = json::toNumber (bpm);
    track.firstBeat = json::toNumber (json::property (object, key::firstBeat));
    // A present key sets these even when it holds null, which reads as 0.
    if (json::hasProperty (object, key::detectedFirstBeat))
        track.detectedFirstBeat = json::toNumber (json::property (object, key::detectedFirstBeat));
    if (json::hasProperty (object, key::cuePoint))
        track.cuePoint = json::toNumber (json::property (object, key::cuePoint));

    track.key = json::toText (json::property (object, key::musicalKey));
    if (json::hasProperty (object, key::energy))
        track.energy = json::toNumber (json::property (object, key::energy), defaultEnergy);

    const auto analysis = json::toText (json::property (object, key::analysis));
    track.analysis = analysis == "done"     ? AnalysisStatus::done
                     : analysis == "failed" ? AnalysisStatus::failed
                                            : AnalysisStatus::pending;
    const auto stemStatus = json::toText (json::property (object, key::stemStatus));
    track.stemStatus = stemStatus == "ready"    ? StemStatus::ready
                       : stemStatus == "failed" ? StemStatus::failed
                                                : StemStatus::notSplit;

    track.addedAt = timeFromIsoText (json::toText (json::property (object, key::addedAt)));

    for (const auto& tag : tagFields)
        track.*(tag.field) = json::toText (json::property (object, *tag.name));
    track.year = json::toInt (json::property (object, key::year));

    if (const auto* cues = json::property (object, key::hotCues).getArray())
        for (int i = 0; i < std::min (cues->size(), Track::numHotCues); ++i)
            if (const auto& cue = cues->getReference (i); !cue.isVoid())
                track.hotCues[static_cast<size_t> (i)] = json::toNumber (cue);

    if (const auto* names = json::property (object, key::hotCueNames).getArray())
        for (int i = 0; i < std::min (names->size(), Track::numHotCues); ++i)
            track.hotCueNames[static_cast<size_t> (i)] = json::toText (names->getReference (i));

    return track;
}
} // namespace tarnwick
