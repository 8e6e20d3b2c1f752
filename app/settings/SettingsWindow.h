// The settings window: a modal sheet with the tabs "General" and "MIDI" that knows none of its pages.
// Parts that own settings register a page (tab, title, order, factory) in the process-wide registry;
// each time a tab is shown the window builds fresh pages from it, one under the other in a scrolled
// list, each under its title. Opened only through `SettingsWindow::show`. Message thread only.
#pragma once

#include "ui/theme/HelpButton.h"
#include "ui/theme/Segmented.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

class AppState;

class SettingsWindow final : public juce::Component
{
public:
    /** One registry entry; entries are identified by (tab, title), compared exactly. */
    struct Section
    {
        juce::String tab; // "General" or "MIDI"
        juce::String title;
        int order = 0; // lower first within a tab
        /** Builds a new page; may return none, which leaves the page out, title and card included. */
        std::function<std::unique_ptr<juce::Component> (AppState&)> create;
    };

    /** The page list inside the viewport: each page under its title, on a faint card. */
    class Sections final : public juce::Component
    {
    public:
        struct Entry
        {
            juce::String title;
            std::unique_ptr<juce::Component> page;
            juce::Rectangle<int> bounds;
        };

        /** Places the pages for a content width and sizes this component to width × max(60, end). */
        void layout (int width);
        void paint (juce::Graphics&) override;

        std::vector<Entry> entries;
        /** Shown when the tab has no pages. */
        juce::String emptyText;
    };

    /** The window's parts for a window of width × height. */
    struct Layout
    {
        juce::Rectangle<int> title, tabs, viewport, done, help;
    };
    static Layout layoutFor (int width, int height);
    /** The height the window asks for under a top-level window of the given height. */
    static int heightFor (int topLevelHeight);
    static constexpr int width = 600;

    // --- The registry ---------------------------------------------------------------------------
    /** Every registered page in registration order; lives for the whole process, never emptied. */
    static const std::vector<Section>& registeredSections();
    /** Adds the entry, or overwrites the one with the same tab and title in its place. */
    static void registerSection (Section section);
    /** Registers the four general pages of the application shell (again, in place, every time). */
    static void registerBuiltInSections();

    // --- Opening and closing --------------------------------------------------------------------
    /** Opens the window over the top-level window of `parent`, replacing an open one. `page` names
        the tab ("General" or "MIDI"; empty: the remembered one), optionally followed by ":" and,
        at the end, ":bottom" to open scrolled to the end. */
    static void show (juce::Component& parent, AppState& app, const juce::String& page);
    /** Closes the open window, if any. */
    static void close();
    /** The open settings sheet (the overlay that owns the window); empty when none is open. */
    static std::unique_ptr<juce::Component>& current();
    /** The window that exists, or null. */
    static inline SettingsWindow* instance = nullptr;

    explicit SettingsWindow (AppState& app);
    ~SettingsWindow() override;

    /** Shows "MIDI" for exactly that text, "General" for any other, and remembers it. */
    void showTab (const juce::String& tab);

    // --- Parts, for the sheet's owner and for tests ---------------------------------------------
    Segmented& getTabs() noexcept { return tabs; }
    juce::Viewport& getViewport() noexcept { return viewport; }
    Sections& getSections() noexcept { return sections; }
    juce::TextButton& getDoneButton() noexcept { return done; }
    HelpButton& getHelpButton() noexcept { return help; }

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    AppState& app;
    Segmented tabs {juce::StringArray {"General", "MIDI"}};
    juce::Viewport viewport;
    Sections sections;
    juce::TextButton done {"Done"};
    HelpButton help {"getting-started"};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsWindow)
};
