/*
 * Checks which model file is chosen for four or six stems, what is said when it is missing and
 * which stem count is used as a result. The tests call static functions of StemService, so no
 * service, library or network is needed. A model variable decides first, then "Models" in the data
 * folder, then "Models" beside the program. The fixture clears both variables before each test,
 * since a value from the surrounding environment would hide the other two places.
 */
#include "model/DataFolder.h"
#include "stems/StemService.h"
#include "support/ScopedEnvironment.h"

#include <gtest/gtest.h>

namespace
{
// Clears the model variables for one test; whatever a test sets in them is put back afterwards.
class ModelEnvironment : public ::testing::Test
{
protected:
    void SetUp() override
    {
        environment.clear ("TARNWICK_STEM_MODEL").clear ("TARNWICK_STEM_MODEL_6S");
        // createTempFile only picks an unused name in the system's temporary folder; the directory
        // itself is made by the next call and deleted in TearDown.
        scratch = juce::File::createTempFile ("stem-service");
        scratch.createDirectory();
    }

    void TearDown() override { scratch.deleteRecursively(); }

    // A few characters of text are enough, because these tests only look for the file and never
    // load it. Returns the file so that a model can be written and named in one expression.
    static juce::File writeModel (const juce::File& file)
    {
        file.getParentDirectory().createDirectory();
        file.replaceWithText ("model");
        return file;
    }

    static juce::File dataModels() { return tarnwick::dataFolder().getChildFile ("Models"); }

    tarnwick::test::ScopedEnvironment environment;
    juce::File scratch;
};

using StemServiceModels = ModelEnvironment;
} // namespace

TEST_F (StemServiceModels, theModelFileIsSearchedInTheDataFolderThenBesideTheProgram)
{
    const auto program = scratch.getChildFile ("program");
    const auto besideProgram4 = program.getChildFile ("Models/htdemucs.onnx");
    const auto besideProgram6 = program.getChildFile ("Models/htdemucs_6s.onnx");

    // Nothing anywhere: the data-folder path, which does not exist.
    EXPECT_EQ (StemService::modelFile (4, program), dataModels().getChildFile ("htdemucs.onnx"));
    EXPECT_EQ (StemService::modelFile (6, program), dataModels().getChildFile ("htdemucs_6s.onnx"));

    // With nothing in the data folder, the files beside the program are found for both counts.
    writeModel (besideProgram4);
    writeModel (besideProgram6);
    EXPECT_EQ (StemService::modelFile (4, program), besideProgram4);
    EXPECT_EQ (StemService::modelFile (5, program), besideProgram4) << "5 or less means four stems";
    EXPECT_EQ (StemService::modelFile (6, program), besideProgram6);

    // The data folder now wins for four stems, while six still comes from beside the program: each
    // model is looked up on its own.
    writeModel (dataModels().getChildFile ("htdemucs.onnx"));
    EXPECT_EQ (StemService::modelFile (4, program), dataModels().getChildFile ("htdemucs.onnx"));
    EXPECT_EQ (StemService::modelFile (6, program), besideProgram6);

    // A folder with the model's name is not a model.
    dataModels().getChildFile ("htdemucs_6s.onnx").createDirectory();
    EXPECT_EQ (StemService::modelFile (6, program), besideProgram6);
}

TEST_F (StemServiceModels, theEnvironmentVariableNamesTheModelEvenWhenTheFileIsMissing)
{
    writeModel (dataModels().getChildFile ("htdemucs.onnx"));
    writeModel (dataModels().getChildFile ("htdemucs_6s.onnx"));
    // The variable will point at a path that doesn't exist although both models are in the data
    // folder, so a silent fallback would show up as a different path.
    const auto missing = scratch.getChildFile ("elsewhere/missing.onnx");
    const auto present6 = writeModel (scratch.getChildFile ("six.onnx"));

    environment.set ("TARNWICK_STEM_MODEL", missing.getFullPathName());
    environment.set ("TARNWICK_STEM_MODEL_6S", present6.getFullPathName());

    EXPECT_EQ (StemService::modelFile (4), missing);
    EXPECT_FALSE (StemService::isModelInstalled (4)) << "no fallback to the data folder";
    EXPECT_EQ (StemService::modelFile (6), present6);
    EXPECT_TRUE (StemService::isModelInstalled (6));

    const auto message = StemService::modelMissingMessage (4);
    // The folder named in the message is the one the variable points into, so the user is sent to
    // where the model is looked for.
    EXPECT_EQ (message, "The stem separation model isn't installed: put htdemucs.onnx in " +
                            missing.getParentDirectory().getFullPathName() + ".");

    environment.set ("TARNWICK_STEM_MODEL", "");
    EXPECT_EQ (StemService::modelFile (4), dataModels().getChildFile ("htdemucs.onnx")) << "empty means unset";
}

TEST_F (StemServiceModels, theMissingMessageIsEmptyOnlyWhenTheModelIsInstalled)
{
    // Only the six-stem message goes on to suggest choosing four stems.
    EXPECT_EQ (StemService::modelMissingMessage (6),
               "The 6-stem separation model isn't installed: put htdemucs_6s.onnx in " +
                   dataModels().getFullPathName() + ". Or choose 4 stems in Settings > General > Stem separation.");
    EXPECT_TRUE (StemService::modelMissingMessage (4).startsWith ("The stem separation model isn't installed: "));

    writeModel (dataModels().getChildFile ("htdemucs.onnx"));
    EXPECT_TRUE (StemService::isModelInstalled (4));
    EXPECT_EQ (StemService::modelMissingMessage (4), juce::String());
    // Installing the four-stem model doesn't make the six-stem one count as installed.
    EXPECT_FALSE (StemService::isModelInstalled (6));
}

TEST_F (StemServiceModels, theEffectiveStemCountFallsBackToFourOnlyWhenJustTheFourStemModelIsThere)
{
    struct Case
    {
        int defaultStemCount;
        bool fourInstalled, sixInstalled;
        int expected;
    };
    // Only the first case changes the count: six wanted, just four installed, gives 4. With
    // neither installed six stays six, and a wanted four stays four even if only the six-stem
    // model is there.
    const Case cases[] = {
        {6, true, false, 4}, {6, true, true, 6},  {6, false, false, 6},
        {6, false, true, 6}, {4, false, true, 4}, {4, true, true, 4},
    };

    const auto present = writeModel (scratch.getChildFile ("present.onnx"));
    const auto missing = scratch.getChildFile ("missing.onnx");
    for (const auto& testCase : cases)
    {
        // Setting both variables in each round settles the result by these two files alone, as a
        // variable that names a missing file is not passed over for the data folder.
        environment.set ("TARNWICK_STEM_MODEL", (testCase.fourInstalled ? present : missing).getFullPathName());
        environment.set ("TARNWICK_STEM_MODEL_6S", (testCase.sixInstalled ? present : missing).getFullPathName());
        EXPECT_EQ (StemService::effectiveStemCount (testCase.defaultStemCount), testCase.expected)
            << "default " << testCase.defaultStemCount << ", four " << testCase.fourInstalled << ", six "
            << testCase.sixInstalled;
    }
}
