// One copy of the program per data folder: the lock is refused while another holder has it, is the same
// for every spelling of a folder, leaves the folder untouched and comes free when its holder goes.
#include "app/shell/DataFolderLock.h"
#include "support/ScopedEnvironment.h"

#include <gtest/gtest.h>

namespace
{
TEST (DataFolderLock, OneHolderPerFolderWhateverItsSpelling)
{
    juce::TemporaryFile scratch;
    const auto base = scratch.getFile();
    ASSERT_TRUE (base.createDirectory());
    const auto folder = base.getChildFile ("library");
    const auto other = base.getChildFile ("other");
    ASSERT_TRUE (folder.createDirectory());
    ASSERT_TRUE (folder.createSymbolicLink (base.getChildFile ("link"), true));

    auto first = DataFolderLock::acquire (folder);
    ASSERT_NE (first, nullptr);
    EXPECT_EQ (DataFolderLock::acquire (folder), nullptr) << "held";
    EXPECT_EQ (DataFolderLock::acquire (juce::File (base.getFullPathName() + "/other/../library")), nullptr);
    EXPECT_EQ (DataFolderLock::acquire (base.getChildFile ("link")), nullptr) << "a link to the same folder";
    EXPECT_NE (DataFolderLock::acquire (other), nullptr) << "another folder, even one not made yet";
    EXPECT_FALSE (other.exists()) << "taking the lock creates nothing";
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);

    first.reset();
    EXPECT_NE (DataFolderLock::acquire (folder), nullptr) << "free again once its holder is gone";
    base.deleteRecursively();
    DataFolderLock::lockFileFor (folder).deleteFile();
    DataFolderLock::lockFileFor (other).deleteFile();
}

TEST (DataFolderLock, TheDataFolderLocationIsNotCreated)
{
    juce::TemporaryFile scratch;
    const auto expected = scratch.getFile().getChildFile ("nested");
    tarnwick::test::ScopedEnvironment environment ("TARNWICK_DATA", expected.getFullPathName());
    EXPECT_EQ (DataFolderLock::dataFolderLocation(), expected);
    EXPECT_FALSE (expected.exists());
}
} // namespace
