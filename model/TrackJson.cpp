/*
 * Converts a Track to a JSON object and back. Both directions use the same keys and the same table
 * of optional tags, so a field's stored name is given in one place. Writing is one run of
 * json::set calls whose order is the order of the keys. Reading starts from a default Track and
 * fills it field by field in one template, which reaches the values through an accessor class
 * chosen by the two trackFromJson overloads. A running analysis or split is replaced on writing,
 * so a track that goes out and back may differ in its status.
 */
#include "model/TrackJson.h"

#include "model/FastJson.h"
#include "model/IsoTime.h"
#include "model/JsonAccess.h"
#include "model/TrackNaming.h"

#include <algorithm>

namespace tarnwick
{
namespace
{
namespace key
{
// These texts are the names in stored files: change one and the field is no longer found in files
// written before. The C++ name may differ from the stored one, as musicalKey does, which is stored
// as "key".
const json::Key id ("id"), title ("title"), artist ("artist"), artistFromFileName ("artistFromFileName"), path ("path"),
    duration ("duration"), bpm ("bpm"), firstBeat ("firstBeat"), detectedFirstBeat ("detectedFirstBeat"),
    cuePoint ("cuePoint"), musicalKey ("key"), energy ("energy"), analysis ("analysis"), stemStatus ("stemStatus"),
    addedAt ("addedAt"), album ("album"), albumArtist ("albumArtist"), label ("label"), isrc ("isrc"), genre ("genre"),
    composer ("composer"), comment ("comment"), license ("license"), sourceURL ("sourceURL"), year ("year"),
    hotCues ("hotCues"), hotCueNames ("hotCueNames"), analysedFile ("analysedFile");
} // namespace key

constexpr double defaultEnergy = 0.5;

// The optional tags, written only when not empty, in the order they are written.
struct TagField
{
    // Points at one of the keys above, which live as long as the program does.
    const json::Key* name;
    // Names a member of Track rather than one track's text; track.*(tag.field) picks it out of
    // whichever track is being written or read.
    juce::String Track::*field;
};
// Writer and reader both walk this table, so a new row is enough to store and read another text.
// The rows land in the object between "addedAt" and "year".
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
    json::set (object, key::id.id, track.id);
    json::set (object, key::title.id, track.title);
    json::set (object, key::artist.id, track.artist);
    json::set (object, key::artistFromFileName.id, track.artistFromFileName);
    json::set (object, key::path.id, track.path);
    json::set (object, key::duration.id, track.duration);
    // The optional values are tested for being set, not for being other than zero: a cue point of
    // 0.0 is set and gets written.
    if (track.bpm)
        json::set (object, key::bpm.id, *track.bpm);
    json::set (object, key::firstBeat.id, track.firstBeat);
    if (track.detectedFirstBeat)
        json::set (object, key::detectedFirstBeat.id, *track.detectedFirstBeat);
    if (track.cuePoint)
        json::set (object, key::cuePoint.id, *track.cuePoint);
    json::set (object, key::musicalKey.id, track.key);
    json::set (object, key::energy.id, track.energy);
    json::set (object, key::analysis.id, storedAnalysisKey (track.analysis));
    json::set (object, key::stemStatus.id, storedStemStatusKey (track.stemStatus));
    json::set (object, key::addedAt.id, isoTimeText (track.addedAt));

    for (const auto& tag : tagFields)
        if (const auto& value = track.*(tag.field); value.isNotEmpty())
            json::set (object, tag.name->id, value);
    // 0 stands for no year, so it is left out like an empty tag.
    if (track.year != 0)
        json::set (object, key::year.id, track.year);

    // Unset cues go in as void values so that the others keep their places. With only the third
    // cue set, at 12.5, the array begins void, void, 12.5, and the reader puts 12.5 back at index
    // 2. The array is written even when no cue is set.
    juce::Array<juce::var> cues;
    for (const auto& cue : track.hotCues)
        cues.add (cue ? juce::var (*cue) : juce::var());
    json::set (object, key::hotCues.id, std::move (cues));

    const auto anyName = std::any_of (track.hotCueNames.begin(), track.hotCueNames.end(),
                                      [] (const juce::String& name) { return name.isNotEmpty(); });
    if (anyName)
    {
        // Once one name is there, the empty ones are stored as well, because a name belongs to its
        // cue by position alone.
        juce::Array<juce::var> names;
        for (const auto& name : track.hotCueNames)
            names.add (name);
        json::set (object, key::hotCueNames.id, std::move (names));
    }
    if (track.analysedFileStamp.isNotEmpty())
        json::set (object, key::analysedFile.id, track.analysedFileStamp);
    return object;
}

namespace
{
// Written once for both parsers' values (JsonAccess.h, FastJson.h).
template <typename Access>
Track readTrack (const typename Access::Value& value)
{
    // decltype (auto) keeps a reference when fields returns one, where plain auto would copy the
    // object.
    decltype (auto) object = Access::fields (value);
    const auto text = [&] (const json::Key& name) { return Access::toText (Access::property (object, name)); };
    const auto number = [&] (const json::Key& name) { return Access::toNumber (Access::property (object, name)); };

    Track track;
    track.id = text (key::id);
    track.title = text (key::title);
    track.artist = text (key::artist);
    // Artist and path must both be read before the next step, whose fallback compares them: the
    // artist "Cinder" with the path "/music/Cinder - Ash.mp3" counts as taken from the file name.
    track.path = text (key::path);
    // Files written before the origin was kept: an artist the file name gives counts as the import's.
    track.artistFromFileName = Access::has (object, key::artistFromFileName)
                                   ? Access::toBool (Access::property (object, key::artistFromFileName))
                                   : isArtistFromFileName (track.artist, track.path);
    track.duration = number (key::duration);

    // A null tempo leaves the optional unset, just as a missing key does; the two optional
    // positions below treat null differently.
    if (const auto& bpm = Access::property (object, key::bpm); !Access::isVoid (bpm))
        track.bpm = Access::toNumber (bpm);
    track.firstBeat = number (key::firstBeat);
    // A present key sets these even when it holds null, which reads as 0.
    if (Access::has (object, key::detectedFirstBeat))
        track.detectedFirstBeat = number (key::detectedFirstBeat);
    if (Access::has (object, key::cuePoint))
        track.cuePoint = number (key::cuePoint);

    track.key = text (key::musicalKey);
    // Without the key the default of Track itself stays; defaultEnergy only comes in as the
    // fallback handed to the conversion of a value that is there.
    if (Access::has (object, key::energy))
        track.energy = Access::toNumber (Access::property (object, key::energy), defaultEnergy);

    const auto analysis = text (key::analysis);
    // The words compared here and for the stems have to match those analysisStatusKey and
    // stemStatusKey give the writer. A word that isn't known raises no error: it reads as pending
    // here and as notSplit below.
    track.analysis = analysis == "done"     ? AnalysisStatus::done
                     : analysis == "failed" ? AnalysisStatus::failed
                                            : AnalysisStatus::pending;
    const auto stemStatus = text (key::stemStatus);
    track.stemStatus = stemStatus == "ready"    ? StemStatus::ready
                       : stemStatus == "failed" ? StemStatus::failed
                                                : StemStatus::notSplit;

    track.addedAt = timeFromIsoText (text (key::addedAt));

    for (const auto& tag : tagFields)
        track.*(tag.field) = text (*tag.name);
    track.year = Access::toInt (Access::property (object, key::year));

    Access::forEachElement (Access::property (object, key::hotCues),
                            [&] (int i, const auto& cue)
                            {
                                // Checked before the index is used, since an array in the file may
                                // be longer than hotCues and would write past its end.
                                if (i >= Track::numHotCues)
                                    return false;
                                // A void element leaves its cue unset; converting it would turn
                                // "no cue" into a cue at the very start.
                                if (!Access::isVoid (cue))
                                    track.hotCues[static_cast<size_t> (i)] = Access::toNumber (cue);
                                return true;
                            });

    Access::forEachElement (Access::property (object, key::hotCueNames),
                            [&] (int i, const auto& name)
                            {
                                // The same bound as for the cues; a shorter array leaves the
                                // remaining names as the default Track has them.
                                if (i >= Track::numHotCues)
                                    return false;
                                track.hotCueNames[static_cast<size_t> (i)] = Access::toText (name);
                                return true;
                            });
    track.analysedFileStamp = text (key::analysedFile);
    return track;
}
} // namespace

// Both overloads do no more than choose the accessor, so a change to how a field is read belongs
// in readTrack and reaches both parsers.
Track trackFromJson (const juce::var& object)
{
    return readTrack<json::VarAccess> (object);
}

Track trackFromJson (const json::FastValue& object)
{
    return readTrack<json::FastAccess> (object);
}
} // namespace tarnwick
