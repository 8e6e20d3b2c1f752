// The fixture folder of the decks tests, apart from their rig: the feature hub's tests use the rig inside the
// effects suite, whose engine rig defines the same folder already.
#include "model/DataFolder.h"
#include "ui/decks/support/DecksRig.h"

namespace tarnwick::test
{
juce::File fixtureFolder()
{
    auto folder = dataFolder().getChildFile ("fixtures");
    folder.createDirectory();
    return folder;
}
} // namespace tarnwick::test
