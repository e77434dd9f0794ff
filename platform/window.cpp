/*
 * Shows a picture of colour indexes in an SDL2 window and turns the window's events into
 * single-character keys. OpenWindow brings up video, which loads the library at its first use, and
 * creates the window; WindowPollKey then passes events to Handle, which queues keys and marks
 * redraws, and calls Show to draw. Drawing happens in WindowPollKey alone, so a caller must keep
 * polling for changes to appear. The functions share one state object, whose library outlives
 * every window. Built without SDL2, the same calls report that there is no window.
 */
#include "platform/window.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#ifdef ZORBIX_HAVE_SDL2
#define SDL_MAIN_HANDLED
#include <SDL.h>
#include <dlfcn.h>
#endif

namespace zorbix {

// Both directions must fit, and an exact fit counts: a 640 x 350 picture is doubled on 1280 x 700
// but not on 1280 x 699. The answer is 1 even when the picture itself is larger than the display.
int WindowScaleFor(int displayWidth, int displayHeight, int width, int height) {
    return 2 * width <= displayWidth && 2 * height <= displayHeight ? 2 : 1;
}

#ifdef ZORBIX_HAVE_SDL2

namespace {

// The functions taken from the library; the header only lends their types.
struct SdlFunctions {
    // Null until LoadLibrary has filled them, so nothing here may be called before it has
    // succeeded. Taking the types from the header lets the compiler check each call without
    // linking to the library.
    decltype(&SDL_SetHint) SetHint = nullptr;
    decltype(&SDL_InitSubSystem) InitSubSystem = nullptr;
    decltype(&SDL_QuitSubSystem) QuitSubSystem = nullptr;
    decltype(&SDL_GetError) GetError = nullptr;
    decltype(&SDL_GetCurrentVideoDriver) GetCurrentVideoDriver = nullptr;
    decltype(&SDL_GetDisplayUsableBounds) GetDisplayUsableBounds = nullptr;
    decltype(&SDL_CreateWindow) CreateWindow = nullptr;
    decltype(&SDL_DestroyWindow) DestroyWindow = nullptr;
    decltype(&SDL_RaiseWindow) RaiseWindow = nullptr;
    decltype(&SDL_GetWindowSurface) GetWindowSurface = nullptr;
    decltype(&SDL_UpdateWindowSurface) UpdateWindowSurface = nullptr;
    decltype(&SDL_CreateRGBSurfaceWithFormat) CreateRGBSurfaceWithFormat = nullptr;
    decltype(&SDL_FreeSurface) FreeSurface = nullptr;
    decltype(&SDL_UpperBlitScaled) UpperBlitScaled = nullptr;
    decltype(&SDL_LockSurface) LockSurface = nullptr;
    decltype(&SDL_UnlockSurface) UnlockSurface = nullptr;
    decltype(&SDL_GetRGB) GetRGB = nullptr;
    decltype(&SDL_PollEvent) PollEvent = nullptr;
    decltype(&SDL_WaitEventTimeout) WaitEventTimeout = nullptr;
    decltype(&SDL_PushEvent) PushEvent = nullptr;
    decltype(&SDL_StartTextInput) StartTextInput = nullptr;
};

struct WindowState {
    // Set by the first attempt whatever its outcome, so a failure is remembered and not tried
    // again.
    bool loadTried = false;
    void* library = nullptr;
    // Also filled when the library opened but lacks a function, which is why LoadLibrary tests
    // this as well as the handle.
    std::string loadFailure;
    SdlFunctions sdl;
    bool videoUp = false;
    SDL_Window* window = nullptr;
    SDL_Surface* copy = nullptr; // the picture in true colour, before enlarging
    // Borrowed from OpenWindow's caller and read afresh at each redraw, so it must stay valid
    // while the window is open.
    const std::uint8_t* picture = nullptr;
    int width = 0;
    int height = 0;
    int scale = 1;
    // Show clears this only at its end; when it gives up early the flag stays set and the next
    // poll tries again.
    bool changed = false;
    // One closing can arrive as both a window event and a quit event; this lets only the first of
    // them become an Enter.
    bool closeDelivered = false;
    std::string keys; // typed but not yet given
};

WindowState state;

constexpr char Enter = 13;

// The 16 standard colours.
constexpr std::array<std::uint32_t, 16> Palette = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

// Looks up one function and stores it with the member's own type. The name goes into the failure
// text, and since LoadLibrary chains the calls with &&, that text names the first function
// missing.
template <typename Function> bool Take(Function& function, const char* name) {
    function = reinterpret_cast<Function>(dlsym(state.library, name));
    if (function == nullptr) {
        state.loadFailure = std::string("SDL2 library lacks ") + name;
        return false;
    }
    return true;
}

bool LoadLibrary() {
    if (state.loadTried) {
        return state.library != nullptr && state.loadFailure.empty();
    }
    state.loadTried = true;
    state.library = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
    if (state.library == nullptr) {
        // dlerror may give null, which must not be appended to a string.
        const char* why = dlerror();
        state.loadFailure = std::string("SDL2 library not available: ") +
                            (why != nullptr ? why : "libSDL2-2.0.so.0 not found");
        return false;
    }
    SdlFunctions& f = state.sdl;
    return Take(f.SetHint, "SDL_SetHint") && Take(f.InitSubSystem, "SDL_InitSubSystem") &&
           Take(f.QuitSubSystem, "SDL_QuitSubSystem") && Take(f.GetError, "SDL_GetError") &&
           Take(f.GetCurrentVideoDriver, "SDL_GetCurrentVideoDriver") &&
           Take(f.GetDisplayUsableBounds, "SDL_GetDisplayUsableBounds") &&
           Take(f.CreateWindow, "SDL_CreateWindow") && Take(f.DestroyWindow, "SDL_DestroyWindow") &&
           Take(f.RaiseWindow, "SDL_RaiseWindow") &&
           Take(f.GetWindowSurface, "SDL_GetWindowSurface") &&
           Take(f.UpdateWindowSurface, "SDL_UpdateWindowSurface") &&
           Take(f.CreateRGBSurfaceWithFormat, "SDL_CreateRGBSurfaceWithFormat") &&
           Take(f.FreeSurface, "SDL_FreeSurface") &&
           Take(f.UpperBlitScaled, "SDL_UpperBlitScaled") &&
           Take(f.LockSurface, "SDL_LockSurface") && Take(f.UnlockSurface, "SDL_UnlockSurface") &&
           Take(f.GetRGB, "SDL_GetRGB") && Take(f.PollEvent, "SDL_PollEvent") &&
           Take(f.WaitEventTimeout, "SDL_WaitEventTimeout") && Take(f.PushEvent, "SDL_PushEvent") &&
           Take(f.StartTextInput, "SDL_StartTextInput");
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
        // Without a comma the count is npos, which takes the whole rest. For "x11,dummy" the
        // rounds compare "x11" and then "dummy". The copy supplies the terminating zero that
        // strcasecmp needs.
        std::string name(list.substr(0, comma));
        if (strcasecmp(name.c_str(), driver) == 0) {
            return true;
        }
        list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    }
    return false;
}

// The flag pairs each successful start with one quit. The library stays loaded, so video can be
// started again later.
void StopVideo() {
    if (state.videoUp) {
        state.sdl.QuitSubSystem(SDL_INIT_VIDEO);
        state.videoUp = false;
    }
}

// Does nothing when video is already up. Once the subsystem has started, each failure goes through
// StopVideo, so false always leaves video down; reason is written only then.
bool StartVideo(std::string& reason) {
    if (state.videoUp) {
        return true;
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
    // A driver chosen in the environment is left to stand.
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

void Show() {
    // Asked for at every redraw, because SDL replaces the surface when the window's size changes.
    SDL_Surface* target = state.sdl.GetWindowSurface(state.window);
    if (target == nullptr) {
        return;
    }
    if (state.sdl.LockSurface(state.copy) != 0) {
        return;
    }
    for (int y = 0; y < state.height; ++y) {
        // The pitch counts bytes and may exceed four times the width, so the row's address is
        // worked out in bytes before the cast.
        auto* row = reinterpret_cast<std::uint32_t*>(
            static_cast<std::uint8_t*>(state.copy->pixels) + y * state.copy->pitch);
        const std::uint8_t* source = state.picture + static_cast<std::size_t>(y) * state.width;
        for (int x = 0; x < state.width; ++x) {
            // The mask keeps the index inside the palette and the top byte makes the pixel opaque:
            // 0x1E gives index 14 and so 0xFFFFFF55.
            row[x] = 0xFF000000u | Palette[source[x] & 15u];
        }
    }
    state.sdl.UnlockSurface(state.copy);
    SDL_Rect whole{0, 0, state.width * state.scale, state.height * state.scale};
    state.sdl.UpperBlitScaled(state.copy, nullptr, target, &whole);
    state.sdl.UpdateWindowSurface(state.window);
    state.changed = false;
}

// Calls SDL only for what exists, so it may run before the library is loaded, as OpenWindow does.
// The window's own surface belongs to SDL and is not freed here.
void DestroyWindow() {
    if (state.copy != nullptr) {
        state.sdl.FreeSurface(state.copy);
        state.copy = nullptr;
    }
    if (state.window != nullptr) {
        state.sdl.DestroyWindow(state.window);
        state.window = nullptr;
    }
    state.picture = nullptr;
    state.keys.clear();
}

// Characters come from text events, with layout and shift already applied; Enter yields no text
// and is taken from the key event, so no key is queued twice.
void Handle(const SDL_Event& event) {
    switch (event.type) {
    case SDL_TEXTINPUT:
        for (const char* c = event.text.text; *c != '\0'; ++c) {
            // Bytes of a multi-byte UTF-8 character fall outside this range, so such a character
            // adds nothing.
            if (*c >= ' ' && *c <= '~') {
                state.keys.push_back(*c);
            }
        }
        break;
    case SDL_KEYDOWN:
        if (event.key.keysym.sym == SDLK_RETURN || event.key.keysym.sym == SDLK_KP_ENTER) {
            state.keys.push_back(Enter);
        }
        break;
    case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_CLOSE && !state.closeDelivered) {
            // The window stays open; the caller gets an Enter and decides when to call
            // CloseWindow.
            state.closeDelivered = true;
            state.keys.push_back(Enter);
        } else if (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
                   event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
            state.changed = true;
        }
        break;
    case SDL_QUIT: // closing the last window sends this as well
        if (!state.closeDelivered) {
            state.closeDelivered = true;
            state.keys.push_back(Enter);
        }
        break;
    default:
        break;
    }
}

} // namespace

// Leaves video running on success, so a following OpenWindow need not start it again.
bool WindowAvailable(std::string& reason) {
    return StartVideo(reason);
}

bool OpenWindow(const std::uint8_t* picture, int width, int height, std::string& reason) {
    DestroyWindow();
    if (!StartVideo(reason)) {
        return false;
    }
    SDL_Rect usable{};
    // Falls back to the plain size when the display's bounds can't be had.
    state.scale = state.sdl.GetDisplayUsableBounds(0, &usable) == 0
                      ? WindowScaleFor(usable.w, usable.h, width, height)
                      : 1;
    state.window =
        state.sdl.CreateWindow("Zorbix map", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                               width * state.scale, height * state.scale, SDL_WINDOW_SHOWN);
    if (state.window != nullptr) {
        state.copy =
            state.sdl.CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ARGB8888);
    }
    if (state.window == nullptr || state.copy == nullptr) {
        // The error text is fetched before CloseWindow, whose own SDL calls could replace it.
        // CloseWindow also frees a window whose copy surface failed.
        reason = std::string("SDL2: ") + state.sdl.GetError();
        CloseWindow();
        return false;
    }
    state.picture = picture;
    state.width = width;
    state.height = height;
    // Nothing is drawn yet; this makes the first poll show the picture.
    state.changed = true;
    state.closeDelivered = false;
    state.keys.clear();
    state.sdl.StartTextInput();
    state.sdl.RaiseWindow(state.window);
    return true;
}

// The window goes first, while the video subsystem it belongs to is still up.
void CloseWindow() {
    DestroyWindow();
    StopVideo();
}

void WindowPictureChanged() {
    state.changed = true;
}

bool WindowIsOpen() {
    return state.window != nullptr;
}

// Handles waiting events until a key turns up, redraws if needed, and only then waits. The wait
// ends at the first event, key or not, so false may come before the time is over; key is then
// unchanged.
bool WindowPollKey(char& key, int waitMilliseconds) {
    if (state.window == nullptr) {
        return false;
    }
    SDL_Event event;
    while (state.keys.empty() && state.sdl.PollEvent(&event) != 0) {
        Handle(event);
    }
    // Done before the wait, so a changed picture shows even if no event follows.
    if (state.changed) {
        Show();
    }
    if (state.keys.empty() && waitMilliseconds > 0 &&
        state.sdl.WaitEventTimeout(&event, waitMilliseconds) != 0) {
        Handle(event);
        if (state.changed) {
            Show();
        }
    }
    if (state.keys.empty()) {
        return false;
    }
    // One key per call: typed "ab" gives "a" now and "b" next time, before further events are
    // read.
    key = state.keys.front();
    state.keys.erase(0, 1);
    return true;
}

int WindowScale() {
    return state.window != nullptr ? state.scale : 0;
}

// Coordinates are window pixels after enlarging: at scale 2, picture pixel (3, 5) covers x 6 to 7
// and y 10 to 11.
bool WindowShownColour(int x, int y, std::uint8_t& red, std::uint8_t& green, std::uint8_t& blue) {
    if (state.window == nullptr) {
        return false;
    }
    SDL_Surface* shown = state.sdl.GetWindowSurface(state.window);
    // Locking comes last, so a point outside the surface returns with nothing left locked.
    if (shown == nullptr || x < 0 || y < 0 || x >= shown->w || y >= shown->h ||
        state.sdl.LockSurface(shown) != 0) {
        return false;
    }
    const int bytes = shown->format->BytesPerPixel;
    std::uint32_t pixel = 0;
    // Copies just the pixel's own bytes, whatever their number or alignment; GetRGB then decodes
    // them by the surface's format.
    std::memcpy(&pixel,
                static_cast<const std::uint8_t*>(shown->pixels) + y * shown->pitch + x * bytes,
                static_cast<std::size_t>(bytes));
    state.sdl.UnlockSurface(shown);
    state.sdl.GetRGB(pixel, shown->format, &red, &green, &blue);
    return true;
}

// Goes through SDL's queue, so a test takes the same path through WindowPollKey and Handle as real
// input.
bool PushWindowTestEvent(WindowTestEvent kind, std::string_view text) {
    if (state.window == nullptr) {
        return false;
    }
    SDL_Event event{};
    switch (kind) {
    case WindowTestEvent::Text:
        event.type = SDL_TEXTINPUT;
        // The event starts zeroed and its last byte is never written, so longer text is cut but
        // still terminated.
        std::strncpy(event.text.text, std::string(text).c_str(), sizeof event.text.text - 1);
        break;
    case WindowTestEvent::EnterKey:
    case WindowTestEvent::KeypadEnterKey:
    case WindowTestEvent::OtherKey:
        event.type = SDL_KEYDOWN;
        event.key.keysym.sym = kind == WindowTestEvent::EnterKey         ? SDLK_RETURN
                               : kind == WindowTestEvent::KeypadEnterKey ? SDLK_KP_ENTER
                                                                         : SDLK_F1;
        break;
    case WindowTestEvent::Close:
        event.type = SDL_WINDOWEVENT;
        event.window.event = SDL_WINDOWEVENT_CLOSE;
        break;
    case WindowTestEvent::Quit:
        event.type = SDL_QUIT;
        break;
    }
    // SDL gives 1 when the event was queued, 0 when a filter dropped it and a negative value on
    // failure.
    return state.sdl.PushEvent(&event) == 1;
}

#else // built without SDL2: there is never a window

bool WindowAvailable(std::string& reason) {
    reason = "built without SDL2";
    return false;
}

bool OpenWindow(const std::uint8_t*, int, int, std::string& reason) {
    return WindowAvailable(reason);
}

void CloseWindow() {}

void WindowPictureChanged() {}

bool WindowIsOpen() {
    return false;
}

// Returns at once without waiting, so a caller's loop must do its waiting elsewhere.
bool WindowPollKey(char&, int) {
    return false;
}

int WindowScale() {
    return 0;
}

bool WindowShownColour(int, int, std::uint8_t&, std::uint8_t&, std::uint8_t&) {
    return false;
}

bool PushWindowTestEvent(WindowTestEvent, std::string_view) {
    return false;
}

#endif

} // namespace zorbix
