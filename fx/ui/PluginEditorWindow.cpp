/*
 * Makes an insert's editor, puts it in a desktop window and takes both down in an order the
 * plug-in can bear. The factory's function creates the editor first, hands its ownership to the
 * window, then sizes, centres and shows the window. Closing only posts the host's callback; the
 * editor is deleted with the window, after the plug-in has been told.
 */
#include "fx/ui/PluginEditorWindow.h"

namespace tarnwick
{
PluginHost::Window::Window (const juce::String& title, juce::Colour background, int buttons, bool addToDesktop)
    : juce::DocumentWindow (title, background, buttons, addToDesktop)
{
}

PluginHost::Window::~Window()
{
    onClose = nullptr;

    // The plug-in keeps a pointer to its active editor: it must let go before the editor is deleted.
    if (auto* editor = dynamic_cast<juce::AudioProcessorEditor*> (getContentComponent()))
        editor->processor.editorBeingDeleted (editor);

    // Deletes the editor, which the window owns through setContentOwned.
    clearContentComponent();
}

void PluginHost::Window::closeButtonPressed()
{
    // The message carries its own copy of onClose, so it does not depend on this window's member
    // when it runs.
    if (onClose)
        juce::MessageManager::callAsync (onClose);
}

std::unique_ptr<juce::AudioProcessorEditor> createInsertEditor (juce::AudioPluginInstance& plugin)
{
    if (plugin.hasEditor())
    {
        std::unique_ptr<juce::AudioProcessorEditor> own (plugin.createEditorAndMakeActive());

        if (own != nullptr && own->getWidth() >= PluginHost::Window::smallestUsableEditor &&
            own->getHeight() >= PluginHost::Window::smallestUsableEditor)
            return own;

        // Too small to use: the plug-in must stop pointing at it as its active editor before it goes.
        if (own != nullptr)
            plugin.editorBeingDeleted (own.get());
    }

    auto generic = std::make_unique<juce::GenericAudioProcessorEditor> (plugin);
    // A generic editor 400 by 900 becomes 520 by 600, and one 200 high becomes 380 high.
    generic->setSize (juce::jmax (generic->getWidth(), PluginHost::Window::genericMinWidth),
                      juce::jlimit (PluginHost::Window::genericMinHeight, PluginHost::Window::genericMaxHeight,
                                    generic->getHeight()));
    return generic;
}

PluginHost::EditorWindowFactory editorWindowFactory()
{
    return [] (juce::AudioPluginInstance& plugin, const juce::String& title, std::function<void()> onClose)
    {
        auto editor = createInsertEditor (plugin);
        auto window = std::make_unique<PluginHost::Window> (
            title, juce::Colour (PluginHost::Window::backgroundColour),
            juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton, true);
        window->onClose = std::move (onClose);
        window->setUsingNativeTitleBar (true);
        // Asked now because release() below leaves the pointer null.
        const auto resizable = editor->isResizable();
        // The second argument fits the window to the editor, so centring has to come after it to
        // use the final size.
        window->setContentOwned (editor.release(), true);
        window->setResizable (resizable, false);
        window->centreWithSize (window->getWidth(), window->getHeight());
        window->setVisible (true);
        window->toFront (true);
        return std::unique_ptr<juce::Component> (std::move (window));
    };
}
} // namespace tarnwick
