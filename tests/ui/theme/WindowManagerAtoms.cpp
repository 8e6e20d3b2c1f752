#include "WindowManagerAtoms.h"

#include <dlfcn.h>
#include <initializer_list>

namespace tarnwick::test
{
namespace
{
// The program, a standalone application, gets the framework's X error handler, which ignores a failed
// request. A test run is no standalone application, so Xlib's default handler would end the process,
// for instance when a window of another test process on the same server goes while the framework looks
// through the window tree.
int ignoreFailedRequest (void*, void*)
{
    return 0;
}

// One connection to the X server, open for the whole test run: a bare Xvfb resets, dropping its
// atoms, when its last client leaves. libX11 is never unloaded, so that the leak checker at exit
// still knows (and its suppressions still match) what the framework's X code left allocated.
class AtomKeeper final
{
public:
    AtomKeeper()
    {
        // libX11 is loaded at run time, as the framework does, so the tests need no X link.
        auto* x11 = dlopen ("libX11.so.6", RTLD_NOW | RTLD_GLOBAL);
        if (x11 == nullptr)
            return;

        using OpenDisplay = void* (*) (const char*);
        using InternAtom = unsigned long (*) (void*, const char*, int);
        using ErrorHandler = int (*) (void*, void*);
        using SetErrorHandler = ErrorHandler (*) (ErrorHandler);

        if (auto setErrorHandler = reinterpret_cast<SetErrorHandler> (dlsym (x11, "XSetErrorHandler")))
            setErrorHandler (ignoreFailedRequest);

        auto openDisplay = reinterpret_cast<OpenDisplay> (dlsym (x11, "XOpenDisplay"));
        auto internAtom = reinterpret_cast<InternAtom> (dlsym (x11, "XInternAtom"));
        closeDisplay = reinterpret_cast<CloseDisplay> (dlsym (x11, "XCloseDisplay"));

        if (openDisplay == nullptr || internAtom == nullptr || closeDisplay == nullptr)
            return;

        display = openDisplay (nullptr);

        if (display == nullptr)
            return;

        for (const auto* name : {"CLIPBOARD",
                                 "TARGETS",
                                 "UTF8_STRING",
                                 "WM_CHANGE_STATE",
                                 "WM_DELETE_WINDOW",
                                 "WM_PROTOCOLS",
                                 "WM_STATE",
                                 "WM_TAKE_FOCUS",
                                 "XdndActionAsk",
                                 "XdndActionCopy",
                                 "XdndActionDescription",
                                 "XdndActionLink",
                                 "XdndActionList",
                                 "XdndActionMove",
                                 "XdndActionPrivate",
                                 "XdndAware",
                                 "XdndDrop",
                                 "XdndEnter",
                                 "XdndFinished",
                                 "XdndLeave",
                                 "XdndPosition",
                                 "XdndSelection",
                                 "XdndStatus",
                                 "XdndTypeList",
                                 "KWM_WIN_DECORATION",
                                 "_KDE_NET_WM_WINDOW_TYPE_OVERRIDE",
                                 "_MOTIF_WM_HINTS",
                                 "_NET_ACTIVE_WINDOW",
                                 "_NET_FRAME_EXTENTS",
                                 "_NET_WM_ALLOWED_ACTIONS",
                                 "_NET_WM_ICON",
                                 "_NET_WM_MOVERESIZE",
                                 "_NET_WM_PID",
                                 "_NET_WM_PING",
                                 "_NET_WM_STATE",
                                 "_NET_WM_STATE_FULLSCREEN",
                                 "_NET_WM_STATE_HIDDEN",
                                 "_NET_WM_STATE_MAXIMIZED_HORZ",
                                 "_NET_WM_STATE_MAXIMIZED_VERT",
                                 "_NET_WM_USER_TIME",
                                 "_NET_WM_WINDOW_TYPE",
                                 "_NET_WM_WINDOW_TYPE_COMBO",
                                 "_NET_WM_WINDOW_TYPE_NORMAL",
                                 "_NET_WORKAREA",
                                 "_WIN_HINTS",
                                 "_XEMBED",
                                 "_XEMBED_INFO",
                                 "_XSETTINGS_SETTINGS",
                                 "text/plain",
                                 "text/plain;charset=utf-8",
                                 "text/uri-list"})
            internAtom (display, name, 0);
    }

    ~AtomKeeper()
    {
        if (display != nullptr)
            closeDisplay (display);
    }

private:
    using CloseDisplay = int (*) (void*);

    CloseDisplay closeDisplay = nullptr;
    void* display = nullptr;
};
} // namespace

void ensureWindowManagerAtoms()
{
    static const AtomKeeper keeper;
}

namespace
{
// The framework looks the atoms up once, when its GUI side starts in the test main, so they are
// interned during static initialisation, before main runs.
const bool atomsInternedBeforeMain = (ensureWindowManagerAtoms(), true);
} // namespace
} // namespace tarnwick::test
