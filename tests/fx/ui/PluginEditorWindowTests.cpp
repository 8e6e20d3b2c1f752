// The deck's editor window: which editor it shows and at what size, its title, and closing by its button,
// which saves the insert before the window goes. Needs a display (the test run gives one through Xvfb).
#include "fx/host/HostRig.h"
#include "fx/ui/PluginEditorWindow.h"
#include "ui/theme/WindowManagerAtoms.h"

#include <gtest/gtest.h>

namespace tarnwick::test
{
namespace
{
// A HostRig whose host opens real editor windows. The factory has to be set before the first
// openEditor call, so it goes in the constructor, and the tests then only load an insert and open
// it.
struct EditorRig : HostRig
{
    EditorRig()
    {
        ensureWindowManagerAtoms(); // the native title bar needs them on a bare X server
        host->setEditorWindowFactory (editorWindowFactory());
    }

    // Null both when the deck has no window and when the window is of another type, since a
    // dynamic_cast of null gives null. The tests therefore check the result before they use it.
    PluginHost::Window* window (int deck) { return dynamic_cast<PluginHost::Window*> (host->editorWindow (deck)); }
};
} // namespace

TEST (PluginEditorWindow, ATinyEditorGetsTheGenericOneTitledAfterTheDeck)
{
    EditorRig rig;
    // Decks count from 0, so index 1 is the deck titled "Deck B".
    ASSERT_TRUE (rig.loadAndWait (fakeDescription ("tinyEditor"), 1));
    rig.host->openEditor (1);

    auto* window = rig.window (1);
    ASSERT_NE (window, nullptr);
    // The two escapes are the UTF-8 bytes of a middle dot. The space after them matters: a hex
    // escape takes in every hex digit that follows, and the F of "Fake" is one.
    EXPECT_EQ (window->getName(), juce::String::fromUTF8 ("Deck B \xc2\xb7 Fake tinyEditor"));
    auto* editor = dynamic_cast<juce::GenericAudioProcessorEditor*> (window->getContentComponent());
    ASSERT_NE (editor, nullptr);
    EXPECT_GE (editor->getWidth(), 520);
    EXPECT_GE (editor->getHeight(), 380);
    EXPECT_LE (editor->getHeight(), 600);
    EXPECT_TRUE (window->isVisible());
    // The generic editor is on screen at this point, yet the plug-in must report none: only an
    // editor the plug-in made itself counts as its active one.
    EXPECT_EQ (rig.host->plugin (1)->getActiveEditor(), nullptr) << "the discarded tiny editor is not left active";

    rig.host->openEditor (1); // already open: the same window comes forward
    EXPECT_EQ (rig.window (1), window);
}

TEST (PluginEditorWindow, TheBuiltInPhaserGetsTheGenericEditor)
{
    EditorRig rig;
    ASSERT_TRUE (rig.loadAndWait (builtInEffect ("Phaser"), 1));
    rig.host->openEditor (1);
    ASSERT_NE (rig.window (1), nullptr);
    EXPECT_EQ (rig.window (1)->getName(), juce::String::fromUTF8 ("Deck B \xc2\xb7 Phaser"));
    EXPECT_NE (dynamic_cast<juce::GenericAudioProcessorEditor*> (rig.window (1)->getContentComponent()), nullptr);

    rig.host->openEditor (0); // no insert: nothing
    EXPECT_EQ (rig.host->editorWindow (0), nullptr);
}

TEST (PluginEditorWindow, ALargeEnoughEditorOfItsOwnIsUsed)
{
    // Temporaries die in reverse order of creation, so the editor goes before the plug-in it
    // refers to, at the end of the whole expression.
    EXPECT_EQ (createInsertEditor (*std::make_unique<FakePlugin> (FakePlugin::Options {}))->getWidth() >= 520, true);

    FakePlugin::Options options;
    // A width of 60 is enough to be kept: the window code must neither swap this editor for the
    // generic one nor stretch it to 520.
    options.editorSize = 60;
    FakePlugin plugin (options);
    auto editor = createInsertEditor (plugin);
    EXPECT_EQ (dynamic_cast<juce::GenericAudioProcessorEditor*> (editor.get()), nullptr);
    EXPECT_EQ (editor->getWidth(), 60);
    EXPECT_EQ (plugin.getActiveEditor(), editor.get());
    // JUCE wants the processor told before its editor is deleted. The editor was declared after
    // the plug-in and so is destroyed first, which makes this the last chance to do it.
    plugin.editorBeingDeleted (editor.get());
}

TEST (PluginEditorWindow, ClosingTheWindowOfAnEditorOfItsOwnLeavesThePlugInWithNoActiveEditor)
{
    EditorRig rig;
    ASSERT_TRUE (rig.loadAndWait (fakeDescription ("largeEditor"), 0));
    rig.host->openEditor (0);
    ASSERT_NE (rig.window (0), nullptr);
    EXPECT_NE (rig.host->plugin (0)->getActiveEditor(), nullptr);

    // Closing through the host takes effect at once, so the next line needs no message pumping,
    // unlike a click on the window's close button.
    rig.host->closeEditor (0);
    EXPECT_EQ (rig.host->plugin (0)->getActiveEditor(), nullptr);
}

TEST (PluginEditorWindow, ClosingByItsButtonSavesTheInsertFirstThenTheWindowGoes)
{
    EditorRig rig;
    ASSERT_TRUE (rig.loadAndWait (fakeDescription ("invert"), 0));
    rig.host->openEditor (0);
    ASSERT_NE (rig.window (0), nullptr);

    auto& plugin = dynamic_cast<FakePlugin&> (*rig.host->plugin (0));
    plugin.amount = 0.75f; // what the user changed in the editor
    // Taken after the change to amount and before the click, so the saved state can match only if
    // closing stored the new value.
    juce::MemoryBlock expected;
    plugin.getStateInformation (expected);

    rig.window (0)->closeButtonPressed();
    // The click only posts the close. Deleting the window here would destroy an object whose own
    // method is still running, so it goes once the message loop runs.
    EXPECT_NE (rig.window (0), nullptr) << "not closed inside the click";
    ASSERT_TRUE (pumpUntil ([&] { return rig.host->editorWindow (0) == nullptr; }));

    const auto xml = juce::parseXML (rig.setting (0));
    ASSERT_NE (xml, nullptr);
    juce::MemoryBlock saved;
    // MemoryBlock has its own base64 form with the size in front, so it must be read back with
    // fromBase64Encoding and not with a standard decoder.
    saved.fromBase64Encoding (xml->getChildByName ("STATE")->getAllSubText());
    EXPECT_EQ (saved, expected);
}

TEST (PluginEditorWindow, LoadingOntoADeckWithAnOpenEditorClosesItAndOpensNoNewOne)
{
    EditorRig rig;
    ASSERT_TRUE (rig.loadAndWait (fakeDescription ("invert"), 0));
    rig.host->openEditor (0);
    ASSERT_NE (rig.window (0), nullptr);

    ASSERT_TRUE (rig.loadAndWait (fakeDescription ("gain"), 0));
    EXPECT_EQ (rig.host->editorWindow (0), nullptr);
    EXPECT_EQ (rig.host->pluginName (0), "Fake gain");
}

TEST (PluginEditorWindow, AClosePostedAfterTheHostWentDoesNothing)
{
    EditorRig rig;
    ASSERT_TRUE (rig.loadAndWait (fakeDescription ("invert"), 0));
    rig.host->openEditor (0);
    rig.window (0)->closeButtonPressed();
    // The posted close is still in the queue when the host goes. Pumping then delivers it, and the
    // test passes if that message touches nothing of the destroyed host.
    rig.host.reset();
    pumpFor (20);
    SUCCEED();
}
} // namespace tarnwick::test
