// Child processes and an Xlib client of the X server. Windows are found by polling, since no
// window manager runs to report them.
#include "tests/host/gui/support/x_display.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

// Starts and reaps child programs with fork, execve and waitpid, and reads other programs' windows
// through one Xlib connection. The waiting functions share a pattern: work out a deadline from
// now_seconds, look, sleep kPollInterval and look again. Window searches build on top_levels,
// which lists afresh each time, so a window may vanish before the next call uses it. Captures run
// from box through clipping to read_screen, which copies root window pixels into a RasterImage.
extern char** environ;

namespace mervato::gui_testing {

namespace {

// In seconds. A wait can overrun its deadline by about one interval, because the sleep does not
// look at the deadline.
constexpr double kPollInterval = 0.02;

// Ignores the errors of windows that disappear between listing and reading them.
int ignore_x_error(Display*, XErrorEvent*) { return 0; }

}  // namespace

double now_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void sleep_seconds(double seconds) {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

pid_t start_program(const std::vector<std::string>& command,
                    const std::vector<std::string>& environment, const std::string& folder,
                    const std::string& output_path) {
    // The child's environment is built before fork: only async-signal-safe calls follow it.
    std::vector<std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry) entries.emplace_back(*entry);
    // "LANG=de" drops an inherited "LANG=en" and appends itself; "LANG" alone has no equals sign,
    // so substr takes it whole and the entry is only dropped. The "=" added to the key keeps LANG
    // from matching "LANGUAGE=...".
    for (const std::string& change : environment) {
        const size_t equals = change.find('=');
        const std::string key = change.substr(0, equals) + "=";
        entries.erase(std::remove_if(entries.begin(), entries.end(),
                                     [&](const std::string& e) { return e.rfind(key, 0) == 0; }),
                      entries.end());
        if (equals != std::string::npos) entries.push_back(change);
    }
    // Pointers are taken only once entries is final, since a later push_back or erase could move
    // the strings they point into. execve needs both arrays to end in a null pointer.
    std::vector<char*> envp;
    for (std::string& e : entries) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> words = command;
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    const pid_t child = fork();
    // The parent leaves here with the child's id, or with -1 when fork failed; everything below
    // runs in the child.
    if (child != 0) return child;
    // The folder is entered first, so a relative output_path or program path is resolved inside
    // it. _exit skips the exit handlers and stdio buffers copied from the parent, which would
    // otherwise run or be written twice.
    if (!folder.empty() && chdir(folder.c_str()) != 0) _exit(126);
    if (!output_path.empty()) {
        const int fd = open(output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || dup2(fd, 1) < 0 || dup2(fd, 2) < 0) _exit(126);
        close(fd);
    }
    // Does not search PATH, and returns only on failure; the parent then sees exit status 127,
    // against 126 for a failed set-up step.
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
}

std::string fresh_folder(const std::string& name) {
    const std::string path = std::string(std::getenv("HOME")) + "/" + name;
    const std::string command = "rm -rf '" + path + "'";
    if (std::system(command.c_str()) != 0) return path;
    mkdir(path.c_str(), 0755);
    return path;
}

// The child is checked before the deadline, so even zero seconds gives one look. WNOHANG makes
// waitpid answer 0 while the child runs; true means the child has been reaped and its id is no
// longer valid.
bool wait_for_exit(pid_t child, double seconds, int* status) {
    const double deadline = now_seconds() + seconds;
    for (;;) {
        const pid_t done = waitpid(child, status, WNOHANG);
        if (done == child) return true;
        if (done < 0 && errno != EINTR) return false;
        if (now_seconds() > deadline) return false;
        sleep_seconds(kPollInterval);
    }
}

void kill_program(pid_t child) {
    // kill with 0 or a negative id would signal whole process groups, and start_program answers -1
    // on failure.
    if (child <= 0) return;
    int status = 0;
    if (waitpid(child, &status, WNOHANG) == child) return;
    kill(child, SIGKILL);
    // Blocks until the killed child has ended, so that no zombie stays behind.
    waitpid(child, &status, 0);
}

XDisplay::XDisplay() {
    display_ = XOpenDisplay(nullptr);
    // Xlib's default handler ends the process on a protocol error. The handler is process-wide,
    // not tied to this connection; failed requests then show only in their return values.
    if (display_ != nullptr) XSetErrorHandler(ignore_x_error);
}

XDisplay::~XDisplay() {
    if (display_ != nullptr) XCloseDisplay(display_);
}

std::vector<unsigned long> XDisplay::top_levels() {
    std::vector<unsigned long> windows;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    XSync(display_, False);
    if (XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count) ==
        0) {
        return windows;
    }
    for (unsigned k = 0; k < count; ++k) {
        XWindowAttributes attributes;
        // A zero answer means the window went away after the listing, so it is skipped.
        // InputOutput leaves out input-only windows, which have no pixels.
        if (XGetWindowAttributes(display_, children[k], &attributes) != 0 &&
            attributes.map_state == IsViewable && attributes.c_class == InputOutput) {
            windows.push_back(children[k]);
        }
    }
    if (children != nullptr) XFree(children);
    return windows;
}

std::string XDisplay::name(unsigned long window) {
    std::string title;
    const Atom net_wm_name = XInternAtom(display_, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display_, "UTF8_STRING", False);
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    // The length counts 32-bit units, so at most 4096 bytes of title are read. Xlib allocates data
    // even for an empty or differently typed property, hence the XFree outside the type check.
    if (XGetWindowProperty(display_, window, net_wm_name, 0, 1024, False, utf8, &type, &format,
                           &items, &after, &data) == Success &&
        data != nullptr) {
        if (type == utf8 && format == 8) title.assign(reinterpret_cast<char*>(data), items);
        XFree(data);
    }
    if (!title.empty()) return title;
    char* plain = nullptr;
    if (XFetchName(display_, window, &plain) != 0 && plain != nullptr) {
        title = plain;
        XFree(plain);
    }
    return title;
}

unsigned long XDisplay::wait_for_window(const std::string& title, double seconds) {
    const double deadline = now_seconds() + seconds;
    // Looks at least once, even with zero seconds. The title must match exactly, and of several
    // matches the lowest in the stacking order wins.
    do {
        for (unsigned long window : top_levels()) {
            if (name(window) == title) return window;
        }
        sleep_seconds(kPollInterval);
    } while (now_seconds() < deadline);
    return 0;
}

unsigned long XDisplay::wait_for_other_window(const std::vector<unsigned long>& known,
                                              double seconds) {
    const double deadline = now_seconds() + seconds;
    do {
        for (unsigned long window : top_levels()) {
            if (std::find(known.begin(), known.end(), window) == known.end()) return window;
        }
        sleep_seconds(kPollInterval);
    } while (now_seconds() < deadline);
    return 0;
}

bool XDisplay::wait_until_closed(unsigned long window, double seconds) {
    const double deadline = now_seconds() + seconds;
    do {
        const std::vector<unsigned long> windows = top_levels();
        if (std::find(windows.begin(), windows.end(), window) == windows.end()) return true;
        sleep_seconds(kPollInterval);
    } while (now_seconds() < deadline);
    return false;
}

bool XDisplay::box(unsigned long window, WindowBox* out) {
    XWindowAttributes attributes;
    Window child = 0;
    if (XGetWindowAttributes(display_, window, &attributes) == 0) return false;
    // The attributes' own x and y are relative to the parent window, so the window's origin is
    // translated to root coordinates instead.
    if (XTranslateCoordinates(display_, window, DefaultRootWindow(display_), 0, 0, &out->x,
                              &out->y, &child) == 0) {
        return false;
    }
    out->width = attributes.width;
    out->height = attributes.height;
    return true;
}

std::unique_ptr<RasterImage> read_screen(Display* display, int x, int y, int width,
                                         int height) {
    if (display == nullptr || width <= 0 || height <= 0) return nullptr;
    XSync(display, False);
    XImage* image = XGetImage(display, DefaultRootWindow(display), x, y,
                              static_cast<unsigned>(width), static_cast<unsigned>(height),
                              AllPlanes, ZPixmap);
    if (image == nullptr) return nullptr;
    auto picture = std::make_unique<RasterImage>(width, height);
    for (int j = 0; j < height; ++j) {
        // XGetPixel hides the image's byte order and row padding; the mask drops anything above
        // the 24 colour bits.
        for (int i = 0; i < width; ++i) {
            // The 24-bit TrueColor visual: red, green and blue masks in that order from the top.
            picture->set_pixel(i, j, static_cast<uint32_t>(XGetPixel(image, i, j) & 0xFFFFFF));
        }
    }
    XDestroyImage(image);
    return picture;
}

std::unique_ptr<RasterImage> XDisplay::capture(unsigned long window) {
    WindowBox on_screen;
    XSync(display_, False);
    if (!box(window, &on_screen)) return nullptr;
    // Clips to the screen, as XGetImage fails for a rectangle reaching past the root window. A
    // window at x = -20, 100 wide, gives left 0 and right 80: an 80 pixel wide picture whose
    // column 0 is the window's column 20.
    const int left = std::max(on_screen.x, 0);
    const int top = std::max(on_screen.y, 0);
    const int right = std::min(on_screen.x + on_screen.width, DisplayWidth(display_, 0));
    const int bottom = std::min(on_screen.y + on_screen.height, DisplayHeight(display_, 0));
    if (right <= left || bottom <= top) return nullptr;
    return read_screen(display_, left, top, right - left, bottom - top);
}

void XDisplay::focus(unsigned long window) {
    XSetInputFocus(display_, window, RevertToPointerRoot, CurrentTime);
    // Returns only after the server has handled the request, so keys sent next find the new focus.
    XSync(display_, False);
}

void XDisplay::request_close(unsigned long window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers the event to the client that created the
    // window. That program decides what to do with it, so callers have to wait for the window to
    // go.
    XSendEvent(display_, window, False, NoEventMask, &event);
    XSync(display_, False);
}

// The signed 64-bit result keeps -1 apart from every colour, white (0xFFFFFF) included.
int64_t XDisplay::pixel(unsigned long window, int x, int y) {
    XImage* image = XGetImage(display_, window, x, y, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr) return -1;
    const int64_t value = static_cast<int64_t>(XGetPixel(image, 0, 0) & 0xFFFFFF);
    XDestroyImage(image);
    return value;
}

}  // namespace mervato::gui_testing
