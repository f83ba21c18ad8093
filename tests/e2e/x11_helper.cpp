// A small X11 client for the end-to-end tests: finds the program's top-level windows by title, closes them
// the way a window manager would, and takes screenshots. Works without a window manager.
//
//   x11_helper list                                  titles of mapped windows, one per line
//   x11_helper wait-title TITLE SECONDS              exit 0 once a mapped window has TITLE
//   x11_helper wait-gone TITLE SECONDS               exit 0 once no mapped window has TITLE
//   x11_helper close TITLE                           sends WM_DELETE_WINDOW to the window
//   x11_helper screenshot OUT.png [TITLE]            the screen, or the window's area; prints distinct
//   colours
//   x11_helper keys TITLE KEY...                     focuses the window and presses keys as a keyboard
//                                                    does (XTest): "Tab", "Return", "space", "ctrl+a"
//   x11_helper type TITLE TEXT                       focuses the window and types the text (ASCII)

#include <QImage>

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

namespace {

struct Found {
    Window window;
    std::string title;
};

std::optional<std::string> window_title(Display* dpy, Window window) {
    const Atom net_wm_name = XInternAtom(dpy, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(dpy, "UTF8_STRING", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(dpy, window, net_wm_name, 0, 4096, False, utf8, &type, &format, &count, &after,
                           &data) == Success &&
        data != nullptr) {
        std::string title(reinterpret_cast<char*>(data), count);
        XFree(data);
        if (type == utf8) {
            return title;
        }
    }
    char* name = nullptr;
    if (XFetchName(dpy, window, &name) != 0 && name != nullptr) {
        std::string title(name);
        XFree(name);
        return title;
    }
    return std::nullopt;
}

// Every viewable window with a title, searched through the whole tree so that a window manager's frames,
// when there is one, do not hide the program's windows.
void collect(Display* dpy, Window window, std::vector<Found>& out) {
    XWindowAttributes attributes;
    if (XGetWindowAttributes(dpy, window, &attributes) == 0 || attributes.map_state != IsViewable) {
        return;
    }
    if (auto title = window_title(dpy, window)) {
        out.push_back({window, *title});
    }
    Window root_return = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(dpy, window, &root_return, &parent, &children, &count) != 0) {
        for (unsigned int i = 0; i < count; ++i) {
            collect(dpy, children[i], out);
        }
        if (children != nullptr) {
            XFree(children);
        }
    }
}

std::vector<Found> mapped_windows(Display* dpy) {
    std::vector<Found> found;
    Window root_return = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(dpy, DefaultRootWindow(dpy), &root_return, &parent, &children, &count) != 0) {
        for (unsigned int i = 0; i < count; ++i) {
            collect(dpy, children[i], found);
        }
        if (children != nullptr) {
            XFree(children);
        }
    }
    return found;
}

std::optional<Window> find_window(Display* dpy, const std::string& title) {
    for (const Found& f : mapped_windows(dpy)) {
        if (f.title == title) {
            return f.window;
        }
    }
    return std::nullopt;
}

bool wait_for(Display* dpy, const std::string& title, double seconds, bool present) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (true) {
        XSync(dpy, False);
        if (find_window(dpy, title).has_value() == present) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

int close_window(Display* dpy, const std::string& title) {
    const auto window = find_window(dpy, title);
    if (!window) {
        std::fprintf(stderr, "no mapped window titled '%s'\n", title.c_str());
        return 1;
    }
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = *window;
    event.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(dpy, *window, False, NoEventMask, &event);
    XSync(dpy, False);
    return 0;
}

int screenshot(Display* dpy, const char* path, const char* title) {
    const Window root = DefaultRootWindow(dpy);
    XWindowAttributes root_attributes;
    XGetWindowAttributes(dpy, root, &root_attributes);
    int x = 0;
    int y = 0;
    int width = root_attributes.width;
    int height = root_attributes.height;
    if (title != nullptr) {
        const auto window = find_window(dpy, title);
        if (!window) {
            std::fprintf(stderr, "no mapped window titled '%s'\n", title);
            return 1;
        }
        XWindowAttributes attributes;
        XGetWindowAttributes(dpy, *window, &attributes);
        Window child = 0;
        XTranslateCoordinates(dpy, *window, root, 0, 0, &x, &y, &child);
        width = attributes.width;
        height = attributes.height;
        // Only what lies on the screen can be read.
        if (x < 0) {
            width += x;
            x = 0;
        }
        if (y < 0) {
            height += y;
            y = 0;
        }
        width = std::min(width, root_attributes.width - x);
        height = std::min(height, root_attributes.height - y);
    }
    XImage* image = XGetImage(dpy, root, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height),
                              AllPlanes, ZPixmap);
    if (image == nullptr) {
        std::fprintf(stderr, "cannot read the screen\n");
        return 1;
    }
    QImage out(width, height, QImage::Format_RGB32);
    std::unordered_set<uint32_t> colours;
    const auto channel = [](unsigned long pixel, unsigned long mask) {
        if (mask == 0) {
            return 0u;
        }
        int shift = 0;
        while (((mask >> shift) & 1u) == 0) {
            ++shift;
        }
        const unsigned long max = mask >> shift;
        return static_cast<unsigned>(((pixel & mask) >> shift) * 255u / max);
    };
    for (int row = 0; row < height; ++row) {
        for (int col = 0; col < width; ++col) {
            const unsigned long pixel = XGetPixel(image, col, row);
            const QRgb rgb = qRgb(static_cast<int>(channel(pixel, image->red_mask)),
                                  static_cast<int>(channel(pixel, image->green_mask)),
                                  static_cast<int>(channel(pixel, image->blue_mask)));
            out.setPixel(col, row, rgb);
            colours.insert(rgb);
        }
    }
    XDestroyImage(image);
    if (!out.save(QString::fromLocal8Bit(path), "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", path);
        return 1;
    }
    std::printf("%zu\n", colours.size());
    return 0;
}

// Gives the keyboard to the window, as a window manager does on a click, and waits until the server has
// done it.
bool focus_window(Display* dpy, const std::string& title) {
    const auto window = find_window(dpy, title);
    if (!window) {
        std::fprintf(stderr, "no mapped window titled '%s'\n", title.c_str());
        return false;
    }
    XRaiseWindow(dpy, *window);
    XSetInputFocus(dpy, *window, RevertToParent, CurrentTime);
    XSync(dpy, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    return true;
}

void press(Display* dpy, KeySym keysym, bool shift, bool ctrl) {
    const KeyCode code = XKeysymToKeycode(dpy, keysym);
    const KeyCode shift_code = XKeysymToKeycode(dpy, XK_Shift_L);
    const KeyCode ctrl_code = XKeysymToKeycode(dpy, XK_Control_L);
    if (ctrl) {
        XTestFakeKeyEvent(dpy, ctrl_code, True, CurrentTime);
    }
    if (shift) {
        XTestFakeKeyEvent(dpy, shift_code, True, CurrentTime);
    }
    XTestFakeKeyEvent(dpy, code, True, CurrentTime);
    XTestFakeKeyEvent(dpy, code, False, CurrentTime);
    if (shift) {
        XTestFakeKeyEvent(dpy, shift_code, False, CurrentTime);
    }
    if (ctrl) {
        XTestFakeKeyEvent(dpy, ctrl_code, False, CurrentTime);
    }
    XSync(dpy, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
}

// Whether typing `keysym` needs Shift on the server's keyboard map.
bool needs_shift(Display* dpy, KeySym keysym) {
    const KeyCode code = XKeysymToKeycode(dpy, keysym);
    return XkbKeycodeToKeysym(dpy, code, 0, 0) != keysym && XkbKeycodeToKeysym(dpy, code, 0, 1) == keysym;
}

int send_keys(Display* dpy, const std::string& title, char** keys, int count) {
    if (!focus_window(dpy, title)) {
        return 1;
    }
    for (int i = 0; i < count; ++i) {
        std::string name = keys[i];
        bool ctrl = false;
        bool shift = false;
        for (bool more = true; more;) {
            more = false;
            for (const auto& [prefix, flag] :
                 {std::pair<std::string, bool*>{"ctrl+", &ctrl}, {"shift+", &shift}}) {
                if (name.rfind(prefix, 0) == 0) {
                    *flag = true;
                    name.erase(0, prefix.size());
                    more = true;
                }
            }
        }
        const KeySym keysym = XStringToKeysym(name.c_str());
        if (keysym == NoSymbol || XKeysymToKeycode(dpy, keysym) == 0) {
            std::fprintf(stderr, "unknown key '%s'\n", keys[i]);
            return 1;
        }
        press(dpy, keysym, shift, ctrl);
    }
    return 0;
}

int type_text(Display* dpy, const std::string& title, const std::string& text) {
    if (!focus_window(dpy, title)) {
        return 1;
    }
    for (const char c : text) {
        // Latin-1 key symbols have the character's own code.
        const auto keysym = static_cast<KeySym>(static_cast<unsigned char>(c));
        if (XKeysymToKeycode(dpy, keysym) == 0) {
            std::fprintf(stderr, "cannot type '%c'\n", c);
            return 1;
        }
        press(dpy, keysym, needs_shift(dpy, keysym), false);
    }
    return 0;
}

int usage() {
    std::fprintf(stderr, "usage: x11_helper list | wait-title TITLE SECONDS | wait-gone TITLE SECONDS | "
                         "close TITLE | screenshot OUT.png [TITLE] | keys TITLE KEY... | type TITLE TEXT\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        return usage();
    }
    Display* dpy = XOpenDisplay(nullptr);
    if (dpy == nullptr) {
        std::fprintf(stderr, "cannot open display\n");
        return 2;
    }
    const std::string command = argv[1];
    int status = 2;
    if (command == "list" && argc == 2) {
        for (const Found& f : mapped_windows(dpy)) {
            std::printf("%s\n", f.title.c_str());
        }
        status = 0;
    } else if ((command == "wait-title" || command == "wait-gone") && argc == 4) {
        const bool present = command == "wait-title";
        status = wait_for(dpy, argv[2], std::atof(argv[3]), present) ? 0 : 1;
        if (status != 0) {
            std::fprintf(stderr, "timed out waiting for '%s' to %s\n", argv[2], present ? "appear" : "go");
        }
    } else if (command == "close" && argc == 3) {
        status = close_window(dpy, argv[2]);
    } else if (command == "screenshot" && (argc == 3 || argc == 4)) {
        status = screenshot(dpy, argv[2], argc == 4 ? argv[3] : nullptr);
    } else if (command == "keys" && argc >= 4) {
        status = send_keys(dpy, argv[2], argv + 3, argc - 3);
    } else if (command == "type" && argc == 4) {
        status = type_text(dpy, argv[2], argv[3]);
    } else {
        status = usage();
    }
    XCloseDisplay(dpy);
    return status;
}
