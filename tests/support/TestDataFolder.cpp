/*
 * Makes a temporary folder, points TARNWICK_DATA at it and deletes it on destruction.
 */
#include "support/TestDataFolder.h"

namespace tarnwick::test
{
TestDataFolder::TestDataFolder()
{
    root = juce::File::createTempFile ("tarnwick-test-data");
    // createTempFile only picks an unused name.
    root.createDirectory();
    environment.set ("TARNWICK_DATA", root.getFullPathName());
}

TestDataFolder::~TestDataFolder()
{
    root.deleteRecursively();
}
} // namespace tarnwick::test
