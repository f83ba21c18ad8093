// A small X11 client for the end-to-end tests: finds the program's top-level windows by title, closes them
// the way a window manager would, and takes screenshots. Works without a window manager.
//
//   x11_helper list                                  titles of mapped windows, one per line
//   x11_helper wait-title TITLE SECONDS              exit 0 once a mapped window has TITLE
//   x11_helper wait-gone TITLE SECONDS               exit 0 once no mapped window has TITLE
//   x11_helper close TITLE                           sends WM_DELETE_WINDOW to the window
//   x11_helper screenshot OUT.png [TITLE]            the screen, or the window's area; prints distinct
//   colours
//   x11_helper click-colour TITLE RRGGBB N [CLICKS]  clicks the N-th area of that flat colour in the window
//                                                    (reading order; 0 = the largest), CLICKS times
//   x11_helper click-band TITLE RRGGBB [N [X0 Y0 X1 Y1]]
//                                                    clicks the middle of the N-th (from the top, 1 first)
//                                                    band of rows showing that colour, inside the window or
//                                                    its rectangle X0,Y0-X1,Y1
//   x11_helper geometry TITLE                        "X Y WIDTH HEIGHT" of the window on the screen
//   x11_helper click TITLE X Y                       clicks the point (X, Y) of the window
//   x11_helper count-colour TITLE RRGGBB             prints how many pixels of the window have that colour
//   x11_helper focus TITLE                           raises the window and gives it the keyboard
//   x11_helper type TEXT                             types printable ASCII text
//   x11_helper key NAME                              presses a key ("Return", "ctrl+a")
//   x11_helper keys TITLE KEY...                     focuses the window and presses keys as a keyboard
//                                                    does: "Tab", "Return", "space", "ctrl+a", "shift+Tab",
//                                                    "alt+f"
//   x11_helper type TITLE TEXT                       focuses the window and types the text (ASCII)

#include <QImage>

#include <QRect>

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <unordered_set>
#include <utility>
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

// What a window (or, without a title, the whole screen) shows, and where its top-left corner lies.
struct Grab {
    QImage image;
    int x = 0;
    int y = 0;
};

std::optional<Grab> grab(Display* dpy, const char* title) {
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
            return std::nullopt;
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
        return std::nullopt;
    }
    QImage out(width, height, QImage::Format_RGB32);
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
            out.setPixel(col, row,
                         qRgb(static_cast<int>(channel(pixel, image->red_mask)),
                              static_cast<int>(channel(pixel, image->green_mask)),
                              static_cast<int>(channel(pixel, image->blue_mask))));
        }
    }
    XDestroyImage(image);
    return Grab{out, x, y};
}

int screenshot(Display* dpy, const char* path, const char* title) {
    const auto shot = grab(dpy, title);
    if (!shot) {
        return 1;
    }
    std::unordered_set<uint32_t> colours;
    for (int row = 0; row < shot->image.height(); ++row) {
        for (int col = 0; col < shot->image.width(); ++col) {
            colours.insert(shot->image.pixel(col, row));
        }
    }
    if (!shot->image.save(QString::fromLocal8Bit(path), "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", path);
        return 1;
    }
    std::printf("%zu\n", colours.size());
    return 0;
}

// Moves the pointer to (x, y) on the screen and clicks the first button there, as a person would.
void click_at(Display* dpy, int x, int y, int clicks) {
    XTestFakeMotionEvent(dpy, -1, x, y, CurrentTime);
    XSync(dpy, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    for (int i = 0; i < clicks; ++i) {
        XTestFakeButtonEvent(dpy, 1, True, CurrentTime);
        XTestFakeButtonEvent(dpy, 1, False, CurrentTime);
        XSync(dpy, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Off to the screen's corner, so that no button stays in its hover colour for the next search.
    XTestFakeMotionEvent(dpy, -1, DisplayWidth(dpy, DefaultScreen(dpy)) - 1,
                         DisplayHeight(dpy, DefaultScreen(dpy)) - 1, CurrentTime);
    XSync(dpy, False);
}

// Clicks the point (x, y) of the window, counted from its top-left corner.
int click_in_window(Display* dpy, const char* title, int x, int y) {
    const auto window = find_window(dpy, title);
    if (!window) {
        std::fprintf(stderr, "no mapped window titled '%s'\n", title);
        return 1;
    }
    int left = 0;
    int top = 0;
    Window child = 0;
    XTranslateCoordinates(dpy, *window, DefaultRootWindow(dpy), 0, 0, &left, &top, &child);
    click_at(dpy, left + x, top + y, 1);
    return 0;
}

// Areas of exactly one colour (a flat button's face), as bounding boxes of their 4-connected pixels. Areas
// smaller than `min_pixels` (the edges of text drawn in that colour) are left out. Reading order.
std::vector<QRect> colour_areas(const QImage& image, QRgb colour, int min_pixels) {
    std::vector<QRect> areas;
    std::vector<char> seen(static_cast<size_t>(image.width()) * static_cast<size_t>(image.height()), 0);
    const auto at = [&](int col, int row) {
        return static_cast<size_t>(row) * image.width() + col;
    };
    for (int row = 0; row < image.height(); ++row) {
        for (int col = 0; col < image.width(); ++col) {
            if (seen[at(col, row)] || (image.pixel(col, row) & 0xffffff) != (colour & 0xffffff)) {
                continue;
            }
            QRect box(col, row, 1, 1);
            int pixels = 0;
            std::vector<QPoint> stack = {{col, row}};
            seen[at(col, row)] = 1;
            while (!stack.empty()) {
                const QPoint p = stack.back();
                stack.pop_back();
                ++pixels;
                box = box.united(QRect(p, QSize(1, 1)));
                for (const QPoint d : {QPoint(1, 0), QPoint(-1, 0), QPoint(0, 1), QPoint(0, -1)}) {
                    const QPoint n = p + d;
                    if (n.x() < 0 || n.y() < 0 || n.x() >= image.width() || n.y() >= image.height() ||
                        seen[at(n.x(), n.y())] || (image.pixel(n) & 0xffffff) != (colour & 0xffffff)) {
                        continue;
                    }
                    seen[at(n.x(), n.y())] = 1;
                    stack.push_back(n);
                }
            }
            if (pixels >= min_pixels) {
                areas.push_back(box);
            }
        }
    }
    return areas;
}

// Clicks the middle of an area of `hex` colour in the window: the `which`-th in reading order (1 = first),
// or the largest for 0.
int click_colour(Display* dpy, const char* title, const char* hex, int which, int clicks) {
    const auto shot = grab(dpy, title);
    if (!shot) {
        return 1;
    }
    const QRgb colour = static_cast<QRgb>(std::strtoul(hex, nullptr, 16));
    const std::vector<QRect> areas = colour_areas(shot->image, colour, 300);
    if (areas.empty() || which > static_cast<int>(areas.size())) {
        std::fprintf(stderr, "no area %d of colour %s in '%s' (%zu areas)\n", which, hex, title,
                     areas.size());
        return 1;
    }
    QRect target = which > 0 ? areas[static_cast<size_t>(which - 1)] : areas.front();
    if (which == 0) {
        for (const QRect& r : areas) {
            if (r.width() * r.height() > target.width() * target.height()) {
                target = r;
            }
        }
    }
    click_at(dpy, shot->x + target.center().x(), shot->y + target.center().y(), clicks);
    return 0;
}

// How many pixels of the window have exactly the `hex` colour.
int count_colour(Display* dpy, const char* title, const char* hex) {
    const auto shot = grab(dpy, title);
    if (!shot) {
        return 1;
    }
    const QRgb colour = static_cast<QRgb>(std::strtoul(hex, nullptr, 16)) & 0xffffff;
    long count = 0;
    for (int row = 0; row < shot->image.height(); ++row) {
        for (int col = 0; col < shot->image.width(); ++col) {
            count += (shot->image.pixel(col, row) & 0xffffff) == colour;
        }
    }
    std::printf("%ld\n", count);
    return 0;
}

// What a window manager does when the user picks a window: raise it and give it the keyboard.
int focus_window(Display* dpy, const char* title) {
    const auto window = find_window(dpy, title);
    if (!window) {
        std::fprintf(stderr, "no mapped window titled '%s'\n", title);
        return 1;
    }
    XRaiseWindow(dpy, *window);
    XSetInputFocus(dpy, *window, RevertToParent, CurrentTime);
    XSync(dpy, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    return 0;
}

void press_key(Display* dpy, KeySym keysym, bool shift, bool control, bool alt = false) {
    const KeyCode code = XKeysymToKeycode(dpy, keysym);
    const KeyCode shift_code = XKeysymToKeycode(dpy, XK_Shift_L);
    const KeyCode control_code = XKeysymToKeycode(dpy, XK_Control_L);
    const KeyCode alt_code = XKeysymToKeycode(dpy, XK_Alt_L);
    if (control) {
        XTestFakeKeyEvent(dpy, control_code, True, CurrentTime);
    }
    if (alt) {
        XTestFakeKeyEvent(dpy, alt_code, True, CurrentTime);
    }
    if (shift) {
        XTestFakeKeyEvent(dpy, shift_code, True, CurrentTime);
    }
    XTestFakeKeyEvent(dpy, code, True, CurrentTime);
    XTestFakeKeyEvent(dpy, code, False, CurrentTime);
    if (shift) {
        XTestFakeKeyEvent(dpy, shift_code, False, CurrentTime);
    }
    if (alt) {
        XTestFakeKeyEvent(dpy, alt_code, False, CurrentTime);
    }
    if (control) {
        XTestFakeKeyEvent(dpy, control_code, False, CurrentTime);
    }
    XSync(dpy, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

// Types printable ASCII text into the window that has the keyboard.
int type_text(Display* dpy, const char* text) {
    for (const char* c = text; *c != '\0'; ++c) {
        const auto keysym = static_cast<KeySym>(static_cast<unsigned char>(*c));
        const KeyCode code = XKeysymToKeycode(dpy, keysym);
        if (code == 0) {
            std::fprintf(stderr, "no key for '%c'\n", *c);
            return 1;
        }
        // A character that is not the key's first symbol needs Shift.
        const bool shift = XkbKeycodeToKeysym(dpy, code, 0, 0) != keysym;
        press_key(dpy, keysym, shift, false);
    }
    return 0;
}

// A named key ("Return", "Escape", "Tab"), with "ctrl+" in front for Control.
int send_key(Display* dpy, std::string name) {
    bool control = false;
    if (name.rfind("ctrl+", 0) == 0) {
        control = true;
        name = name.substr(5);
    }
    const KeySym keysym = XStringToKeysym(name.c_str());
    if (keysym == NoSymbol) {
        std::fprintf(stderr, "unknown key '%s'\n", name.c_str());
        return 1;
    }
    press_key(dpy, keysym, false, control);
    return 0;
}

// Several named keys into the window, each with optional "ctrl+", "alt+" and "shift+" in front.
int send_keys(Display* dpy, const char* title, char** keys, int count) {
    if (focus_window(dpy, title) != 0) {
        return 1;
    }
    for (int i = 0; i < count; ++i) {
        std::string name = keys[i];
        bool control = false;
        bool shift = false;
        bool alt = false;
        for (bool more = true; more;) {
            more = false;
            for (const auto& [prefix, flag] :
                 {std::pair<std::string, bool*>{"ctrl+", &control}, {"shift+", &shift}, {"alt+", &alt}}) {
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
        press_key(dpy, keysym, shift, control, alt);
        // Give the program time to act on the key before the next, as a person's typing does.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return 0;
}

std::optional<std::pair<XPoint, XPoint>> window_area(Display* dpy, const std::string& title) {
    const auto window = find_window(dpy, title);
    if (!window) {
        std::fprintf(stderr, "no mapped window titled '%s'\n", title.c_str());
        return std::nullopt;
    }
    XWindowAttributes attributes;
    XGetWindowAttributes(dpy, *window, &attributes);
    int x = 0;
    int y = 0;
    Window child = 0;
    XTranslateCoordinates(dpy, *window, DefaultRootWindow(dpy), 0, 0, &x, &y, &child);
    return std::pair{XPoint{static_cast<short>(x), static_cast<short>(y)},
                     XPoint{static_cast<short>(attributes.width), static_cast<short>(attributes.height)}};
}

int click_band(Display* dpy, const std::string& title, const std::string& hex, int band,
               std::optional<std::array<int, 4>> region) {
    const auto area = window_area(dpy, title);
    if (!area) {
        return 1;
    }
    int x0 = 0;
    int y0 = 0;
    int x1 = area->second.x;
    int y1 = area->second.y;
    if (region) {
        x0 = std::max(0, (*region)[0]);
        y0 = std::max(0, (*region)[1]);
        x1 = std::min(x1, (*region)[2]);
        y1 = std::min(y1, (*region)[3]);
    }
    if (x1 <= x0 || y1 <= y0) {
        std::fprintf(stderr, "empty region\n");
        return 1;
    }
    // The pointer goes out of the way first, so that no control shows its hover colour instead.
    XWindowAttributes root_attributes;
    XGetWindowAttributes(dpy, DefaultRootWindow(dpy), &root_attributes);
    XTestFakeMotionEvent(dpy, -1, root_attributes.width - 1, root_attributes.height - 1, CurrentTime);
    XSync(dpy, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    XImage* image =
        XGetImage(dpy, DefaultRootWindow(dpy), area->first.x + x0, area->first.y + y0,
                  static_cast<unsigned>(x1 - x0), static_cast<unsigned>(y1 - y0), AllPlanes, ZPixmap);
    if (image == nullptr) {
        std::fprintf(stderr, "cannot read the screen\n");
        return 1;
    }
    const unsigned long wanted = std::stoul(hex, nullptr, 16);
    const auto matches = [&](int col, int row) {
        const unsigned long pixel = XGetPixel(image, col, row);
        const auto channel = [pixel](unsigned long mask) {
            int shift = 0;
            while (mask != 0 && ((mask >> shift) & 1u) == 0) {
                ++shift;
            }
            return mask == 0 ? 0ul : ((pixel & mask) >> shift) * 255u / (mask >> shift);
        };
        return ((channel(image->red_mask) << 16) | (channel(image->green_mask) << 8) |
                channel(image->blue_mask)) == wanted;
    };
    // Bands: runs of rows that show the colour somewhere; each keeps the horizontal extent of its pixels.
    struct Band {
        int top, bottom, left, right;
    };
    std::vector<Band> bands;
    bool in_band = false;
    for (int row = 0; row < y1 - y0; ++row) {
        int left = -1;
        int right = -1;
        for (int col = 0; col < x1 - x0; ++col) {
            if (matches(col, row)) {
                left = left < 0 ? col : left;
                right = col;
            }
        }
        if (left < 0) {
            in_band = false;
            continue;
        }
        if (!in_band) {
            bands.push_back({row, row, left, right});
            in_band = true;
        }
        Band& b = bands.back();
        b.bottom = row;
        b.left = std::min(b.left, left);
        b.right = std::max(b.right, right);
    }
    XDestroyImage(image);
    if (band < 1 || static_cast<size_t>(band) > bands.size()) {
        std::fprintf(stderr, "colour #%s: %zu bands, band %d asked for\n", hex.c_str(), bands.size(), band);
        return 1;
    }
    const Band& b = bands[static_cast<size_t>(band - 1)];
    click_at(dpy, area->first.x + x0 + (b.left + b.right) / 2, area->first.y + y0 + (b.top + b.bottom) / 2,
             1);
    return 0;
}

int usage() {
    std::fprintf(
        stderr,
        "usage: x11_helper list | wait-title TITLE SECONDS | wait-gone TITLE SECONDS | "
        "close TITLE | screenshot OUT.png [TITLE] | click TITLE X Y | click-colour TITLE RRGGBB N [CLICKS] | "
        "click-band TITLE RRGGBB [N [X0 Y0 X1 Y1]] | geometry TITLE | count-colour TITLE RRGGBB | focus "
        "TITLE | type [TITLE] TEXT | key NAME | keys TITLE KEY...\n");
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
    } else if (command == "click-colour" && (argc == 5 || argc == 6)) {
        status = click_colour(dpy, argv[2], argv[3], std::atoi(argv[4]), argc == 6 ? std::atoi(argv[5]) : 1);
    } else if (command == "click-band" && (argc == 4 || argc == 5 || argc == 9)) {
        std::optional<std::array<int, 4>> region;
        if (argc == 9) {
            region = std::array<int, 4>{std::atoi(argv[5]), std::atoi(argv[6]), std::atoi(argv[7]),
                                        std::atoi(argv[8])};
        }
        status = click_band(dpy, argv[2], argv[3], argc >= 5 ? std::atoi(argv[4]) : 1, region);
    } else if (command == "geometry" && argc == 3) {
        const auto area = window_area(dpy, argv[2]);
        if (area) {
            std::printf("%d %d %d %d\n", area->first.x, area->first.y, area->second.x, area->second.y);
        }
        status = area ? 0 : 1;
    } else if (command == "click" && argc == 5) {
        status = click_in_window(dpy, argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
    } else if (command == "count-colour" && argc == 4) {
        status = count_colour(dpy, argv[2], argv[3]);
    } else if (command == "focus" && argc == 3) {
        status = focus_window(dpy, argv[2]);
    } else if (command == "type" && argc == 3) {
        status = type_text(dpy, argv[2]);
    } else if (command == "type" && argc == 4) {
        status = focus_window(dpy, argv[2]) == 0 ? type_text(dpy, argv[3]) : 1;
    } else if (command == "keys" && argc >= 4) {
        status = send_keys(dpy, argv[2], argv + 3, argc - 3);
    } else if (command == "key" && argc == 3) {
        status = send_key(dpy, argv[2]);
    } else {
        status = usage();
    }
    XCloseDisplay(dpy);
    return status;
}
