/*
 * Turns track ids into paths under the stems folder and reads from the disk which stems a track
 * has. presentStems holds the rule for what counts as a usable set; stemFiles and hasStemFiles ask
 * it and so agree with each other. lookUpStemFiles starts from an audio file instead, gets the
 * track id from the path index and then goes the same way.
 */
#include "stems/StemFiles.h"

#include "model/DataFolder.h"
#include "model/TrackFiles.h"
#include "stems/StemTrackIndex.h"

using tarnwick::Stem;

juce::File stemsRoot()
{
    return tarnwick::dataFolder().getChildFile ("Stems");
}

juce::File stemFolder (const juce::String& trackId)
{
    return tarnwick::trackFile (stemsRoot(), trackId);
}

juce::File stemWorkFolder (const juce::String& trackId)
{
    return tarnwick::trackFile (stemsRoot(), trackId, ".partial");
}

juce::File stemsOfAnEarlierReadFolder (const juce::String& trackId)
{
    return tarnwick::trackFile (stemsRoot(), trackId, ".earlier-read");
}

juce::File readByFramesMarker (const juce::File& folderOfStems)
{
    return folderOfStems.getChildFile ("read-by-frames");
}

juce::File stemFilePath (const juce::String& trackId, Stem stem)
{
    const auto folder = stemFolder (trackId);
    // An id that can't name a folder ends here, before a file name is joined to an empty path.
    if (folder == juce::File())
        return {};
    return folder.getChildFile (tarnwick::stemKey (stem) + ".flac");
}

std::vector<Stem> presentStems (const juce::String& trackId)
{
    const auto folder = stemFolder (trackId);
    if (folder == juce::File())
        return {};

    // A folder with a stem's name is not a stem.
    const auto exists = [&folder] (Stem stem)
    { return folder.getChildFile (tarnwick::stemKey (stem) + ".flac").existsAsFile(); };

    // One missing file of these four empties the whole answer, so an incomplete folder counts as
    // no stems.
    for (auto stem : {Stem::vocals, Stem::drums, Stem::bass, Stem::other})
        if (!exists (stem))
            return {};

    // Guitar without piano, or piano without guitar, is ignored: with five files on disk the
    // answer is still the basic four.
    if (exists (Stem::guitar) && exists (Stem::piano))
        return {Stem::vocals, Stem::drums, Stem::bass, Stem::guitar, Stem::piano, Stem::other};
    return {Stem::vocals, Stem::drums, Stem::bass, Stem::other};
}

std::optional<std::vector<tarnwick::StemFile>> stemFiles (const juce::String& trackId)
{
    const auto stems = presentStems (trackId);
    if (stems.empty())
        return std::nullopt;

    std::vector<tarnwick::StemFile> files;
    files.reserve (stems.size());
    for (auto stem : stems)
        files.push_back ({stem, stemFilePath (trackId, stem)});
    return files;
}

bool hasStemFiles (const juce::String& trackId)
{
    return !presentStems (trackId).empty();
}

std::int64_t stemCacheSize()
{
    const auto root = stemsRoot();
    if (!root.isDirectory())
        return 0;

    std::int64_t totalBytes = 0;
    // Links are followed, but noCycles keeps a link back to a parent folder from making the walk
    // endless.
    for (const auto& entry :
         juce::RangedDirectoryIterator (root, true, "*", juce::File::findFiles, juce::File::FollowSymlinks::noCycles))
        totalBytes += entry.getFileSize();
    return totalBytes;
}

std::optional<std::vector<tarnwick::StemFile>> lookUpStemFiles (const juce::File& audioFile)
{
    const auto trackId = stemTrackIndex::trackIdFor (audioFile);
    if (trackId.isEmpty())
        return std::nullopt;
    return stemFiles (trackId); // read from disk after the index lock is released
}
