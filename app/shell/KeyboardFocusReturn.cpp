#include "app/shell/KeyboardFocusReturn.h"

KeyboardFocusReturn::KeyboardFocusReturn (juce::Component& rootToWatch, std::function<juce::Component*()> screen)
    : root (rootToWatch)
    , currentScreen (std::move (screen))
{
    juce::Desktop::getInstance().addFocusChangeListener (this);
}

KeyboardFocusReturn::~KeyboardFocusReturn()
{
    juce::Desktop::getInstance().removeFocusChangeListener (this);
}

void KeyboardFocusReturn::globalFocusChanged (juce::Component* focused)
{
    auto* screen = currentScreen();

    if (focused != nullptr && screen != nullptr && (focused == screen || screen->isParentOf (focused)))
    {
        lastInScreen = focused;
        return;
    }

    // Strayed: to the root, to the window around it, or to nobody while the window is the active one. Focus that
    // left for another window or program stays there.
    const auto* window = root.getTopLevelComponent();
    const auto* peer = root.getPeer();
    const auto strayed =
        focused == &root || focused == window || (focused == nullptr && peer != nullptr && peer->isFocused());

    if (!strayed || !root.isShowing())
        return;

    if (auto* sheet = openSheet (screen))
    {
        sheet->grabKeyboardFocus();
        return;
    }

    if (screen == nullptr || !screen->isShowing())
        return;

    if (auto* last = lastInScreen.getComponent(); last != nullptr && last->isShowing() &&
                                                  last->getWantsKeyboardFocus() &&
                                                  (last == screen || screen->isParentOf (last)))
        last->grabKeyboardFocus();
    else if (screen->getWantsKeyboardFocus())
        screen->grabKeyboardFocus();
    else if (focused != &root)
        root.grabKeyboardFocus(); // a screen without keys of its own: the program's shortcuts at least
}

juce::Component* KeyboardFocusReturn::openSheet (const juce::Component* screen) const
{
    // Sheets lie in front: over the window (settings, track information) or over the screen (export).
    const auto frontmostIn = [] (juce::Component& layer, const juce::Component* behindSheets) -> juce::Component*
    {
        for (auto index = layer.getNumChildComponents(); --index >= 0;)
        {
            auto* child = layer.getChildComponent (index);
            if (child == behindSheets)
                break;
            if (child->isShowing() && child->getWantsKeyboardFocus())
                return child;
        }
        return nullptr;
    };

    if (auto* window = root.getTopLevelComponent(); window != &root)
        if (auto* sheet = frontmostIn (*window, &root))
            return sheet;

    return frontmostIn (root, screen);
}
