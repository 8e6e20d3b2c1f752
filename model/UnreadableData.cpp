/*
 * Gathers sentences about unreadable data in one list for the whole process, guarded by a mutex,
 * and sets files aside under a free name with a time stamp. Taking the reports empties the list in
 * the same locked step, so no sentence is lost or handed out twice. copyAside and moveAside report
 * nothing themselves; that is up to their caller.
 */
#include "model/UnreadableData.h"

#include <mutex>
#include <utility>

namespace tarnwick
{
namespace
{
struct Reports
{
    std::mutex lock;
    juce::StringArray sentences;
};

Reports& reports()
{
    static Reports instance;
    return instance;
}
} // namespace

void reportUnreadableData (const juce::String& sentence)
{
    auto& shared = reports();
    const std::scoped_lock guard (shared.lock);
    shared.sentences.add (sentence);
}

juce::StringArray takeUnreadableDataReports()
{
    auto& shared = reports();
    const std::scoped_lock guard (shared.lock);
    return std::exchange (shared.sentences, {});
}

juce::File asideFileFor (const juce::File& file)
{
    const auto baseName = file.getFileName() + ".bad-" + juce::Time::getCurrentTime().formatted ("%Y%m%d-%H%M%S");
    auto aside = file.getSiblingFile (baseName);
    // Counts from 2, so a second file set aside within the same second ends in "-2".
    for (int attempt = 2; aside.exists(); ++attempt)
        aside = file.getSiblingFile (baseName + "-" + juce::String (attempt));
    return aside;
}

juce::Result copyAside (const juce::File& file, juce::File& copy)
{
    copy = asideFileFor (file);
    if (!file.copyFileTo (copy))
        return juce::Result::fail ("couldn't copy it to " + copy.getFullPathName());
    return juce::Result::ok();
}

juce::Result moveAside (const juce::File& file, juce::File& keptAs)
{
    keptAs = asideFileFor (file);
    if (!file.moveFileTo (keptAs))
        return juce::Result::fail ("couldn't move it to " + keptAs.getFullPathName());
    return juce::Result::ok();
}
} // namespace tarnwick
