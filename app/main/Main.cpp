// The program's entry point: the application object, its one main window and the data-folder guard.
#include "app/ApplicationVersion.h"
#include "app/MainWindowBounds.h"
#include "app/WarningBox.h"
#include "app/main/XEventQueueWake.h"
#include "app/shell/DataFolderLock.h"
#include "app/shell/ProgramAudioDevice.h"
#include "app/shell/ProgramQuit.h"
#include "app/shell/RootComponent.h"
#include "export/MixExporter.h"
#include "fx/ui/TarnwickPro.h"
#include "midi/pages/MidiSettings.h"
#include "model/DataFolder.h"
#include "online/CatalogueDownload.h"
#include "online/DownloadsFolder.h"
#include "platform/FfmpegLibraries.h"
#include "platform/QuietAudioProbing.h"
#include "platform/QuitSignals.h"
#include "ui/findmusic/FindMusicRules.h"
#include "ui/theme/Palette.h"
#include "ui/theme/TarnwickLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <iostream>

namespace
{
constexpr const char* alreadyRunningMessage = "Tarnwick is already running with this library.";
constexpr const char* unwritableFolderTitle = "Changes won't be kept";

class TarnwickApplication final : public juce::JUCEApplication
{
public:
    class MainWindow final : public juce::DocumentWindow
    {
    public:
        static constexpr int minimumWidth = 980;
        static constexpr int minimumHeight = 600;

        explicit MainWindow (const juce::String& name)
            : DocumentWindow (name, Theme::backdropBottom, DocumentWindow::allButtons, false)
        {
            // Set up entirely before it goes on the desktop: each of these settings replaces a window
            // already there by a new one, so the screen would flash several windows on the way.
            setUsingNativeTitleBar (true);

            setContentOwned (new RootComponent (virtualDeviceTypeWhenNoOutput()), true);

            setResizable (true, true);
            setResizeLimits (minimumWidth, minimumHeight, 4000, 3000);
            addToDesktop();
            // The limits above reached no window yet; centring the new one writes them with its position.
            if (auto* peer = getPeer())
                peer->setConstrainer (getConstrainer());
            setBounds (openingBounds());
            setVisible (true);
        }

        /** The content at the root's size where the display's work area allows, else as large as it allows. */
        juce::Rectangle<int> openingBounds()
        {
            const auto* content = getContentComponent();
            const auto contentSize = content != nullptr ? juce::Point<int> (content->getWidth(), content->getHeight())
                                                        : juce::Point<int> (getWidth(), getHeight());
            // The window's own borders lie inside its bounds; a native title bar lies outside them.
            const juce::BorderSize<int> ownFrame (getHeight() - contentSize.y, 0, 0, getWidth() - contentSize.x);
            juce::BorderSize<int> nativeFrame;
            if (auto* peer = getPeer())
                if (const auto frameIfKnown = peer->getFrameSizeIfPresent())
                    nativeFrame = *frameIfKnown;
            const juce::BorderSize<int> frame (ownFrame.getTop() + nativeFrame.getTop(), nativeFrame.getLeft(),
                                               nativeFrame.getBottom(), ownFrame.getRight() + nativeFrame.getRight());

            const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
            if (display == nullptr)
                return getBounds();
            return nativeFrame.subtractedFrom (mainWindowBounds (contentSize, frame, display->userBounds.toNearestInt(),
                                                                 {minimumWidth, minimumHeight}));
        }

        void closeButtonPressed() override { juce::JUCEApplication::getInstance()->systemRequestedQuit(); }

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainWindow)
    };

    const juce::String getApplicationName() override { return "Tarnwick"; }
    const juce::String getApplicationVersion() override { return applicationVersion; }
    // Several copies may run, each on a data folder of its own (the folder lock keeps them apart).
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise (const juce::String&) override
    {
        // Before anything reads or writes the data folder: another copy owns it while it runs.
        folderLock = DataFolderLock::acquire (tarnwick::dataFolderLocation());
        if (folderLock == nullptr)
        {
            refuseSecondCopy();
            return;
        }

        // What exports and downloads of a copy that was killed left behind: render files in the temporary folder,
        // hidden partial files in the export folders, partial files of downloads and previews.
        tarnwick::MixExporter::removeLeftovers();
        for (const auto& folder :
             {tarnwick::downloadsFolder(), tarnwick::soundPadsFolder(), findmusic::previewCacheFolder()})
            tarnwick::online::removeDownloadLeftovers (folder);

        // Before anything looks for sound cards or MIDI ports: their libraries' complaints stay off our output.
        tarnwick::platform::quietenAudioProbing();

        // A session that ends or a `kill` quits as the close button does: settings saved, statistics sent.
        tarnwick::platform::watchQuitSignals ([] { juce::JUCEApplication::getInstance()->systemRequestedQuit(); });

        // The MIDI tab's pages are in the registry from the start; they find the live decks' controller
        // whenever they are built.
        MidiSettings::registerSections();
        // The decks screen builds its feature hub (looper, sound pads, deck inserts) through this factory.
        LiveDecksScreen::setFeatureHubFactory (TarnwickPro::factory());
        window = std::make_unique<MainWindow> (getApplicationName());
        xEventQueueWake = std::make_unique<XEventQueueWake> (*window);
        if (auto* root = dynamic_cast<RootComponent*> (window->getContentComponent()))
            deviceClock = std::make_unique<VirtualDeviceClockKeeper> (root->getAppState().engine);

        if (!folderLock->canWriteFolder())
            warnOfUnwritableFolder();

        // Off the message thread and after what the start itself loads, so that the first click that reads a file's
        // tags ("Re-read tags") finds FFmpeg's libraries loaded instead of loading them for tens of milliseconds.
        juce::MessageManager::callAsync ([] { tarnwick::platform::ffmpeg::loadInBackground(); });
    }

    void shutdown() override
    {
        deviceClock.reset();
        xEventQueueWake.reset();
        closeProgramWindow (std::move (window));
        folderLock.reset();
        if (refusalLook != nullptr)
        {
            juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
            refusalLook.reset();
        }
        tarnwick::platform::stopWatchingQuitSignals();
    }

    void systemRequestedQuit() override { quit(); }

private:
    /** Once, at start: every save of the library, the settings and the caches fails quietly on such a folder. */
    static void warnOfUnwritableFolder()
    {
        const auto message = "The library folder " + tarnwick::dataFolderLocation().getFullPathName() +
                             " can't be written, so nothing you import or change is kept when Tarnwick closes.";
        std::cout << "[data] " << message << std::endl;
        showWarningBox (unwritableFolderTitle, message);
    }

    void refuseSecondCopy()
    {
        std::cerr << alreadyRunningMessage << std::endl;
        setApplicationReturnValue (1);
        // No root component is built to install the program's look, and the box is drawn in it as every other.
        refusalLook = std::make_unique<TarnwickLookAndFeel>();
        juce::LookAndFeel::setDefaultLookAndFeel (refusalLook.get());
        juce::AlertWindow::showAsync (juce::MessageBoxOptions()
                                          .withIconType (juce::MessageBoxIconType::WarningIcon)
                                          .withTitle (getApplicationName())
                                          .withMessage (alreadyRunningMessage)
                                          .withButton ("OK"),
                                      [] (int) { juce::JUCEApplication::quit(); });
    }

    std::unique_ptr<DataFolderLock> folderLock;
    std::unique_ptr<TarnwickLookAndFeel> refusalLook; // only while the second copy's box is up
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<XEventQueueWake> xEventQueueWake;      // goes before the window it watches
    std::unique_ptr<VirtualDeviceClockKeeper> deviceClock; // goes before the window, whose root owns the engine
};
} // namespace

START_JUCE_APPLICATION (TarnwickApplication)
