#include "graphics/window.h"
#include "graphics/window_testing.h"

#include "graphics/software_screen.h"
#include "system/ending.h"
#include "system/shared_library.h"
#include "system/signals.h"
#include "system/wait.h"
#include "terminal/console_input.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <strings.h>

#ifdef ZORBIX_HAVE_SDL2
#define SDL_MAIN_HANDLED
#include <SDL.h>
#include <SDL_syswm.h>
#endif

namespace zorbix {

WindowArea PictureArea(int drawableWidth, int drawableHeight, int width, int height) {
    if (width <= 0 || height <= 0) {
        return {};
    }
    const int common = std::gcd(width, height);
    const int unitWidth = width / common;
    const int unitHeight = height / common;
    const int units = std::max(0, std::min(drawableWidth / unitWidth, drawableHeight / unitHeight));
    WindowArea area;
    area.width = units * unitWidth;
    area.height = units * unitHeight;
    area.x = (drawableWidth - area.width) / 2;
    area.y = (drawableHeight - area.height) / 2;
    return area;
}

WindowArea OpeningWindowArea(const WindowArea& usable, const WindowBorders& borders, int width,
                             int height) {
    const int roomWidth = usable.width - borders.left - borders.right;
    const int roomHeight = usable.height - borders.top - borders.bottom;
    WindowArea content;
    if (2 * width <= roomWidth && 2 * height <= roomHeight) {
        content.width = 2 * width; // as large as the map ever opened, however large the screen
        content.height = 2 * height;
    } else {
        content = PictureArea(roomWidth, roomHeight, width, height);
        if (content.width == 0) {
            // No room at all: the smallest window of the picture's shape.
            const int common = std::gcd(std::max(width, 1), std::max(height, 1));
            content.width = std::max(width / common, 1);
            content.height = std::max(height / common, 1);
        }
    }
    content.x = usable.x + borders.left + (roomWidth - content.width) / 2;
    content.y = usable.y + borders.top + (roomHeight - content.height) / 2;
    return content;
}

std::vector<int> PixelMapping(int shownSize, int pictureSize) {
    std::vector<int> mapping(static_cast<std::size_t>(std::max(shownSize, 0)));
    // Each shown pixel takes the picture pixel under its centre.
    for (int i = 0; i < shownSize; ++i) {
        mapping[static_cast<std::size_t>(i)] =
            static_cast<int>((2 * static_cast<long long>(i) + 1) * pictureSize /
                             (2 * static_cast<long long>(shownSize)));
    }
    return mapping;
}

PixelCoverage CoverPixels(int shownSize, int pictureSize) {
    PixelCoverage coverage;
    // Shown pixel i spans [i P, (i + 1) P) and picture pixel j spans [j S, (j + 1) S), in
    // units of 1 / (S P) picture pixel, so every overlap is a whole number.
    const long long shown = std::max(shownSize, 0);
    const long long picture = std::max(pictureSize, 0);
    for (long long i = 0; i < shown; ++i) {
        const long long from = i * picture;
        const long long to = from + picture;
        coverage.first.push_back(static_cast<int>(coverage.pixels.size()));
        for (long long j = from / shown; j < picture && j * shown < to; ++j) {
            const long long overlap = std::min(to, (j + 1) * shown) - std::max(from, j * shown);
            if (overlap > 0) {
                coverage.pixels.push_back(static_cast<int>(j));
                coverage.weights.push_back(static_cast<int>(overlap));
            }
        }
    }
    coverage.first.push_back(static_cast<int>(coverage.pixels.size()));
    coverage.total = static_cast<int>(picture);
    return coverage;
}

#ifdef ZORBIX_HAVE_SDL2

namespace {

// The functions taken from the library; the header only lends their types.
struct SdlFunctions {
    decltype(&SDL_SetHint) SetHint = nullptr;
    decltype(&SDL_InitSubSystem) InitSubSystem = nullptr;
    decltype(&SDL_QuitSubSystem) QuitSubSystem = nullptr;
    decltype(&SDL_GetError) GetError = nullptr;
    decltype(&SDL_GetTicks) GetTicks = nullptr;
    decltype(&SDL_GetCurrentVideoDriver) GetCurrentVideoDriver = nullptr;
    decltype(&SDL_GetDisplayUsableBounds) GetDisplayUsableBounds = nullptr;
    decltype(&SDL_GetWindowDisplayIndex) GetWindowDisplayIndex = nullptr;
    decltype(&SDL_CreateWindow) CreateWindow = nullptr;
    decltype(&SDL_DestroyWindow) DestroyWindow = nullptr;
    decltype(&SDL_RaiseWindow) RaiseWindow = nullptr;
    decltype(&SDL_SetWindowTitle) SetWindowTitle = nullptr;
    decltype(&SDL_GetWindowTitle) GetWindowTitle = nullptr;
    decltype(&SDL_GetWindowSize) GetWindowSize = nullptr;
    decltype(&SDL_SetWindowSize) SetWindowSize = nullptr;
    decltype(&SDL_GetWindowPosition) GetWindowPosition = nullptr;
    decltype(&SDL_SetWindowPosition) SetWindowPosition = nullptr;
    decltype(&SDL_GetWindowBordersSize) GetWindowBordersSize = nullptr;
    decltype(&SDL_GetWindowWMInfo) GetWindowWMInfo = nullptr;
    decltype(&SDL_CreateRenderer) CreateRenderer = nullptr;
    decltype(&SDL_DestroyRenderer) DestroyRenderer = nullptr;
    decltype(&SDL_GetRendererOutputSize) GetRendererOutputSize = nullptr;
    decltype(&SDL_CreateTexture) CreateTexture = nullptr;
    decltype(&SDL_DestroyTexture) DestroyTexture = nullptr;
    decltype(&SDL_UpdateTexture) UpdateTexture = nullptr;
    decltype(&SDL_SetRenderDrawColor) SetRenderDrawColor = nullptr;
    decltype(&SDL_RenderClear) RenderClear = nullptr;
    decltype(&SDL_RenderCopy) RenderCopy = nullptr;
    decltype(&SDL_RenderPresent) RenderPresent = nullptr;
    decltype(&SDL_RenderReadPixels) RenderReadPixels = nullptr;
    decltype(&SDL_EventState) EventState = nullptr;
    decltype(&SDL_PollEvent) PollEvent = nullptr;
    decltype(&SDL_HasEvents) HasEvents = nullptr;
    decltype(&SDL_PumpEvents) PumpEvents = nullptr;
    decltype(&SDL_Delay) Delay = nullptr;
    decltype(&SDL_PushEvent) PushEvent = nullptr;
    decltype(&SDL_StartTextInput) StartTextInput = nullptr;
};

#ifdef SDL_VIDEO_DRIVER_X11
// The few Xlib functions SDL2 leaves no other way to: measuring a window manager's frame,
// which SDL2 does not report for managers that do not announce it, and handling X errors,
// which Xlib by default answers by ending the program. Taken from the Xlib that SDL2 itself
// loaded.
struct XlibFunctions {
    SharedLibrary library;
    decltype(&XQueryTree) QueryTree = nullptr;
    decltype(&XGetGeometry) GetGeometry = nullptr;
    decltype(&XTranslateCoordinates) TranslateCoordinates = nullptr;
    decltype(&XFree) Free = nullptr;
    decltype(&XSync) Sync = nullptr;
    decltype(&XSetErrorHandler) SetErrorHandler = nullptr;
    decltype(&XSetIOErrorHandler) SetIOErrorHandler = nullptr;
    decltype(&XSetIOErrorExitHandler) SetIOErrorExitHandler = nullptr; // Xlib 1.7 and later
    decltype(&XConnectionNumber) DescriptorOf = nullptr;
    decltype(&XEventsQueued) EventsQueued = nullptr;
    bool watching = false;
    Display* display = nullptr;
    XIOErrorHandler previousIOErrorHandler = nullptr;
};
#endif

struct WindowState {
    bool loadTried = false;
    SharedLibrary library;
    std::string loadFailure;
    SdlFunctions sdl;
#ifdef SDL_VIDEO_DRIVER_X11
    XlibFunctions xlib;
#endif
    bool videoUp = false;
    std::string title = "Zorbix map";
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr; // the picture enlarged to the shown area
    const std::uint8_t* picture = nullptr;
    int width = 0;
    int height = 0;
    WindowArea shownArea; // in the drawable's real pixels
    std::vector<int> columns;
    std::vector<int> rows;
    // Below the picture's own size: what each shown column and row covers of the picture.
    PixelCoverage columnCover;
    PixelCoverage rowCover;
    std::vector<std::uint32_t> enlarged;
    bool sizeChanged = false;
    bool pictureChanged = false;
    bool frameStale = false;
    // Until the window manager tells its borders, the window has the size chosen without them.
    WindowArea usable;
    WindowArea opened;
    bool bordersSettled = false;
    std::uint32_t openedAt = 0;
    bool closeDelivered = false;
    std::string keys; // typed but not yet given
    // The window destroyed by another program, or the display connection broken.
    unsigned long xWindow = 0;
    bool windowGone = false;
    bool displayLost = false;
    bool videoBroken = false;         // SDL2 holds a dead connection: no window in this run
    bool outlivesLostDisplay = false; // Xlib lets the program go on after it
    std::string cannotGoOn;           // why the run must end, where Xlib does not let it go on
    std::string lostReason;
    std::uint32_t lookedAt = 0; // when the console's wait last looked at the events
    // The display connection the console's wait watches for the window's events; -1 where
    // the driver has none, and the events are looked at on a timer instead.
    int eventDescriptor = -1;
    int descriptorSource = -1;
    std::uint32_t lastKeyAt = 0;
#ifdef SDL_VIDEO_DRIVER_WAYLAND
    SharedLibrary wayland;
    int (*waylandFlush)(::wl_display*) = nullptr;
    ::wl_display* waylandDisplay = nullptr;
#endif
};

WindowState state;

// How often the console's waits look at the window's events while it is open and they come
// through no descriptor, or something about the window is still to settle.
constexpr int WindowLookMilliseconds = 10;

// How long after a key the window is still looked at on the timer: an input method may give
// its text by another way than the display connection.
constexpr std::uint32_t AfterEventMilliseconds = 200;

// How long a window manager may take to tell its borders before none are assumed.
constexpr std::uint32_t BorderWaitMilliseconds = 1000;

template <typename Function>
bool Take(const SharedLibrary& library, Function& function, const char* name) {
    if (!TakeFunction(library, function, name)) {
        state.loadFailure = std::string("SDL2 library lacks ") + name;
        return false;
    }
    return true;
}

bool LoadLibrary() {
    if (state.loadTried) {
        return state.library.handle != nullptr && state.loadFailure.empty();
    }
    state.loadTried = true;
    std::string why;
    if (!OpenSharedLibrary(state.library, "libSDL2-2.0.so.0", why)) {
        state.loadFailure = "SDL2 library not available: " + why;
        return false;
    }
    const SharedLibrary& l = state.library;
    SdlFunctions& f = state.sdl;
    return Take(l, f.SetHint, "SDL_SetHint") && Take(l, f.InitSubSystem, "SDL_InitSubSystem") &&
           Take(l, f.QuitSubSystem, "SDL_QuitSubSystem") && Take(l, f.GetError, "SDL_GetError") &&
           Take(l, f.GetTicks, "SDL_GetTicks") &&
           Take(l, f.GetCurrentVideoDriver, "SDL_GetCurrentVideoDriver") &&
           Take(l, f.GetDisplayUsableBounds, "SDL_GetDisplayUsableBounds") &&
           Take(l, f.GetWindowDisplayIndex, "SDL_GetWindowDisplayIndex") &&
           Take(l, f.CreateWindow, "SDL_CreateWindow") &&
           Take(l, f.DestroyWindow, "SDL_DestroyWindow") &&
           Take(l, f.RaiseWindow, "SDL_RaiseWindow") &&
           Take(l, f.SetWindowTitle, "SDL_SetWindowTitle") &&
           Take(l, f.GetWindowTitle, "SDL_GetWindowTitle") &&
           Take(l, f.GetWindowSize, "SDL_GetWindowSize") &&
           Take(l, f.SetWindowSize, "SDL_SetWindowSize") &&
           Take(l, f.GetWindowPosition, "SDL_GetWindowPosition") &&
           Take(l, f.SetWindowPosition, "SDL_SetWindowPosition") &&
           Take(l, f.GetWindowBordersSize, "SDL_GetWindowBordersSize") &&
           Take(l, f.GetWindowWMInfo, "SDL_GetWindowWMInfo") &&
           Take(l, f.CreateRenderer, "SDL_CreateRenderer") &&
           Take(l, f.DestroyRenderer, "SDL_DestroyRenderer") &&
           Take(l, f.GetRendererOutputSize, "SDL_GetRendererOutputSize") &&
           Take(l, f.CreateTexture, "SDL_CreateTexture") &&
           Take(l, f.DestroyTexture, "SDL_DestroyTexture") &&
           Take(l, f.UpdateTexture, "SDL_UpdateTexture") &&
           Take(l, f.SetRenderDrawColor, "SDL_SetRenderDrawColor") &&
           Take(l, f.RenderClear, "SDL_RenderClear") && Take(l, f.RenderCopy, "SDL_RenderCopy") &&
           Take(l, f.RenderPresent, "SDL_RenderPresent") &&
           Take(l, f.RenderReadPixels, "SDL_RenderReadPixels") &&
           Take(l, f.EventState, "SDL_EventState") && Take(l, f.PollEvent, "SDL_PollEvent") &&
           Take(l, f.HasEvents, "SDL_HasEvents") && Take(l, f.PumpEvents, "SDL_PumpEvents") &&
           Take(l, f.Delay, "SDL_Delay") && Take(l, f.PushEvent, "SDL_PushEvent") &&
           Take(l, f.StartTextInput, "SDL_StartTextInput");
}

// Whether SDL_VIDEODRIVER names the driver (it may hold a list separated by commas).
bool DriverAskedFor(const char* driver) {
    const char* asked = std::getenv("SDL_VIDEODRIVER");
    if (asked == nullptr) {
        return false;
    }
    std::string_view list(asked);
    while (!list.empty()) {
        std::size_t comma = list.find(',');
        std::string name(list.substr(0, comma));
        if (strcasecmp(name.c_str(), driver) == 0) {
            return true;
        }
        list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    }
    return false;
}

void StopVideo() {
    if (state.videoUp && state.displayLost) {
        // Closing would wait for the dead server's answers: SDL2 is left as it is.
        state.videoBroken = true;
        state.videoUp = false;
    }
    if (state.videoUp) {
#ifdef SDL_VIDEO_DRIVER_X11
        if (state.xlib.watching) {
            // Errors about a window destroyed by another program still arrive; they must
            // meet this program's handler, not the one SDL2 puts back as it stops.
            state.xlib.Sync(state.xlib.display, False);
        }
#endif
        state.sdl.QuitSubSystem(SDL_INIT_VIDEO);
        state.videoUp = false;
#ifdef SDL_VIDEO_DRIVER_X11
        if (state.xlib.watching) {
            state.xlib.SetIOErrorHandler(state.xlib.previousIOErrorHandler);
        }
        if (state.xlib.library.handle != nullptr) {
            CloseSharedLibrary(state.xlib.library);
            state.xlib = XlibFunctions{};
        }
#endif
    }
}

bool StartVideo(std::string& reason) {
    if (state.videoUp) {
        return true;
    }
    if (state.videoBroken) {
        reason = "the display connection was lost earlier in this run";
        return false;
    }
    if (!LoadLibrary()) {
        reason = state.loadFailure;
        return false;
    }
    // Ctrl-C must keep ending the run and restoring the terminal.
    state.sdl.SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    state.sdl.SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    // Without a Wayland display, SDL2's Wayland driver complains on standard error before it
    // gives up; the drivers left are tried quietly.
    bool noDisplayNamed =
        std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr;
    if (std::getenv("SDL_VIDEODRIVER") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr) {
        state.sdl.SetHint(SDL_HINT_VIDEODRIVER, "x11,kmsdrm");
    }
    if (state.sdl.InitSubSystem(SDL_INIT_VIDEO) != 0) {
        reason = noDisplayNamed && std::getenv("SDL_VIDEODRIVER") == nullptr
                     ? std::string("no display")
                     : std::string("SDL2: ") + state.sdl.GetError();
        return false;
    }
    state.videoUp = true;
    // Without a display SDL2 falls back to drivers that show nothing; only a test asks for
    // them by name.
    const char* driver = state.sdl.GetCurrentVideoDriver();
    if (driver == nullptr) {
        reason = "SDL2 has no video driver";
        StopVideo();
        return false;
    }
    if ((strcasecmp(driver, "offscreen") == 0 || strcasecmp(driver, "dummy") == 0) &&
        !DriverAskedFor(driver)) {
        reason = "no display";
        StopVideo();
        return false;
    }
    return true;
}

#ifdef SDL_VIDEO_DRIVER_X11
bool LoadXlib() {
    XlibFunctions& x = state.xlib;
    if (x.library.handle != nullptr) {
        return true;
    }
    // Only the copy SDL2 already uses will do: its display connection is the one asked about.
    if (!OpenLoadedLibrary(x.library, "libX11.so.6")) {
        return false;
    }
    const SharedLibrary& l = x.library;
    TakeFunction(l, x.SetIOErrorExitHandler, "XSetIOErrorExitHandler"); // Xlib 1.7 and later
    if (!TakeFunction(l, x.QueryTree, "XQueryTree") ||
        !TakeFunction(l, x.GetGeometry, "XGetGeometry") ||
        !TakeFunction(l, x.TranslateCoordinates, "XTranslateCoordinates") ||
        !TakeFunction(l, x.Free, "XFree") || !TakeFunction(l, x.Sync, "XSync") ||
        !TakeFunction(l, x.SetErrorHandler, "XSetErrorHandler") ||
        !TakeFunction(l, x.SetIOErrorHandler, "XSetIOErrorHandler") ||
        !TakeFunction(l, x.DescriptorOf, "XConnectionNumber") ||
        !TakeFunction(l, x.EventsQueued, "XEventsQueued")) {
        CloseSharedLibrary(x.library);
        x = XlibFunctions{};
        return false;
    }
    return true;
}

// An error of a request: after another program destroyed the window, SDL2's requests about
// it fail until the window is closed here; no other request is worth ending the run for.
int NoteXError(Display*, XErrorEvent* error) {
    if (state.xWindow != 0 && error->resourceid == state.xWindow) {
        state.windowGone = true;
    }
    return 0;
}

// The connection to the display broke. Where Xlib lets the program go on after this handler
// returns, the map closes; where it ends the program, the end is noted for the run's owner.
int NoteLostDisplay(Display*) {
    const int error = errno;
    state.displayLost = true;
    // A connection the server ended reads as its end, which leaves errno as it was.
    const bool closed = error == 0 || error == EAGAIN || error == EPIPE || error == ECONNRESET;
    state.lostReason = std::string("Display connection lost: ") +
                       (closed ? "the display server closed it" : std::strerror(error));
    if (!state.outlivesLostDisplay) {
        // Xlib ends the process when this returns: the run's owner finishes the end as the
        // process exits, and a wait reached before that gives it as well.
        state.cannotGoOn = state.lostReason + "; the graphics library cannot go on.";
    }
    return 0;
}

void OutliveLostDisplay(Display*, void*) {}

// From the window's opening on, X errors and a broken connection are handled here.
void WatchDisplay() {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (state.sdl.GetWindowWMInfo(state.window, &info) != SDL_TRUE ||
        info.subsystem != SDL_SYSWM_X11 || !LoadXlib()) {
        return;
    }
    XlibFunctions& x = state.xlib;
    state.xWindow = info.info.x11.window;
    if (!x.watching) {
        x.watching = true;
        x.display = info.info.x11.display;
        x.SetErrorHandler(NoteXError);
        x.previousIOErrorHandler = x.SetIOErrorHandler(NoteLostDisplay);
        if (x.SetIOErrorExitHandler != nullptr) {
            x.SetIOErrorExitHandler(info.info.x11.display, OutliveLostDisplay, nullptr);
            state.outlivesLostDisplay = true;
        }
    }
    // Another program's destroying the window shows only as an X event.
    state.sdl.EventState(SDL_SYSWMEVENT, SDL_ENABLE);
}

// Whether an X event says the window is destroyed.
bool WindowDestroyed(const SDL_Event& event) {
    return event.syswm.msg != nullptr && event.syswm.msg->subsystem == SDL_SYSWM_X11 &&
           event.syswm.msg->msg.x11.event.type == DestroyNotify &&
           event.syswm.msg->msg.x11.event.xdestroywindow.window == state.xWindow;
}

// The frame a reparenting window manager put around the window, measured on the X server.
bool MeasuredFrame(WindowBorders& borders) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (state.sdl.GetWindowWMInfo(state.window, &info) != SDL_TRUE ||
        info.subsystem != SDL_SYSWM_X11 || !LoadXlib()) {
        return false;
    }
    const XlibFunctions& x = state.xlib;
    Display* display = info.info.x11.display;
    const ::Window client = info.info.x11.window;
    ::Window frame = client;
    for (int depth = 0; depth < 16; ++depth) {
        ::Window root = 0;
        ::Window parent = 0;
        ::Window* children = nullptr;
        unsigned int count = 0;
        if (x.QueryTree(display, frame, &root, &parent, &children, &count) == 0) {
            return false;
        }
        if (children != nullptr) {
            x.Free(children);
        }
        if (parent == 0 || parent == root) {
            break;
        }
        frame = parent;
    }
    if (frame == client) {
        return false; // not framed, or not yet
    }
    ::Window root = 0;
    int frameX = 0;
    int frameY = 0;
    int clientX = 0;
    int clientY = 0;
    unsigned int frameWidth = 0;
    unsigned int frameHeight = 0;
    unsigned int frameBorder = 0;
    unsigned int depth = 0;
    unsigned int clientWidth = 0;
    unsigned int clientHeight = 0;
    unsigned int clientBorder = 0;
    ::Window child = 0;
    if (x.GetGeometry(display, frame, &root, &frameX, &frameY, &frameWidth, &frameHeight,
                      &frameBorder, &depth) == 0 ||
        x.GetGeometry(display, client, &root, &clientX, &clientY, &clientWidth, &clientHeight,
                      &clientBorder, &depth) == 0 ||
        x.TranslateCoordinates(display, client, frame, 0, 0, &clientX, &clientY, &child) == 0) {
        return false;
    }
    const int outerBorder = static_cast<int>(frameBorder);
    borders.left = clientX + outerBorder;
    borders.top = clientY + outerBorder;
    borders.right =
        static_cast<int>(frameWidth) + outerBorder - clientX - static_cast<int>(clientWidth);
    borders.bottom =
        static_cast<int>(frameHeight) + outerBorder - clientY - static_cast<int>(clientHeight);
    return true;
}
#else
bool MeasuredFrame(WindowBorders&) {
    return false;
}

void WatchDisplay() {}

bool WindowDestroyed(const SDL_Event&) {
    return false;
}
#endif

// The descriptor of the window's display connection, where its driver has one.
int DisplayDescriptor() {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (state.sdl.GetWindowWMInfo(state.window, &info) != SDL_TRUE) {
        return -1;
    }
#ifdef SDL_VIDEO_DRIVER_X11
    if (info.subsystem == SDL_SYSWM_X11 && state.xlib.watching) {
        return state.xlib.DescriptorOf(state.xlib.display);
    }
#endif
#ifdef SDL_VIDEO_DRIVER_WAYLAND
    if (info.subsystem == SDL_SYSWM_WAYLAND) {
        int (*descriptor)(::wl_display*) = nullptr;
        if ((state.wayland.handle == nullptr &&
             !OpenLoadedLibrary(state.wayland, "libwayland-client.so.0")) ||
            !TakeFunction(state.wayland, descriptor, "wl_display_get_fd") ||
            !TakeFunction(state.wayland, state.waylandFlush, "wl_display_flush")) {
            state.waylandFlush = nullptr;
            return -1;
        }
        state.waylandDisplay = info.info.wl.display;
        return descriptor(state.waylandDisplay);
    }
#endif
    return -1;
}

// Whether events wait that the descriptor no longer tells of: queued inside SDL2, or read
// from the connection by the library already. Requests still buffered are sent first, so
// that their answers wake the wait.
bool EventsWaiting() {
    if (state.sdl.HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT) == SDL_TRUE) {
        return true;
    }
#ifdef SDL_VIDEO_DRIVER_X11
    if (state.xlib.watching && state.xlib.EventsQueued(state.xlib.display, QueuedAfterFlush) > 0) {
        return true;
    }
#endif
#ifdef SDL_VIDEO_DRIVER_WAYLAND
    if (state.waylandFlush != nullptr) {
        state.waylandFlush(state.waylandDisplay);
    }
#endif
    return false;
}

// The borders once the window manager has put them around the window; sdlKnows tells
// whether SDL2 itself knows them, and so places the frame by them.
bool KnownBorders(WindowBorders& borders, bool& sdlKnows) {
    int top = 0;
    int left = 0;
    int bottom = 0;
    int right = 0;
    sdlKnows = state.sdl.GetWindowBordersSize(state.window, &top, &left, &bottom, &right) == 0 &&
               (top != 0 || left != 0 || bottom != 0 || right != 0);
    if (sdlKnows) {
        borders = WindowBorders{top, left, bottom, right};
        return true;
    }
    return MeasuredFrame(borders);
}

// Gives the window the size it would have had, had the borders been known when it opened.
void FitToBorders() {
    if (state.bordersSettled) {
        return;
    }
    WindowBorders borders;
    bool sdlKnows = false;
    // A resize the user made meanwhile must be known before the size is judged below.
    state.sdl.PumpEvents();
    if (!KnownBorders(borders, sdlKnows)) {
        if (state.sdl.GetTicks() - state.openedAt > BorderWaitMilliseconds) {
            state.bordersSettled = true;
        }
        return;
    }
    state.bordersSettled = true;
    int width = 0;
    int height = 0;
    int x = 0;
    int y = 0;
    state.sdl.GetWindowSize(state.window, &width, &height);
    if (width != state.opened.width || height != state.opened.height) {
        return; // resized already: the user's size stays
    }
    const WindowArea content = OpeningWindowArea(state.usable, borders, state.width, state.height);
    if (content.width != width || content.height != height) {
        state.sdl.SetWindowSize(state.window, content.width, content.height);
    }
    state.opened = content;
    // SDL2 takes off the borders it knows, and a window manager should place the frame's
    // corner where asked; some place the content there instead, so where the content went is
    // looked at and the request corrected.
    int askX = sdlKnows ? content.x : content.x - borders.left;
    int askY = sdlKnows ? content.y : content.y - borders.top;
    for (int attempt = 0; attempt < 3; ++attempt) {
        state.sdl.GetWindowPosition(state.window, &x, &y);
        if (x == content.x && y == content.y) {
            break;
        }
        if (attempt > 0) {
            askX += content.x - x;
            askY += content.y - y;
        }
        state.sdl.SetWindowPosition(state.window, askX, askY);
    }
}

// Whether the window can still be drawn in and asked about.
bool Usable() {
    return !state.windowGone && !state.displayLost;
}

void DestroyTexture() {
    if (state.texture != nullptr) {
        state.sdl.DestroyTexture(state.texture);
        state.texture = nullptr;
    }
}

// Sizes the shown area to the drawable, in its real pixels (more than the window's size on a
// display that scales).
void FitPictureToWindow() {
    int drawableWidth = 0;
    int drawableHeight = 0;
    if (state.sdl.GetRendererOutputSize(state.renderer, &drawableWidth, &drawableHeight) != 0) {
        state.sdl.GetWindowSize(state.window, &drawableWidth, &drawableHeight);
    }
    const WindowArea area = PictureArea(drawableWidth, drawableHeight, state.width, state.height);
    if (state.texture == nullptr || area.width != state.shownArea.width ||
        area.height != state.shownArea.height) {
        DestroyTexture();
        if (area.width > 0) {
            state.texture =
                state.sdl.CreateTexture(state.renderer, SDL_PIXELFORMAT_ARGB8888,
                                        SDL_TEXTUREACCESS_STREAMING, area.width, area.height);
        }
        state.columns = PixelMapping(area.width, state.width);
        state.rows = PixelMapping(area.height, state.height);
        const bool smaller = area.width < state.width || area.height < state.height;
        state.columnCover = smaller ? CoverPixels(area.width, state.width) : PixelCoverage{};
        state.rowCover = smaller ? CoverPixels(area.height, state.height) : PixelCoverage{};
        state.enlarged.assign(
            static_cast<std::size_t>(area.width) * static_cast<std::size_t>(area.height), 0);
    }
    state.shownArea = area;
    state.sizeChanged = false;
    state.pictureChanged = true;
}

// Shrinks the picture into the shown area: each window pixel is the average of the picture
// pixels it covers, weighted by how much of each it covers, so that no line of a character
// is dropped.
void ShrinkPicture() {
    const int width = state.shownArea.width;
    const std::uint32_t total = static_cast<std::uint32_t>(state.columnCover.total) *
                                static_cast<std::uint32_t>(state.rowCover.total);
    std::uint32_t* out = state.enlarged.data();
    for (int y = 0; y < state.shownArea.height; ++y, out += width) {
        const auto row = static_cast<std::size_t>(y);
        for (int x = 0; x < width; ++x) {
            const auto column = static_cast<std::size_t>(x);
            std::array<std::uint32_t, 3> sum{};
            for (int r = state.rowCover.first[row]; r < state.rowCover.first[row + 1]; ++r) {
                const auto rowWeight =
                    static_cast<std::uint32_t>(state.rowCover.weights[static_cast<std::size_t>(r)]);
                const std::uint8_t* source =
                    state.picture +
                    static_cast<std::size_t>(state.rowCover.pixels[static_cast<std::size_t>(r)]) *
                        static_cast<std::size_t>(state.width);
                for (int c = state.columnCover.first[column];
                     c < state.columnCover.first[column + 1]; ++c) {
                    const std::uint32_t weight =
                        rowWeight * static_cast<std::uint32_t>(
                                        state.columnCover.weights[static_cast<std::size_t>(c)]);
                    const std::uint32_t colour = StandardColours
                        [source[state.columnCover.pixels[static_cast<std::size_t>(c)]] & 15u];
                    sum[0] += (colour >> 16 & 0xFFu) * weight;
                    sum[1] += (colour >> 8 & 0xFFu) * weight;
                    sum[2] += (colour & 0xFFu) * weight;
                }
            }
            out[x] = 0xFF000000u | (sum[0] + total / 2) / total << 16 |
                     (sum[1] + total / 2) / total << 8 | (sum[2] + total / 2) / total;
        }
    }
}

// Enlarges the picture into the texture: every window pixel takes one picture pixel, so only
// the picture's own colours are shown and no edge is smoothed. Below the picture's own size
// it is shrunk smoothly instead.
void EnlargePicture() {
    state.pictureChanged = false;
    state.frameStale = true;
    if (state.texture == nullptr) {
        return;
    }
    const int width = state.shownArea.width;
    if (!state.columnCover.weights.empty()) {
        ShrinkPicture();
        state.sdl.UpdateTexture(state.texture, nullptr, state.enlarged.data(),
                                width * static_cast<int>(sizeof(std::uint32_t)));
        return;
    }
    std::uint32_t* out = state.enlarged.data();
    for (int y = 0; y < state.shownArea.height; ++y, out += width) {
        if (y > 0 && state.rows[static_cast<std::size_t>(y)] ==
                         state.rows[static_cast<std::size_t>(y) - 1]) {
            std::copy(out - width, out, out);
            continue;
        }
        const std::uint8_t* source =
            state.picture +
            static_cast<std::size_t>(state.rows[static_cast<std::size_t>(y)]) * state.width;
        for (int x = 0; x < width; ++x) {
            out[x] = 0xFF000000u |
                     StandardColours[source[state.columns[static_cast<std::size_t>(x)]] & 15u];
        }
    }
    state.sdl.UpdateTexture(state.texture, nullptr, state.enlarged.data(),
                            width * static_cast<int>(sizeof(std::uint32_t)));
}

// The enlarged picture in its place, black bars around it.
void DrawFrame() {
    state.sdl.SetRenderDrawColor(state.renderer, 0, 0, 0, 255);
    state.sdl.RenderClear(state.renderer);
    if (state.texture != nullptr) {
        const SDL_Rect to{state.shownArea.x, state.shownArea.y, state.shownArea.width,
                          state.shownArea.height};
        state.sdl.RenderCopy(state.renderer, state.texture, nullptr, &to);
    }
}

void Show() {
    // An OpenGL drawable may take a new size only at the next swap, so the first frame after
    // a resize can land in the old buffer; it is shown twice.
    const int presents = state.sizeChanged ? 2 : 1;
    if (state.sizeChanged) {
        FitPictureToWindow();
    }
    if (state.pictureChanged) {
        EnlargePicture();
    }
    if (state.frameStale) {
        for (int i = 0; i < presents; ++i) {
            DrawFrame();
            state.sdl.RenderPresent(state.renderer);
        }
        state.frameStale = false;
    }
}

void StopWatchingEvents() {
    if (state.descriptorSource >= 0) {
        RemoveInputSource(state.descriptorSource);
    }
    state.descriptorSource = -1;
    state.eventDescriptor = -1;
}

void DestroyWindow() {
    StopWatchingEvents();
    if (state.displayLost) {
        // Every SDL2 call about the window would wait for the dead server.
        state.texture = nullptr;
        state.renderer = nullptr;
        state.window = nullptr;
    }
    DestroyTexture();
    if (state.renderer != nullptr) {
        state.sdl.DestroyRenderer(state.renderer);
        state.renderer = nullptr;
    }
    if (state.window != nullptr) {
        state.sdl.DestroyWindow(state.window);
        state.window = nullptr;
    }
    state.picture = nullptr;
    state.shownArea = WindowArea{};
    state.enlarged.clear();
    state.keys.clear();
}

void Handle(const SDL_Event& event) {
    switch (event.type) {
    case SDL_TEXTINPUT:
        for (const char* c = event.text.text; *c != '\0'; ++c) {
            if (*c >= ' ' && *c <= '~') {
                state.keys.push_back(*c);
            }
        }
        break;
    case SDL_KEYDOWN:
        if (event.key.keysym.sym == SDLK_RETURN || event.key.keysym.sym == SDLK_KP_ENTER) {
            state.keys.push_back(EnterKey);
        }
        break;
    case SDL_WINDOWEVENT:
        switch (event.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
            if (!state.closeDelivered) {
                state.closeDelivered = true;
                state.keys.push_back(EnterKey);
            }
            break;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            state.sizeChanged = true;
            break;
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_MAXIMIZED:
            state.frameStale = true;
            break;
        default:
            break;
        }
        break;
    case SDL_RENDER_TARGETS_RESET:
    case SDL_RENDER_DEVICE_RESET: // the texture's content is gone
        DestroyTexture();
        state.sizeChanged = true;
        break;
    case SDL_SYSWMEVENT:
        state.windowGone = state.windowGone || WindowDestroyed(event);
        break;
    case SDL_QUIT: // closing the last window sends this as well
        if (!state.closeDelivered) {
            state.closeDelivered = true;
            state.keys.push_back(EnterKey);
        }
        break;
    default:
        break;
    }
}

int WindowLookWithin() {
    if (state.window == nullptr) {
        return -1;
    }
    if (!state.keys.empty()) {
        return 0;
    }
    if (!Usable()) {
        return state.closeDelivered ? -1 : 0;
    }
    // Until the window manager has told its borders, or shortly after a key, the events are
    // looked at on the timer as well.
    const bool timed = state.eventDescriptor < 0 || !state.bordersSettled ||
                       state.sdl.GetTicks() - state.lastKeyAt < AfterEventMilliseconds;
    if (!timed) {
        return EventsWaiting() ? 0 : -1;
    }
    const auto since = static_cast<int>(state.sdl.GetTicks() - state.lookedAt);
    return std::max(0, WindowLookMilliseconds - since);
}

bool WindowLook(char& key) {
    state.lookedAt = state.sdl.GetTicks();
    const bool given = WindowPollKey(key, 0);
    if (!Usable()) {
        StopWatchingEvents(); // a broken connection would read as ready for ever
    }
    return given;
}

// From now on the console's wait watches the display connection, where there is one.
void WatchEvents() {
    StopWatchingEvents();
    state.eventDescriptor = DisplayDescriptor();
    if (state.eventDescriptor >= 0) {
        state.descriptorSource = AddInputSource({state.eventDescriptor, nullptr, WindowLook});
    }
}

bool WindowEndsRun(RunEnd& end) {
    if (state.cannotGoOn.empty()) {
        return false;
    }
    end = RunEnd{RunEndCause::GraphicsLost, 1, state.cannotGoOn};
    return true;
}

} // namespace

bool WindowAvailable(std::string& reason) {
    return StartVideo(reason);
}

bool WindowClosedCleanly(std::string& reason) {
    if (state.lostReason.empty()) {
        return true;
    }
    reason = state.lostReason;
    return false;
}

void SetWindowTitle(std::string_view title) {
    state.title = std::string(title);
    if (state.window != nullptr) {
        state.sdl.SetWindowTitle(state.window, state.title.c_str());
    }
}

bool OpenWindow(const std::uint8_t* picture, int width, int height, std::string& reason) {
    // The console's waits look at the window's events and keys.
    AddInputSource({-1, WindowLookWithin, WindowLook, WindowEndsRun});
    DestroyWindow();
    state.windowGone = false;
    state.displayLost = false;
    state.lostReason.clear();
    if (!StartVideo(reason)) {
        return false;
    }
    SDL_Rect usable{0, 0, width, height};
    state.sdl.GetDisplayUsableBounds(0, &usable); // left as the picture's size if unknown
    state.usable = WindowArea{usable.x, usable.y, usable.w, usable.h};
    state.opened = OpeningWindowArea(state.usable, WindowBorders{}, width, height);
    state.window = state.sdl.CreateWindow(
        state.title.c_str(), state.opened.x, state.opened.y, state.opened.width,
        state.opened.height, SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (state.window != nullptr) {
        // A driver that shows nothing needs no OpenGL driver loaded behind it.
        const char* driver = state.sdl.GetCurrentVideoDriver();
        const bool invisible = driver != nullptr && (strcasecmp(driver, "offscreen") == 0 ||
                                                     strcasecmp(driver, "dummy") == 0);
        if (invisible) {
            state.sdl.SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        }
        state.renderer =
            state.sdl.CreateRenderer(state.window, -1, invisible ? SDL_RENDERER_SOFTWARE : 0);
        if (state.renderer == nullptr) {
            state.renderer = state.sdl.CreateRenderer(state.window, -1, SDL_RENDERER_SOFTWARE);
        }
    }
    if (state.window == nullptr || state.renderer == nullptr) {
        reason = std::string("SDL2: ") + state.sdl.GetError();
        CloseWindow();
        return false;
    }
    WatchDisplay();
    WatchEvents();
    state.picture = picture;
    state.width = width;
    state.height = height;
    state.sizeChanged = true;
    state.pictureChanged = true;
    state.frameStale = true;
    state.bordersSettled = false;
    state.openedAt = state.sdl.GetTicks();
    state.closeDelivered = false;
    state.keys.clear();
    state.lookedAt = state.openedAt - WindowLookMilliseconds; // the first wait looks at once
    state.sdl.StartTextInput();
    state.sdl.RaiseWindow(state.window);
    FitToBorders();
    return true;
}

void CloseWindow() {
    DestroyWindow();
    StopVideo();
}

void WindowPictureChanged() {
    state.pictureChanged = true;
}

void WindowPresent() {
    if (state.window != nullptr && Usable()) {
        FitToBorders();
        Show();
    }
}

bool WindowIsOpen() {
    return state.window != nullptr;
}

bool WindowPollKey(char& key, int waitMilliseconds) {
    if (state.window == nullptr) {
        return false;
    }
    // SDL2's own waiting for events wakes itself through a second display connection, where
    // errors about a window destroyed by another program would end the run as SDL2 stops;
    // so the wait is a pause between looks.
    for (int look = 0; look < 2; ++look) {
        if (look == 1) {
            if (!state.keys.empty() || !Usable() || waitMilliseconds <= 0) {
                break;
            }
            state.sdl.Delay(static_cast<std::uint32_t>(waitMilliseconds));
        }
        SDL_Event event;
        while (state.keys.empty() && Usable() && state.sdl.PollEvent(&event) != 0) {
            if (event.type == SDL_KEYDOWN || event.type == SDL_TEXTEDITING) {
                state.lastKeyAt = state.sdl.GetTicks();
            }
            Handle(event);
        }
        if (Usable()) {
            FitToBorders();
            Show();
        }
    }
    if (!Usable() && !state.closeDelivered) {
        state.closeDelivered = true; // gone as if closed
        state.keys.push_back(EnterKey);
    }
    if (state.keys.empty()) {
        return false;
    }
    key = state.keys.front();
    state.keys.erase(0, 1);
    return true;
}

WindowArea WindowPictureArea() {
    return state.window != nullptr ? state.shownArea : WindowArea{};
}

bool ReadWindowPixels(WindowPixels& pixels) {
    if (state.window == nullptr) {
        return false;
    }
    Show();
    DrawFrame(); // the frame as last presented, read back before it is presented again
    state.frameStale = true;
    if (state.sdl.GetRendererOutputSize(state.renderer, &pixels.width, &pixels.height) != 0) {
        return false;
    }
    pixels.rgb.assign(
        static_cast<std::size_t>(pixels.width) * static_cast<std::size_t>(pixels.height), 0);
    if (state.sdl.RenderReadPixels(state.renderer, nullptr, SDL_PIXELFORMAT_ARGB8888,
                                   pixels.rgb.data(),
                                   pixels.width * static_cast<int>(sizeof(std::uint32_t))) != 0) {
        return false;
    }
    for (std::uint32_t& pixel : pixels.rgb) {
        pixel &= 0xFFFFFFu;
    }
    return true;
}

std::string WindowTitle() {
    return state.window != nullptr ? state.sdl.GetWindowTitle(state.window) : "";
}

bool PushWindowTestEvent(WindowTestEvent kind, std::string_view text) {
    if (state.window == nullptr) {
        return false;
    }
    SDL_Event event{};
    switch (kind) {
    case WindowTestEvent::Text:
        event.type = SDL_TEXTINPUT;
        std::strncpy(event.text.text, std::string(text).c_str(), sizeof event.text.text - 1);
        break;
    case WindowTestEvent::ReturnKey:
    case WindowTestEvent::KeypadEnterKey:
    case WindowTestEvent::OtherKey:
        event.type = SDL_KEYDOWN;
        event.key.keysym.sym = kind == WindowTestEvent::ReturnKey        ? SDLK_RETURN
                               : kind == WindowTestEvent::KeypadEnterKey ? SDLK_KP_ENTER
                                                                         : SDLK_F1;
        break;
    case WindowTestEvent::Close:
    case WindowTestEvent::Exposed:
        event.type = SDL_WINDOWEVENT;
        event.window.event =
            kind == WindowTestEvent::Close ? SDL_WINDOWEVENT_CLOSE : SDL_WINDOWEVENT_EXPOSED;
        break;
    case WindowTestEvent::Quit:
        event.type = SDL_QUIT;
        break;
    }
    return state.sdl.PushEvent(&event) == 1;
}

bool ResizeWindow(int width, int height) {
    if (state.window == nullptr) {
        return false;
    }
    state.sdl.SetWindowSize(state.window, width, height);
    return true;
}

#else // built without SDL2: there is never a window

bool WindowAvailable(std::string& reason) {
    reason = "built without SDL2";
    return false;
}

bool WindowClosedCleanly(std::string&) {
    return true;
}

void SetWindowTitle(std::string_view) {}

bool OpenWindow(const std::uint8_t*, int, int, std::string& reason) {
    return WindowAvailable(reason);
}

void CloseWindow() {}

void WindowPictureChanged() {}

void WindowPresent() {}

bool WindowIsOpen() {
    return false;
}

bool WindowPollKey(char&, int) {
    return false;
}

WindowArea WindowPictureArea() {
    return {};
}

bool ReadWindowPixels(WindowPixels&) {
    return false;
}

std::string WindowTitle() {
    return {};
}

bool PushWindowTestEvent(WindowTestEvent, std::string_view) {
    return false;
}

bool ResizeWindow(int, int) {
    return false;
}

#endif

} // namespace zorbix
