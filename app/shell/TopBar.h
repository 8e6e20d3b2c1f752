// The rounded dark bar across the top of the main window: the product's mark and wordmark, the version
// label that turns into an update badge, the three screen tabs, and the settings, help, Import and Export
// buttons. It switches screens through the application state and runs the once-per-version update prompt.
// The root component owns it and keeps its tabs in step with the current screen. Message thread only.
#pragma once

#include "app/AppState.h"
#include "app/settings/SettingsGearButton.h"
#include "app/update/UpdateChecker.h"
#include "ui/theme/ChromeButton.h"
#include "ui/theme/HelpButton.h"
#include "ui/theme/ScreenTab.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>
#include <optional>

class TopBar final : public juce::Component
{
public:
    /** The version text with a badge while a newer version is offered; a click on the badge opens the
        offered download page. */
    class VersionLabel final : public juce::Component, public juce::SettableTooltipClient
    {
    public:
        static constexpr int plainWidth = 46;
        static constexpr int badgeWidth = 146;

        VersionLabel();

        int preferredWidth() const noexcept { return offeredVersion.has_value() ? badgeWidth : plainWidth; }

        std::optional<juce::String> offeredVersion;
        juce::String pageAddress;

        void paint (juce::Graphics&) override;
        void mouseUp (const juce::MouseEvent&) override;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VersionLabel)
    };

    /** Where every control goes in a bar of the given size, from the measured widths of its parts. */
    struct Layout
    {
        juce::Rectangle<int> versionLabel;
        std::array<juce::Rectangle<int>, 3> tabs;
        juce::Rectangle<int> exportButton, importButton, help, gear;
    };
    static Layout layoutFor (int width, int height, int wordmarkWidth, int versionLabelWidth,
                             const std::array<int, 3>& tabIdealWidths, int exportIdealWidth, int importIdealWidth);

    /** The width of the wordmark "Tarnwick" in its font, rounded up. */
    static int wordmarkWidth();

    /** Puts the update question to the user and reports the chosen button (1 "Download", 0 "Later"). The
        bar shows an asynchronous message box; tests put a recorder in its place. */
    using PromptFunction = std::function<void (const juce::String& title, const juce::String& message,
                                               std::function<void (int result)> onResult)>;

    explicit TopBar (AppState& appState);
    ~TopBar() override;

    /** Selects the tab of the current screen and sets the help button's topic. */
    void updateTabs();

    /** The update check's answer: nothing when empty, else `updateFound`. */
    void onLatest (std::optional<UpdateChecker::Latest> latest);
    /** Shows the badge and, the first time this version is offered, asks whether to download it. */
    void updateFound (const juce::String& version, const juce::String& pageAddress, const juce::String& notes);
    /** The question of the update prompt for a version offered at a download address. */
    static juce::String promptMessage (const juce::String& pageAddress, const juce::String& notes);

    PromptFunction showPrompt;

    // --- Parts, for the root and for tests ------------------------------------------------------
    ScreenTab& tab (int index) { return tabs[(size_t) index]; }
    HelpButton& getHelpButton() noexcept { return help; }
    SettingsGearButton& getGearButton() noexcept { return gear; }
    VersionLabel& getVersionLabel() noexcept { return versionLabel; }
    ChromeButton& getImportButton() noexcept { return importButton; }
    ChromeButton& getExportButton() noexcept { return exportButton; }
    /** The update check started with the bar; null when checks are off or it was never started. */
    UpdateChecker::Check* runningCheck() noexcept { return updateCheck.get(); }

    void resized() override;
    void paint (juce::Graphics&) override;

private:
    AppState& app;
    std::array<ScreenTab, 3> tabs;
    HelpButton help {"getting-started"};
    SettingsGearButton gear;
    VersionLabel versionLabel;
    ChromeButton importButton;
    ChromeButton exportButton;
    std::unique_ptr<UpdateChecker::Check> updateCheck;

    JUCE_DECLARE_WEAK_REFERENCEABLE (TopBar)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TopBar)
};
