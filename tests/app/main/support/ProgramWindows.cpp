/*
 * Finds, watches and drives another process's windows by talking to the X server. The Xlib calls
 * go through one shared table of function pointers, filled at first use; without a display a query
 * or a sent event comes back empty or false. The waiting functions repeat the queries with 20 ms
 * pauses until a deadline. Reading a pixel raises the window, so the waits that look at colours
 * also change the stacking order.
 */
#include "ProgramWindows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <dlfcn.h>
#include <iostream>

namespace tarnwick::test
{
namespace
{
// libX11 is loaded at run time, as the framework does, so the tests need no X link.
struct XLibrary
{
    XLibrary()
    {
        handle = dlopen ("libX11.so.6", RTLD_NOW | RTLD_GLOBAL);
        if (handle == nullptr)
            return;
        load (openDisplay, "XOpenDisplay");
        load (closeDisplay, "XCloseDisplay");
        load (queryTree, "XQueryTree");
        load (getAttributes, "XGetWindowAttributes");
        load (getProperty, "XGetWindowProperty");
        load (internAtom, "XInternAtom");
        load (free, "XFree");
        load (sendEvent, "XSendEvent");
        load (flush, "XFlush");
        load (getNormalHints, "XGetWMNormalHints");
        load (getImage, "XGetImage");
        load (raiseWindow, "XRaiseWindow");
        load (sync, "XSync");
        load (keysymToKeycode, "XKeysymToKeycode");
        load (getInputFocus, "XGetInputFocus");
    }

    // The pointer type is deduced from the member passed in, so the untyped address from dlsym
    // gets that member's signature. One symbol that is not found turns `ready` off, and later
    // successes can't turn it on again.
    template <typename Function>
    void load (Function& function, const char* name)
    {
        function = reinterpret_cast<Function> (dlsym (handle, name));
        ready = ready && function != nullptr;
    }

    void* handle = nullptr;
    bool ready = true;
    // These signatures must match Xlib's: they are bound by a cast, which the compiler can't
    // check. A new member also needs its load() line in the constructor, or it stays null.
    Display* (*openDisplay) (const char*) = nullptr;
    int (*closeDisplay) (Display*) = nullptr;
    Status (*queryTree) (Display*, Window, Window*, Window*, Window**, unsigned int*) = nullptr;
    Status (*getAttributes) (Display*, Window, XWindowAttributes*) = nullptr;
    int (*getProperty) (Display*, Window, Atom, long, long, Bool, Atom, Atom*, int*, unsigned long*, unsigned long*,
                        unsigned char**) = nullptr;
    Atom (*internAtom) (Display*, const char*, Bool) = nullptr;
    int (*free) (void*) = nullptr;
    Status (*sendEvent) (Display*, Window, Bool, long, XEvent*) = nullptr;
    int (*flush) (Display*) = nullptr;
    Status (*getNormalHints) (Display*, Window, XSizeHints*, long*) = nullptr;
    XImage* (*getImage) (Display*, Drawable, int, int, unsigned int, unsigned int, unsigned long, int) = nullptr;
    int (*raiseWindow) (Display*, Window) = nullptr;
    int (*sync) (Display*, Bool) = nullptr;
    KeyCode (*keysymToKeycode) (Display*, KeySym) = nullptr;
    int (*getInputFocus) (Display*, Window*, int*) = nullptr;
};

XLibrary& xlib()
{
    static XLibrary library;
    return library;
}

/** One connection per question: these helpers run seldom, and a fresh connection sees the latest state. */
class Connection final
{
public:
    // A null name takes the display from the DISPLAY variable. The result is null when the server
    // can't be reached, so users of a Connection test `display` first.
    Connection()
        : display (xlib().ready ? xlib().openDisplay (nullptr) : nullptr)
    {
    }
    ~Connection()
    {
        if (display != nullptr)
            xlib().closeDisplay (display);
    }
    Display* const display;
};

// The process id a window claims through its _NET_WM_PID property; empty when that is absent or is
// not a single 32-bit cardinal.
std::optional<long> processIdOf (Display* display, Window window)
{
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    const Atom pidAtom = xlib().internAtom (display, "_NET_WM_PID", False);
    if (xlib().getProperty (display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &remaining,
                            &data) != Success ||
        data == nullptr)
        return std::nullopt;
    std::optional<long> result;
    // Xlib hands format 32 items over as C longs, 8 bytes each on 64-bit Linux, so the value is
    // read through a long pointer rather than a 32-bit one.
    if (count == 1 && format == 32)
        result = *reinterpret_cast<long*> (data);
    xlib().free (data);
    return result;
}
/** The window's title: the framework writes it as UTF-8 text, which XFetchName does not return. */
juce::String titleOf (Display* display, Window window)
{
    for (const char* property : {"_NET_WM_NAME", "WM_NAME"})
    {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, remaining = 0;
        unsigned char* data = nullptr;
        // The length is counted in 32-bit units: 1024 of them let up to 4096 bytes of title
        // through.
        if (xlib().getProperty (display, window, xlib().internAtom (display, property, False), 0, 1024, False,
                                AnyPropertyType, &type, &format, &count, &remaining, &data) != Success ||
            data == nullptr)
            continue;
        const auto title =
            format == 8 ? juce::String::fromUTF8 (reinterpret_cast<const char*> (data), (int) count) : juce::String();
        xlib().free (data);
        if (title.isNotEmpty())
            return title;
    }
    return {};
}
} // namespace

// Walks the root window's direct children, where a window sits as long as no window manager has
// put it inside a frame. Empty when there is no display or nothing matches.
std::vector<ProgramWindow> mappedWindowsOf (int processId)
{
    std::vector<ProgramWindow> found;
    Connection connection;
    if (connection.display == nullptr)
        return found;
    auto* display = connection.display;
    Window rootWindow = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    // XQueryTree lists children from the bottom of the stack to the top, which gives the result
    // its order. The array is Xlib's and is freed after the loop.
    if (xlib().queryTree (display, DefaultRootWindow (display), &rootWindow, &parent, &children, &count) == 0)
        return found;
    for (unsigned int index = 0; index < count; ++index)
    {
        // A window without a process id gives an empty optional, which differs from the one
        // wanted, and is passed over.
        if (processIdOf (display, children[index]) != std::optional<long> (processId))
            continue;
        XWindowAttributes attributes {};
        if (xlib().getAttributes (display, children[index], &attributes) == 0 || attributes.map_state != IsViewable)
            continue;
        ProgramWindow window;
        window.id = children[index];
        window.bounds = {attributes.x, attributes.y, attributes.width, attributes.height};
        window.mapped = true;
        window.title = titleOf (display, children[index]);
        found.push_back (window);
    }
    if (children != nullptr)
        xlib().free (children);
    return found;
}

// Looks at least once, even with a timeout of 0. With several matches the lowest in the stack is
// returned, because mappedWindowsOf lists from the bottom up.
std::optional<ProgramWindow> waitForWindow (int processId, const juce::String& title, int timeoutMs, int minimumWidth)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    do
    {
        for (const auto& window : mappedWindowsOf (processId))
            if ((title.isEmpty() || window.title == title) && window.bounds.getWidth() >= minimumWidth)
                return window;
        juce::Thread::sleep (20); // another process's window: nothing to wait on but the X server
    } while (juce::Time::getMillisecondCounter() < end);
    return std::nullopt;
}

// A mapped window may not have painted yet, so the pixel at (4, 4) must also have a red above 200.
// After the deadline the windows found are reported, which tells a missing window from one of the
// wrong size or colour.
std::optional<ProgramWindow> waitForMainWindow (int processId, int timeoutMs)
{
    // Looked up afresh each time: a window the framework replaces by another must not be waited on.
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    do
    {
        // Title and width are tested first, because pixelOf opens a connection and raises the
        // window.
        for (const auto& window : mappedWindowsOf (processId))
            if (window.title == "Tarnwick" && window.bounds.getWidth() >= 900)
                if (const auto corner = pixelOf (window.id, 4, 4); corner.has_value() && corner->getRed() > 200)
                    return window;
        juce::Thread::sleep (20); // another process's drawing: nothing to wait on but the X server
    } while (juce::Time::getMillisecondCounter() < end);

    // What the display shows instead, for the failure's report.
    std::cerr << "The main window of process " << processId << " was not seen; its windows:";
    for (const auto& shown : mappedWindowsOf (processId))
    {
        const auto corner = pixelOf (shown.id, 4, 4);
        std::cerr << " [0x" << juce::String::toHexString ((juce::int64) shown.id) << " \"" << shown.title << "\" "
                  << shown.bounds.toString() << " corner "
                  << (corner.has_value() ? corner->toDisplayString (false) : juce::String ("unreadable")) << "]";
    }
    std::cerr << std::endl;
    return std::nullopt;
}

// Both limits must be supplied. With just PMinSize set, the masked flags equal PMinSize and not
// the pair, so the result is empty rather than a maximum of 0 by 0.
std::optional<WindowSizeLimits> sizeLimitsOf (unsigned long window)
{
    Connection connection;
    if (connection.display == nullptr)
        return std::nullopt;
    XSizeHints hints {};
    long supplied = 0;
    if (xlib().getNormalHints (connection.display, window, &hints, &supplied) == 0 ||
        (hints.flags & (PMinSize | PMaxSize)) != (PMinSize | PMaxSize))
        return std::nullopt;
    return WindowSizeLimits {{hints.min_width, hints.min_height}, {hints.max_width, hints.max_height}};
}

std::optional<juce::Colour> pixelOf (unsigned long window, int x, int y)
{
    Connection connection;
    if (connection.display == nullptr)
        return std::nullopt;
    // Windows of programs that other tests start at the same time open at the same place: without a
    // compositor the screen shows only the topmost, so the window is raised first.
    xlib().raiseWindow (connection.display, window);
    // XRaiseWindow is merely queued; XSync sends it and waits until the server has handled it, so
    // the read comes after the raise.
    xlib().sync (connection.display, False);
    auto* image = xlib().getImage (connection.display, window, x, y, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr)
        return std::nullopt;
    // The accessors come from the image itself, so they need no entry in XLibrary. The pixel must
    // be fetched before the image is destroyed. Red is the high byte: 0xDC1E28 gives 220, 30, 40.
    const auto pixel = image->f.get_pixel (image, 0, 0);
    image->f.destroy_image (image);
    // A 24-bit TrueColor display, as the tests' Xvfb is.
    return juce::Colour ((juce::uint8) ((pixel >> 16) & 0xFF), (juce::uint8) ((pixel >> 8) & 0xFF),
                         (juce::uint8) (pixel & 0xFF));
}

// True means that the message was sent, not that the window has gone: callers wait for the effect
// themselves.
bool askToClose (unsigned long window)
{
    Connection connection;
    if (connection.display == nullptr)
        return false;
    auto* display = connection.display;
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = xlib().internAtom (display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long) xlib().internAtom (display, "WM_DELETE_WINDOW", False);
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the X server delivers to the client that created the window,
    // whatever events it selected.
    const bool sent = xlib().sendEvent (display, window, False, NoEventMask, &event) != 0;
    xlib().flush (display);
    return sent;
}

// The events go straight to the window and bypass the server's keyboard state, so the modifier is
// written into them by hand. False, with nothing sent, when the keyboard map has no key for a
// keysym asked for.
bool typeKey (unsigned long window, unsigned long keysym, unsigned long heldModifier)
{
    Connection connection;
    if (connection.display == nullptr)
        return false;
    auto* display = connection.display;
    const auto keycode = xlib().keysymToKeycode (display, (KeySym) keysym);
    const auto modifierKeycode = heldModifier != 0 ? xlib().keysymToKeycode (display, (KeySym) heldModifier) : 0;
    if (keycode == 0 || (heldModifier != 0 && modifierKeycode == 0))
        return false;
    const unsigned int modifierState = heldModifier == XK_Control_L || heldModifier == XK_Control_R ? ControlMask
                                       : heldModifier == XK_Shift_L || heldModifier == XK_Shift_R   ? ShiftMask
                                                                                                    : 0;

    const auto send = [&] (int type, KeyCode code, unsigned int state)
    {
        XEvent event {};
        event.xkey.type = type;
        event.xkey.display = display;
        event.xkey.window = window;
        event.xkey.root = DefaultRootWindow (display);
        event.xkey.subwindow = None;
        event.xkey.time = CurrentTime;
        event.xkey.x = event.xkey.y = event.xkey.x_root = event.xkey.y_root = 1;
        event.xkey.state = state;
        event.xkey.keycode = code;
        event.xkey.same_screen = True;
        return xlib().sendEvent (display, window, True, type == KeyPress ? KeyPressMask : KeyReleaseMask, &event) != 0;
    };

    // As a keyboard sends it: the modifier goes down first, and the key's events carry it in their state.
    auto sent = modifierKeycode == 0 || send (KeyPress, modifierKeycode, 0);
    // The state tells what was held just before an event. Control+F therefore sends Control down
    // with 0, F down and up with ControlMask, then Control up with ControlMask still set. The
    // first failed send stops the rest.
    sent = sent && send (KeyPress, keycode, modifierState) && send (KeyRelease, keycode, modifierState);
    sent = sent && (modifierKeycode == 0 || send (KeyRelease, modifierKeycode, modifierState));
    xlib().sync (display, False);
    return sent;
}

bool waitForVeil (unsigned long window, bool veiled, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    do
    {
        // The backdrop's red, or the same under the veil (a window not yet painted is darker still).
        const auto corner = pixelOf (window, 4, 4);
        // An unreadable pixel counts as red 0 and satisfies neither case. The ranges leave a gap:
        // 150 is veiled, 220 is clear, and 190 keeps waiting either way.
        const auto red = corner.has_value() ? corner->getRed() : 0;
        if (veiled ? red > 100 && red < 180 : red > 200)
            return true;
        juce::Thread::sleep (20); // another process's drawing leaves nothing to wait on but the X server
    } while (juce::Time::getMillisecondCounter() < end);
    return false;
}
// The events go straight to the window, so the real pointer stays where it is. The root
// coordinates repeat the window's own, without conversion to screen positions.
bool clickAt (unsigned long window, int x, int y)
{
    Connection connection;
    if (connection.display == nullptr)
        return false;
    auto* display = connection.display;

    auto sent = true;
    for (const auto type : {ButtonPress, ButtonRelease})
    {
        XEvent event {};
        event.xbutton.type = type;
        event.xbutton.display = display;
        event.xbutton.window = window;
        event.xbutton.root = DefaultRootWindow (display);
        event.xbutton.subwindow = None;
        event.xbutton.time = CurrentTime;
        event.xbutton.x = event.xbutton.x_root = x;
        event.xbutton.y = event.xbutton.y_root = y;
        event.xbutton.button = Button1;
        // The state describes the buttons before the event: none at the press, the left one at the
        // release.
        event.xbutton.state = type == ButtonRelease ? Button1Mask : 0;
        event.xbutton.same_screen = True;
        sent = sent && xlib().sendEvent (display, window, True,
                                         type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &event) != 0;
    }
    xlib().sync (display, False);
    return sent;
}
// True only for this very window: focus on one of its children or on none gives false.
bool hasInputFocus (unsigned long window)
{
    Connection connection;
    if (connection.display == nullptr)
        return false;
    Window focused = 0;
    int revertTo = 0;
    xlib().getInputFocus (connection.display, &focused, &revertTo);
    return focused == window;
}

// Just waits; it does not ask for the focus. The look after the loop decides, so focus that
// arrives during the final pause still counts.
bool waitForInputFocus (unsigned long window, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (!hasInputFocus (window) && juce::Time::getMillisecondCounter() < end)
        juce::Thread::sleep (20); // another process's state: nothing to wait on but the X server
    return hasInputFocus (window);
}
} // namespace tarnwick::test
