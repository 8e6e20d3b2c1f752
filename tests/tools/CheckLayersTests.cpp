// The layer checker on a small source tree of its own: a planted call that runs a nested message loop, parses
// outside text, makes a properties file, opens an audio reader past the gate or stops a thread in a way that can
// kill it fails the check, naming file and line, however the call is spread over lines; the allowed forms and the
// same names in comments or text pass.
#include "support/BuildPaths.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

namespace tarnwick::test
{
namespace
{
struct CheckResult
{
    // Neither 0 nor 1, so a result that was never filled in can't pass for either answer the tests
    // expect.
    int exitCode = -1;
    juce::String output;
};

/** Runs tools/check_layers.py on a tree holding only `path` (app/Planted.cpp unless told) with `code` in it. */
CheckResult checkPlanted (const juce::String& code, const juce::String& path = "app/Planted.cpp")
{
    // This only picks an unused name in the temporary folder. The folder itself comes into being
    // with createDirectory below, which makes the missing parents too.
    const juce::TemporaryFile root;
    const auto file = root.getFile().getChildFile (path);
    EXPECT_TRUE (file.getParentDirectory().createDirectory());
    EXPECT_TRUE (file.replaceWithText ("void planted()\n{\n" + code + "\n}\n"));

    const auto script = juce::File (buildpaths::sourceFolder).getChildFile ("tools/check_layers.py");
    juce::ChildProcess checker;
    // The arguments go as an array, so a path with spaces stays one argument. Both output streams
    // are captured, so a Python error shows up in a failing test's message as well.
    EXPECT_TRUE (checker.start (
        juce::StringArray {buildpaths::python, script.getFullPathName(), root.getFile().getFullPathName()},
        juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr));
    CheckResult result;
    // Reading comes before waiting: a checker that fills the pipe would block until someone reads
    // it, and a wait without limit would then hang the test. The exit code is read last, once the
    // process has ended.
    result.output = checker.readAllProcessOutput();
    checker.waitForProcessToFinish (-1);
    result.exitCode = (int) checker.getExitCode();
    // The folder isn't empty, and the TemporaryFile's destructor can delete only a file or an
    // empty folder.
    root.getFile().deleteRecursively();
    return result;
}
} // namespace

TEST (CheckLayers, refusesEveryCallThatRunsANestedMessageLoop)
{
    // The name alone doesn't decide: showMessageBoxAsync and showOkCancelBox are refused here
    // without a callback, or with a null one, and the next test passes both with a callback.
    const char* const nested[] = {
        "window.runModalLoop();",
        "juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, \"Title\", \"Text\");",
        "juce::AlertWindow::showMessageBoxAsync (icon, \"Title\", \"Text\", \"OK\", nullptr, nullptr);",
        "juce::AlertWindow::showMessageBox (icon, \"Title\", \"Text\");",
        "juce::AlertWindow::showOkCancelBox (icon, \"Title\", \"Text\");",
        "juce::AlertWindow::showYesNoCancelBox (icon, \"T\", \"M\", {}, {}, {}, nullptr, {});",
        "juce::NativeMessageBox::showYesNoBox (icon, \"Title\",\n    \"Text\", nullptr);",
        "juce::NativeMessageBox::show (options);",
        "juce::AlertWindow::show (options);",
        "juce::MessageManager::getInstance()->runDispatchLoopUntil (10);",
        "chooser.browseForFileToOpen();",
        "juce::DialogWindow::showModalDialog (\"Title\", content, nullptr, colour, true);",
        "const auto choice = menu.showAt (this);",
    };

    for (const auto* code : nested)
    {
        const auto result = checkPlanted (code);
        EXPECT_EQ (result.exitCode, 1) << code;
        EXPECT_TRUE (result.output.contains ("app/Planted.cpp:3:") || result.output.contains ("app/Planted.cpp:4:"))
            << code << "\n"
            << result.output;
        EXPECT_TRUE (result.output.contains ("nested message loop")) << code << "\n" << result.output;
    }
}

TEST (CheckLayers, passesTheAsynchronousFormsAndTheNamesInCommentsOrText)
{
    // These need the arguments told apart: the text "M (a, b)" holds a comma and brackets that
    // must not count as the call's own, and the callback stands on the following line.
    const char* const asynchronous[] = {
        "juce::AlertWindow::showAsync (options, [] (int) {});",
        "juce::AlertWindow::showMessageBoxAsync (icon, \"T\", \"M\", \"OK\", nullptr,\n"
        "    juce::ModalCallbackFunction::create ([] (int) {}));",
        "juce::AlertWindow::showOkCancelBox (icon, \"T\", \"M (a, b)\", \"OK\", \"Cancel\", this,\n"
        "    juce::ModalCallbackFunction::create ([] (int answer) { use (answer); }));",
        "juce::NativeMessageBox::showYesNoCancelBox (icon, \"T\", \"M\", nullptr, callback);",
        "chooser.launchAsync (flags, [] (const juce::FileChooser&) {});",
        "window->enterModalState (true, juce::ModalCallbackFunction::create ([] (int) {}), true);",
        "menu.showMenuAsync (juce::PopupMenu::Options());",
        "// window.runModalLoop() would re-enter the timer\nlog (\"showMessageBox (never)\");",
    };

    for (const auto* code : asynchronous)
    {
        const auto result = checkPlanted (code);
        EXPECT_EQ (result.exitCode, 0) << code << "\n" << result.output;
    }
}
TEST (CheckLayers, refusesParsesPropertiesFilesAndAudioReadersPastTheirGuardsHoweverTheyAreWritten)
{
    struct Planted
    {
        const char* path;
        const char* code;
        // Part of the message expected for a refused snippet. It is null in the passed list, whose
        // loop doesn't read it.
        const char* problem;
    };
    const Planted refused[] = {
        {"app/Planted.cpp", "const auto parsed = juce::JSON\n    ::parse (text);", "calls the framework's parser"},
        {"app/Planted.cpp", "const auto tree = juce::ValueTree::\n    fromXml (text);", "calls the framework's parser"},
        {"app/Planted.cpp", "const auto xml = settings.getXmlValue (\"plugin0\");", "calls the framework's parser"},
        {"app/Planted.cpp", "juce::PropertiesFile old (file, options);", "makes a PropertiesFile"},
        {"app/Planted.cpp", "auto old = std::make_unique<juce::PropertiesFile> (file, options);",
         "makes a PropertiesFile"},
        {"app/Planted.cpp", "auto* old = new juce::PropertiesFile (file, options);", "makes a PropertiesFile"},
        {"app/Planted.cpp", "auto reader = formats.createReaderFor\n    (file);", "opens audio"},
        {"app/Planted.cpp", "auto reader = wav.createMemoryMappedReader (file);", "opens audio"},
        {"export/MixExporter.cpp", "auto reader = sharedFormatManager().createReaderFor (file);", "opens audio"},
    };
    for (const auto& planted : refused)
    {
        const auto result = checkPlanted (planted.code, planted.path);
        EXPECT_EQ (result.exitCode, 1) << planted.code;
        EXPECT_TRUE (result.output.contains (juce::String (planted.path) + ":3:")) << planted.code << "\n"
                                                                                   << result.output;
        EXPECT_TRUE (result.output.contains (planted.problem)) << planted.code << "\n" << result.output;
    }

    // The path matters as well as the code: making a PropertiesFile passes in app/AppState.cpp and
    // is refused in app/Planted.cpp above. A reference to the type, or its nested Options, makes
    // no file and passes anywhere.
    const Planted passed[] = {
        {"app/AppState.cpp", "settingsFile = std::make_unique<juce::PropertiesFile> (file, options);", nullptr},
        {"app/Planted.cpp", "void use (juce::PropertiesFile& settings, juce::PropertiesFile::Options options);",
         nullptr},
        {"app/Planted.cpp", "auto opened = tarnwick::openAudioFile (file);", nullptr},
        {"app/Planted.cpp", "// formats.createReaderFor (file) would skip the gate\nlog (\"getXmlValue (key)\");",
         nullptr},
    };
    for (const auto& planted : passed)
    {
        const auto result = checkPlanted (planted.code, planted.path);
        EXPECT_EQ (result.exitCode, 0) << planted.code << "\n" << result.output;
    }
}

TEST (CheckLayers, refusesEveryThreadStopThatCanKillInTheProgramAndItsTests)
{
    struct Planted
    {
        const char* path;
        const char* code;
    };
    // The rule reaches headers, tests and benchmarks too, and covers a pool held by a smart
    // pointer as well as one declared directly.
    const Planted refused[] = {
        {"app/Planted.cpp", "juce::ThreadPool pool {juce::ThreadPoolOptions {}.withNumberOfThreads (2)};"},
        {"model/Planted.h", "std::unique_ptr<juce::ThreadPool> pool;"},
        {"app/Planted.cpp", "pool = std::make_unique<juce::ThreadPool> (\n    options);"},
        {"tests/model/PlantedTests.cpp", "juce::ThreadPool pool (juce::ThreadPoolOptions {});"},
        {"app/Planted.cpp", "thread.stopThread (500);"},
        {"bench/PlantedBench.cpp", "server.stopThread (\n    stopTimeoutMs);"},
    };
    for (const auto& planted : refused)
    {
        const auto result = checkPlanted (planted.code, planted.path);
        EXPECT_EQ (result.exitCode, 1) << planted.code;
        EXPECT_TRUE (result.output.contains (juce::String (planted.path) + ":3:")) << planted.code << "\n"
                                                                                   << result.output;
        // The first four cases concern the pool and the last two stopThread. One loop serves both,
        // so either message is accepted.
        EXPECT_TRUE (result.output.contains ("juce::ThreadPool, whose destructor kills") ||
                     result.output.contains ("stops a thread with a bound"))
            << planted.code << "\n"
            << result.output;
    }

    // Deriving WorkerPool, references, pointers, nested types and longer names such as
    // ThreadPoolJob create no plain pool. stopThread (-1) waits without limit, so it has no
    // timeout after which the thread would be killed.
    const Planted passed[] = {
        {"platform/Planted.h", "class WorkerPool final : public juce::ThreadPool {};"},
        {"app/Planted.cpp", "tarnwick::platform::WorkerPool pool {juce::ThreadPool::Options {}, \"the pool\"};"},
        {"app/Planted.cpp",
         "void use (juce::ThreadPool& pool, juce::ThreadPool* other, juce::ThreadPool::JobSelector* selector,\n"
         "          juce::ThreadPoolJob* job, juce::ThreadPoolOptions options);"},
        {"tests/model/PlantedTests.cpp", "thread.stopThread (-1);\nother.stopThread();"},
        {"app/Planted.cpp", "// juce::ThreadPool pool; thread.stopThread (500);\nlog (\"stopThread (500)\");"},
    };
    for (const auto& planted : passed)
    {
        const auto result = checkPlanted (planted.code, planted.path);
        EXPECT_EQ (result.exitCode, 0) << planted.code << "\n" << result.output;
    }
}
} // namespace tarnwick::test
