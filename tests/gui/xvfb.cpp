#include "gui/xvfb.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <dirent.h>
#include <fcntl.h>
#include <png.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace trvs::test {

namespace {

Display* dpy(void* display) { return static_cast<Display*>(display); }

// Windows come and go while the test looks at them: a request about one that just went fails,
// and that is an answer, not a reason to end the test program (Xlib's default).
int ignore_errors(Display*, XErrorEvent*) { return 0; }

// The result borrows the strings' buffers, so `texts` must outlive it and stay unmodified. The
// closing null marks the end of the list for posix_spawn.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (auto& t : texts) out.push_back(t.data());
  out.push_back(nullptr);
  return out;
}

std::string window_title(Display* display, Window window) {
  const Atom net_wm_name = XInternAtom(display, "_NET_WM_NAME", False);
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  std::string title;
  // The length is counted in 32-bit units, so 1024 reads at most 4096 bytes of title. A window
  // without this property also gives Success but leaves `data` null, which leads to the older
  // WM_NAME below.
  if (XGetWindowProperty(display, window, net_wm_name, 0, 1024, False, utf8, &type, &format, &count, &after, &data) ==
          Success &&
      data) {
    title.assign(reinterpret_cast<char*>(data), count);
    XFree(data);
    return title;
  }
  char* name = nullptr;
  if (XFetchName(display, window, &name) && name) {
    title = name;
    XFree(name);
  }
  return title;
}

// The viewable window titled `title`, searched from the root down.
std::optional<Window> find(Display* display, Window window, const std::string& title, int depth) {
  XWindowAttributes attributes;
  // The root is at depth 0 and is never a match itself. IsViewable also requires the ancestors to
  // be mapped, so a window inside a hidden parent is passed over.
  if (depth > 0 && XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable &&
      window_title(display, window) == title)
    return window;
  // Windows at depth 3 are still compared, but their children are not visited. This leaves room
  // for a few layers of window-manager frames around an application window.
  if (depth >= 3) return std::nullopt;
  Window root, parent, *kids = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, window, &root, &parent, &kids, &count)) return std::nullopt;
  std::optional<Window> found;
  for (unsigned i = 0; i < count && !found; ++i) found = find(display, kids[i], title, depth + 1);
  if (kids) XFree(kids);
  return found;
}

}  // namespace

// Pixels lie row by row, three bytes each, and come back as 0xRRGGBB. With a width of 10, the
// pixel (2, 1) starts at byte (1 * 10 + 2) * 3 = 36. The coordinates must lie inside the picture.
std::uint32_t Picture::at(int x, int y) const {
  const std::size_t i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 3;
  return (std::uint32_t{rgb[i]} << 16) | (std::uint32_t{rgb[i + 1]} << 8) | rgb[i + 2];
}

Xvfb::Xvfb(int width, int height) {
  // Both ends away from the low numbers and closed on exec: only the copy made as fd 3 reaches
  // the server.
  int low[2];
  if (pipe(low) != 0) throw std::runtime_error("pipe failed");
  // F_DUPFD_CLOEXEC takes the lowest free number from 10 up, clear of 0 to 3, which the child's
  // file actions below replace.
  const int fds[2] = {fcntl(low[0], F_DUPFD_CLOEXEC, 10), fcntl(low[1], F_DUPFD_CLOEXEC, 10)};
  close(low[0]);
  close(low[1]);
  std::vector<std::string> argv{"/usr/bin/Xvfb", "-displayfd", "3", "-screen", "0",
                                std::to_string(width) + "x" + std::to_string(height) + "x24", "-nolisten", "tcp"};
  auto args = pointers(argv);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
  const int rc = posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop its write end, or the read below would never see end of file if the
  // server died before writing its number.
  close(fds[1]);
  // posix_spawn returns the error number itself, so the message is made from `rc` and not from
  // errno.
  if (rc != 0) {
    close(fds[0]);
    throw std::runtime_error(std::string("cannot start Xvfb: ") + std::strerror(rc));
  }
  // The server writes its display number once it takes clients.
  std::string number;
  // Reads until the newline or end of file, so the constructor blocks until the server is ready or
  // gone. An early exit leaves `number` empty.
  char c;
  while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  // A server that cannot be used does not outlive the failed constructor.
  auto fail = [this](const std::string& why) {
    // The destructor does not run for an object whose constructor threw, so the child has to be
    // ended and reaped here.
    kill(pid_, SIGTERM);
    int status;
    waitpid(pid_, &status, 0);
    throw std::runtime_error(why);
  };
  if (number.empty()) fail("Xvfb gave no display number");
  name_ = ":" + number;
  // The handler applies to the whole process, not just to this display.
  XSetErrorHandler(ignore_errors);
  display_ = XOpenDisplay(name_.c_str());
  if (!display_) fail("cannot open display " + name_);
}

Xvfb::~Xvfb() {
  // The connection closes before the server is stopped: XCloseDisplay talks to the server, and a
  // broken connection makes Xlib end the program by default.
  if (display_) XCloseDisplay(dpy(display_));
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int status;
    waitpid(pid_, &status, 0);
  }
}

std::optional<Rect> Xvfb::find_window(const std::string& title) const {
  Display* d = dpy(display_);
  const Window root = DefaultRootWindow(d);
  auto window = find(d, root, title, 0);
  if (!window) return std::nullopt;
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(d, *window, &attributes)) return std::nullopt;
  int x = 0, y = 0;
  Window child;
  // The attributes give a position relative to the parent, which may be a window-manager frame, so
  // the window's origin is translated to the root. Without borders, a window at (0, 20) inside a
  // frame at (100, 50) yields (100, 70).
  XTranslateCoordinates(d, *window, root, 0, 0, &x, &y, &child);
  return Rect{x, y, attributes.width, attributes.height};
}

std::optional<std::pair<int, int>> Xvfb::min_size(const std::string& title) const {
  Display* d = dpy(display_);
  auto window = find(d, DefaultRootWindow(d), title, 0);
  if (!window) return std::nullopt;
  XSizeHints hints{};
  long supplied = 0;
  // A window may have size hints without a minimum, and then the flag is unset and the two fields
  // mean nothing.
  if (!XGetWMNormalHints(d, *window, &hints, &supplied) || !(hints.flags & PMinSize)) return std::nullopt;
  return std::pair{hints.min_width, hints.min_height};
}

bool Xvfb::has_icon(const std::string& title) const {
  Display* d = dpy(display_);
  auto window = find(d, DefaultRootWindow(d), title, 0);
  if (!window) return false;
  Atom type;
  int format;
  unsigned long count = 0, after;
  unsigned char* data = nullptr;
  // Asks for just the first two values, the width and height that head the icon data. A count of 2
  // therefore shows that an icon is present without fetching its pixels.
  const bool found = XGetWindowProperty(d, *window, XInternAtom(d, "_NET_WM_ICON", False), 0, 2, False,
                                        XA_CARDINAL, &type, &format, &count, &after, &data) == Success &&
                     count == 2;
  if (data) XFree(data);
  return found;
}

// Asks the application to close the window, as a window manager would. True means that the request
// was sent, not that the window has gone, so callers have to wait for the effect.
bool Xvfb::close_window(const std::string& title) const {
  Display* d = dpy(display_);
  auto window = find(d, DefaultRootWindow(d), title, 0);
  if (!window) return false;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = *window;
  event.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // With an empty event mask the event goes to the client that created the window.
  const bool sent = XSendEvent(d, *window, False, NoEventMask, &event) != 0;
  XFlush(d);
  return sent;
}

bool Xvfb::press_key(const std::string& title, const char* keysym, bool shift) const {
  Display* d = dpy(display_);
  auto window = find(d, DefaultRootWindow(d), title, 0);
  const KeyCode key = XKeysymToKeycode(d, XStringToKeysym(keysym));
  const KeyCode shift_key = XKeysymToKeycode(d, XK_Shift_L);
  // A key code of 0 means that the name is unknown or that no key on this keyboard produces it.
  if (!window || key == 0) return false;
  XSetInputFocus(d, *window, RevertToParent, CurrentTime);
  // Faked keys go to whichever window has the focus, so the server must have handled the focus
  // change first.
  XSync(d, False);
  bool pressed = !shift || XTestFakeKeyEvent(d, shift_key, True, CurrentTime);
  pressed = pressed && XTestFakeKeyEvent(d, key, True, CurrentTime) && XTestFakeKeyEvent(d, key, False, CurrentTime);
  // The release is called before `pressed` is tested, so it happens even when an earlier step
  // failed. Otherwise shift could stay down and alter later keys.
  if (shift) pressed = XTestFakeKeyEvent(d, shift_key, False, CurrentTime) && pressed;
  XFlush(d);
  return pressed;
}

bool Xvfb::click(const std::string& title, int x, int y) const {
  Display* d = dpy(display_);
  auto window = find(d, DefaultRootWindow(d), title, 0);
  if (!window) return false;
  int at_x = 0, at_y = 0;
  Window child;
  // The caller's point is relative to the window, while the faked motion takes screen coordinates.
  // For a window at (100, 70), a click at (5, 5) moves the pointer to (105, 75).
  XTranslateCoordinates(d, *window, DefaultRootWindow(d), x, y, &at_x, &at_y, &child);
  const bool clicked = XTestFakeMotionEvent(d, -1, at_x, at_y, CurrentTime) &&
                       XTestFakeButtonEvent(d, 1, True, CurrentTime) && XTestFakeButtonEvent(d, 1, False, CurrentTime);
  XFlush(d);
  return clicked;
}

bool Xvfb::move_pointer(int x, int y) const {
  Display* d = dpy(display_);
  const bool moved = XTestFakeMotionEvent(d, -1, x, y, CurrentTime);
  XFlush(d);
  return moved;
}

// True means that the window was found and the request sent; the new geometry may not be in place
// yet.
bool Xvfb::place_window(const std::string& title, const Rect& where) const {
  Display* d = dpy(display_);
  auto window = find(d, DefaultRootWindow(d), title, 0);
  if (!window) return false;
  XMoveResizeWindow(d, *window, where.x, where.y, static_cast<unsigned>(where.width), static_cast<unsigned>(where.height));
  XFlush(d);
  return true;
}

Picture Xvfb::screenshot(const std::filesystem::path& png) const {
  const Finished shot = run_program({"/usr/bin/import", "-display", name_, "-window", "root", png.string()},
                                    png.parent_path());
  if (shot.code != 0) throw std::runtime_error("import failed: " + shot.err);
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, png.c_str())) throw std::runtime_error("cannot read " + png.string());
  image.format = PNG_FORMAT_RGB;
  Picture picture;
  picture.width = static_cast<int>(image.width);
  picture.height = static_cast<int>(image.height);
  // The format must be set before this, as the size is computed from it. RGB takes three bytes a
  // pixel, so 1280 by 720 needs 2764800 bytes, and the rows are packed without padding as
  // Picture::at expects.
  picture.rgb.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, picture.rgb.data(), 0, nullptr)) {
    png_image_free(&image);
    throw std::runtime_error("cannot decode " + png.string());
  }
  return picture;
}

Background::Background(const std::vector<std::string>& argv, const std::filesystem::path& cwd, const EnvChanges& env) {
  // A group of its own, so that whatever it started goes with it.
  pid_ = start_program(argv, cwd, env, streams_ / "out", streams_ / "err", true);
}

Background::~Background() {
  // Once the process has been reaped its number may be reused, so a finished one is not signalled
  // again. The negative number addresses the whole group.
  if (!finished_ && pid_ > 0) {
    kill(-pid_, SIGKILL);
    int status;
    waitpid(pid_, &status, 0);
  }
}

// A zero timeout polls once. If the process has ended, this also reaps it and stores its result
// for later calls to wait.
bool Background::running() { return !wait(std::chrono::milliseconds(0)); }

std::optional<Finished> Background::wait(std::chrono::milliseconds timeout) {
  if (finished_) return finished_;
  const auto until = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int status = 0;
    const pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      Finished f;
      // A process ended by a signal gets 128 plus the signal number, as in a shell: SIGKILL, which
      // is 9, gives 137.
      f.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      f.out = read_bytes(streams_ / "out");
      f.err = read_bytes(streams_ / "err");
      // A process can be reaped only once, so the result is kept for later calls.
      finished_ = f;
      // Helpers it left behind (the web engine's processes end with it; this is for certain).
      kill(-pid_, SIGKILL);
      return finished_;
    }
    // The deadline is checked after the poll, so even a timeout of zero looks once. The sleep is
    // not shortened near the deadline, so a wait can overrun by about 50 ms.
    if (std::chrono::steady_clock::now() >= until) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// Reads the file afresh, so it can be called while the program runs and gives what has been
// written so far.
std::string Background::err() const {
  std::ifstream in(streams_ / "err", std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The entries are NAME=value strings separated by null bytes. The result is empty if the process
// has gone or its environment may not be read.
std::vector<std::string> process_environment(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
  std::vector<std::string> vars;
  for (std::string entry; std::getline(in, entry, '\0');) vars.push_back(entry);
  return vars;
}

// Finds direct children only, not their descendants. The scan is no snapshot: processes may start
// or end during it.
std::vector<pid_t> children(pid_t pid) {
  std::vector<pid_t> out;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "stat");
    std::string stat;
    std::getline(in, stat);
    // pid (comm) state ppid ...: the name may hold spaces and parentheses, so read after the last ')'.
    const auto close = stat.rfind(')');
    // A process that ended since the directory was listed leaves an empty line, and is skipped.
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 1));
    std::string state;
    long parent = 0;
    // For "42 (a) b) S 7" the text after the last parenthesis is " S 7", giving state S and parent
    // 7.
    rest >> state >> parent;
    if (parent == pid) out.push_back(static_cast<pid_t>(std::stol(name)));
  }
  return out;
}

}  // namespace trvs::test
