// Defaults of the stored mix records and the order their maps iterate in (which is the stored order).
#include "model/Mix.h"

#include <gtest/gtest.h>

using namespace tarnwick;

// Both records are built without a single assignment, so a changed default in the model fails
// here.
TEST (Mix, NewRecordsHaveTheirDefaults)
{
    const Mix mix;
    EXPECT_EQ (mix.masterBPM, 124.0);
    EXPECT_FALSE (mix.followTempo);
    EXPECT_EQ (mix.createdAt.toMilliseconds(), 0);
    EXPECT_TRUE (mix.entries.empty());

    const MixEntry entry;
    EXPECT_EQ (entry.offsetBars, 0);
    EXPECT_EQ (entry.transition, TransitionSpec::defaultTransition());
    EXPECT_TRUE (entry.stemGains.empty());
    EXPECT_TRUE (entry.stemAutomation.empty());
    EXPECT_TRUE (entry.automation.empty());
}

TEST (Mix, MapsIterateInEnumerationOrder)
{
    MixEntry entry;
    // The keys go in shuffled, so the expected strings below can come only from the maps' own
    // ordering. Vocals, for example, goes in third and comes out first.
    for (const auto stem : {Stem::piano, Stem::other, Stem::vocals, Stem::guitar, Stem::bass, Stem::drums})
        entry.stemGains[stem] = 1.0;
    for (const auto lane : {AutomationLane::crush, AutomationLane::pan, AutomationLane::volume, AutomationLane::reverb,
                            AutomationLane::filter, AutomationLane::echo})
        entry.automation[lane] = GainCurve();

    juce::StringArray stems, lanes;
    for (const auto& [stem, gain] : entry.stemGains)
        stems.add (stemKey (stem));
    for (const auto& [lane, curve] : entry.automation)
        lanes.add (automationLaneKey (lane));
    EXPECT_EQ (stems.joinIntoString (","), "vocals,drums,bass,other,guitar,piano");
    EXPECT_EQ (lanes.joinIntoString (","), "volume,pan,filter,echo,reverb,crush");
}

TEST (Mix, CopiesAreEqualAndIndependent)
{
    Mix mix;
    mix.name = "Friday";
    mix.entries.resize (2);
    mix.entries[1].transition = TransitionSpec (TransitionPreset::cut);
    auto copy = mix;
    EXPECT_EQ (copy, mix);
    // The change sits deep inside the second entry, which shows that equality compares that far
    // down and that the copy shares no curve with the original.
    copy.entries[1].transition.outgoing[Stem::bass].points.clear();
    EXPECT_NE (copy, mix);
    // at() looks the key up without inserting it, so the check leaves the original as it was;
    // operator[] would add an empty curve if there were none for the bass.
    EXPECT_EQ (mix.entries[1].transition.outgoing.at (Stem::bass).points.size(), 4u);
}
