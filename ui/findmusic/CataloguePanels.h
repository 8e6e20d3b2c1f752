// The three panels the find-music view shows in its result list's place when a catalogue first needs
// something from the user: a Jamendo client id, the BBC's licence, and, for the Free Music Archive (which
// apps cannot search), the watched downloads folder through which its files reach the library. The view
// decides which one shows and sets their callbacks. They paint no background of their own. Message thread.
#pragma once

#include "app/AppState.h"
#include "app/settings/SettingsLink.h"
#include "app/settings/SettingsSwitch.h"
#include "app/settings/SettingsTextField.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class JamendoKeyPanel final : public juce::Component
{
public:
    static constexpr const char* clientIdKey = "jamendoClientID";

    explicit JamendoKeyPanel (AppState& app);

    /** Called after a client id was stored (Return in the field, or the field losing the focus). */
    std::function<void()> onSaved;

    void paint (juce::Graphics& g) override;
    void resized() override;

    SettingsLink link;
    SettingsTextField field;

private:
    void save();

    AppState& app;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (JamendoKeyPanel)
};

class BBCLicencePanel final : public juce::Component
{
public:
    BBCLicencePanel();

    /** Called by the agree button. */
    std::function<void()> onAccept;

    /** The card at a panel size: 540 wide at most, centred, 320 high, never above y 10. */
    static juce::Rectangle<int> cardFor (int width, int height);

    void paint (juce::Graphics& g) override;
    void resized() override;

    SettingsLink link;
    juce::TextButton agreeButton {"I agree to the RemArc licence"};
    juce::Rectangle<int> card;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BBCLicencePanel)
};

class FMAPanel final : public juce::Component, public juce::ChangeListener
{
public:
    static constexpr int listedImports = 6;

    explicit FMAPanel (AppState& app);
    ~FMAPanel() override;

    struct Layout
    {
        juce::Rectangle<int> paragraph, watchSwitch, folderLine, changeButton, folderPath, importedList, tip;
    };
    /** The panel's parts at a size, for a paragraph `paragraphHeight` high and `recentImports` imported titles. */
    static Layout layoutFor (int width, int height, int paragraphHeight, int recentImports);
    static juce::String paragraphText();
    /** The titles of the watcher's recent imports, newest first, for the tracks still in the library. */
    juce::StringArray recentTitles() const;
    /** The line beside the switch: what the watcher imports, or, while its folder's drive doesn't answer, that. */
    static juce::String folderLineText (const DownloadsWatcher& watcher);

    void paint (juce::Graphics& g) override;
    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    SettingsSwitch watchSwitch;
    juce::TextButton changeButton {juce::String::fromUTF8 ("Change\xe2\x80\xa6")};
    Layout layout;

private:
    void chooseFolder();

    AppState& app;
    std::unique_ptr<juce::FileChooser> chooser;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FMAPanel)
};
