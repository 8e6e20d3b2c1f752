// One copy of the program per data folder: the lock lives in the folder itself, is refused while another
// holder has it, is the same for every spelling of a folder and comes free when its holder goes.
#include "app/shell/DataFolderLock.h"
#include "model/DataFolder.h"
#include "support/ScopedEnvironment.h"

#include <gtest/gtest.h>

namespace
{
// Refusal is shown by a null result. The first lock is kept in a variable while the same folder is
// tried under its plain path, a path with "..", and a symbolic link.
TEST (DataFolderLock, OneHolderPerFolderWhateverItsSpelling)
{
    // TemporaryFile supplies a unique path here, and the test makes a folder of it. Its destructor
    // does not delete a folder with contents, so the test removes the tree itself.
    juce::TemporaryFile scratch;
    const auto base = scratch.getFile();
    ASSERT_TRUE (base.createDirectory());
    const auto folder = base.getChildFile ("library");
    const auto other = base.getChildFile ("other");
    ASSERT_TRUE (folder.createDirectory());
    // The call is made on the target and takes the path of the link to create, so "link" points to
    // "library".
    ASSERT_TRUE (folder.createSymbolicLink (base.getChildFile ("link"), true));

    auto first = DataFolderLock::acquire (folder);
    ASSERT_NE (first, nullptr);
    EXPECT_EQ (DataFolderLock::acquire (folder), nullptr) << "held";
    EXPECT_EQ (DataFolderLock::acquire (juce::File (base.getFullPathName() + "/other/../library")), nullptr);
    EXPECT_EQ (DataFolderLock::acquire (base.getChildFile ("link")), nullptr) << "a link to the same folder";
    // The returned lock is a temporary and is released at the end of the statement. The folder
    // "other" was never created by the test.
    EXPECT_NE (DataFolderLock::acquire (other), nullptr) << "another folder, even one not made yet";
    EXPECT_EQ (DataFolderLock::lockFileFor (folder).getParentDirectory(), folder) << "the lock is inside";

    // Destroying the holder is what frees the lock; there is no separate call to release it.
    first.reset();
    EXPECT_NE (DataFolderLock::acquire (folder), nullptr) << "free again once its holder is gone";
    base.deleteRecursively();
}

// Null is reserved for a folder held by somebody else. When the lock can't be set up, acquire()
// still returns an object, and canWriteFolder() tells an unusable folder from one where just the
// lock file is missing.
TEST (DataFolderLock, SaysWhenTheFolderCantBeWritten)
{
    juce::TemporaryFile scratch;
    const auto base = scratch.getFile();
    ASSERT_TRUE (base.createDirectory());
    const auto plainFile = base.getChildFile ("plain");
    ASSERT_TRUE (plainFile.replaceWithText ("not a folder"));
    // A link where the lock belongs leaves the lock uncreated, in a folder that can be written.
    const auto linked = base.getChildFile ("linked");
    ASSERT_TRUE (linked.createDirectory());
    // The path of the lock file is taken by a link to an existing plain file, so the lock can't be
    // created there although the folder itself is writable.
    ASSERT_TRUE (plainFile.createSymbolicLink (DataFolderLock::lockFileFor (linked), true));

    const auto writable = DataFolderLock::acquire (base.getChildFile ("library"));
    ASSERT_NE (writable, nullptr);
    EXPECT_TRUE (writable->canWriteFolder());
    // No one, root included, can create a folder below a plain file.
    const auto belowAFile = DataFolderLock::acquire (plainFile.getChildFile ("library"));
    ASSERT_NE (belowAFile, nullptr) << "the program still runs";
    EXPECT_FALSE (belowAFile->canWriteFolder());
    const auto withALink = DataFolderLock::acquire (linked);
    ASSERT_NE (withALink, nullptr);
    EXPECT_TRUE (withALink->canWriteFolder());
    base.deleteRecursively();
}

// While the first lock is held, XDG_RUNTIME_DIR is pointed elsewhere and then removed. A lock kept
// in the runtime folder would be granted a second time; one kept in the data folder is refused
// both times.
TEST (DataFolderLock, TheEnvironmentOutsideTheFolderDoesNotChooseTheLock)
{
    juce::TemporaryFile scratch;
    const auto folder = scratch.getFile().getChildFile ("data");
    const auto runtimeA = scratch.getFile().getChildFile ("runA");
    const auto runtimeB = scratch.getFile().getChildFile ("runB");
    ASSERT_TRUE (runtimeA.createDirectory() && runtimeB.createDirectory());

    tarnwick::test::ScopedEnvironment environment ("XDG_RUNTIME_DIR", runtimeA.getFullPathName());
    auto first = DataFolderLock::acquire (folder);
    ASSERT_NE (first, nullptr);
    environment.set ("XDG_RUNTIME_DIR", runtimeB.getFullPathName());
    EXPECT_EQ (DataFolderLock::acquire (folder), nullptr);
    environment.clear ("XDG_RUNTIME_DIR");
    EXPECT_EQ (DataFolderLock::acquire (folder), nullptr);
    // The first lock was taken while this folder was the runtime folder, so a lock file placed
    // outside the data folder would be found here.
    EXPECT_EQ (runtimeA.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0) << "nothing left outside";
    // The lock is given up before its folder is deleted.
    first.reset();
    scratch.getFile().deleteRecursively();
}

// dataFolderLocation() works out the path, while dataFolder() also creates the folder. The order
// of the checks matters, since nothing can be said about the first call once the second has run.
TEST (DataFolderLock, TheDataFolderLocationIsNotCreated)
{
    juce::TemporaryFile scratch;
    const auto expected = scratch.getFile().getChildFile ("nested");
    tarnwick::test::ScopedEnvironment environment ("TARNWICK_DATA", expected.getFullPathName());
    EXPECT_EQ (tarnwick::dataFolderLocation(), expected);
    EXPECT_FALSE (expected.exists());
    EXPECT_EQ (tarnwick::dataFolder(), expected);
    EXPECT_TRUE (expected.isDirectory());
    scratch.getFile().deleteRecursively();
}
} // namespace
