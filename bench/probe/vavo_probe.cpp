// vavo-probe: what a user waits for, seen from outside the program.
//
//   vavo-probe --vavo=build/bin/vavo --store=DIR [--big-store=DIR] [--iterations=N]
//
// Starts its own Xvfb, copies the program next to the store of DIR (a program folder made
// by vavo-sample, whose database/ then makes the copy portable), starts it there with
// per-user folders of the run's own, and drives it with XTEST as a user would. Each step
// is timed from the input to the last pixel the step changed: the screen (or the window)
// is grabbed through MIT-SHM about once a millisecond until it has changed and then stayed
// the same for a quiet period; the step's time is when the grab that first showed the final
// picture returned. The program's own code is not touched and prints nothing for the probe.
//
// The controls are found by the window's designed geometry: with no saved layout (the run's
// configuration folder starts empty) the main window is 800 x 600 at the centre of the
// screen, the top bar 73 pixels high with the sector picker at x 184 and the topic picker
// at x 488 (y 36), the title list on the left below it. The window's place is read from the
// X server, so only offsets inside it are assumed.
//
// Steps: start (exec to the window drawn and still), sector and topic accepted in their
// dropped-down lists (Down or Up, then Enter), a title clicked in the list, the next title
// by the Down key (Up on the way back), the same two on a store of large bodies, and search
// typing (Ctrl+F, a word typed; from its last key to the result list drawn). Then the peak
// resident memory of the program (VmHWM) after start and the switches. The baseline is a
// step that costs the program almost nothing: the highlight moved in a dropped-down list.
//
// With --busy-seconds=S the probe only starts the program and switches titles until S
// seconds have passed since the exec: on a store opened for the first time, that is what a
// user feels while the index build and the start-up check and backup run.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <sys/ipc.h>
#include <sys/prctl.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// The main window's designed geometry (see the header).
constexpr int kWindowW = 800;
constexpr int kWindowH = 600;
constexpr int kTopBarH = 73;
constexpr int kSectorPickerX = 184 + 120;
constexpr int kTopicPickerX = 488 + 120;
constexpr int kPickerY = 36 + 9;
constexpr int kTitleRowH = 14;  // rows of the title list, measured on a screenshot
constexpr int kBodyX = 500;     // a point in the body pane, away from the lists
constexpr int kBodyY = 400;

struct Options {
    std::string vavo;
    std::string store;
    std::string bigStore;
    std::string vavoStore;  // vavo-store, for the search index; next to vavo by default
    std::string shots;      // a folder for screenshots (PPM) of each phase, when given
    int iterations = 20;
    int starts = 5;
    int searches = 10;
    int busySeconds = 0;  // only the first seconds after a start, title after title
    bool reindex = true;
    int screenW = 1024;
    int screenH = 768;
};

[[noreturn]] void die(const std::string &message)
{
    std::fprintf(stderr, "vavo-probe: %s\n", message.c_str());
    std::exit(1);
}

double msSince(Clock::time_point t0, Clock::time_point t)
{
    return std::chrono::duration<double, std::milli>(t - t0).count();
}

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

std::string loadAverage()
{
    std::ifstream in("/proc/loadavg");
    std::string a, b, c;
    in >> a >> b >> c;
    return a + " " + b + " " + c;
}

std::string readFile(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A field of /proc/PID/status in kB, -1 when absent.
long statusKb(pid_t pid, const char *field)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(in, line)) {
        if (line.rfind(key, 0) == 0)
            return std::atol(line.c_str() + key.size());
    }
    return -1;
}

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
};

// ---- the X server ------------------------------------------------------------------------

class Xvfb {
public:
    Xvfb(int w, int h)
    {
        int fds[2];
        if (pipe(fds) != 0)
            die("pipe failed");
        m_pid = fork();
        if (m_pid < 0)
            die("fork failed");
        if (m_pid == 0) {
            // A probe that is killed takes its server with it.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            const std::string screen = std::to_string(w) + "x" + std::to_string(h) + "x24";
            const int null = open("/dev/null", O_WRONLY);
            if (null >= 0) {
                dup2(null, 1);
                dup2(null, 2);
            }
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
                   "-noreset", static_cast<char *>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        std::string number;
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(fds[0]);
        if (number.empty()) {
            int status = 0;
            waitpid(m_pid, &status, 0);
            m_pid = -1;
            die("Xvfb did not start (is the xvfb package installed?), status " + std::to_string(status));
        }
        m_display = ":" + number;
    }
    ~Xvfb()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }
    const std::string &display() const { return m_display; }

private:
    pid_t m_pid = -1;
    std::string m_display;
};

// Grabs of one rectangle of the screen through a shared-memory image.
class Grabber {
public:
    Grabber(Display *dpy, Rect r) : m_dpy(dpy), m_rect(r)
    {
        const int screen = DefaultScreen(dpy);
        m_image = XShmCreateImage(dpy, DefaultVisual(dpy, screen), DefaultDepth(dpy, screen), ZPixmap, nullptr,
                                  &m_shm, r.w, r.h);
        if (!m_image)
            die("XShmCreateImage failed");
        m_shm.shmid = shmget(IPC_PRIVATE, size_t(m_image->bytes_per_line) * r.h, IPC_CREAT | 0600);
        if (m_shm.shmid < 0)
            die("shmget failed");
        m_shm.shmaddr = m_image->data = static_cast<char *>(shmat(m_shm.shmid, nullptr, 0));
        m_shm.readOnly = False;
        if (!XShmAttach(dpy, &m_shm))
            die("XShmAttach failed");
        XSync(dpy, False);
        shmctl(m_shm.shmid, IPC_RMID, nullptr);
    }
    ~Grabber()
    {
        XShmDetach(m_dpy, &m_shm);
        XSync(m_dpy, False);
        XDestroyImage(m_image);
        shmdt(m_shm.shmaddr);
    }
    Grabber(const Grabber &) = delete;
    Grabber &operator=(const Grabber &) = delete;

    void grab() { XShmGetImage(m_dpy, DefaultRootWindow(m_dpy), m_image, m_rect.x, m_rect.y, AllPlanes); }
    size_t bytes() const { return size_t(m_image->bytes_per_line) * m_rect.h; }
    const char *data() const { return m_image->data; }
    const Rect &rect() const { return m_rect; }

    // The picture as a PPM file.
    void save(const std::string &path) const
    {
        std::FILE *f = std::fopen(path.c_str(), "wb");
        if (!f)
            return;
        std::fprintf(f, "P6\n%d %d\n255\n", m_rect.w, m_rect.h);
        for (int y = 0; y < m_rect.h; ++y) {
            for (int x = 0; x < m_rect.w; ++x) {
                const unsigned long p = XGetPixel(m_image, x, y);
                const unsigned char rgb[3] = {static_cast<unsigned char>(p >> 16), static_cast<unsigned char>(p >> 8),
                                              static_cast<unsigned char>(p)};
                std::fwrite(rgb, 1, 3, f);
            }
        }
        std::fclose(f);
    }

private:
    Display *m_dpy;
    Rect m_rect;
    XImage *m_image = nullptr;
    XShmSegmentInfo m_shm{};
};

// ---- the program under test --------------------------------------------------------------

class Program {
public:
    Program(const Options &o, const std::string &folder, const std::string &display, const std::string &home)
    {
        // The copy next to the store: the program's folder is that of its executable.
        const fs::path exe = fs::path(folder) / "vavo";
        std::error_code ec;
        fs::copy_file(o.vavo, exe, fs::copy_options::overwrite_existing, ec);
        if (ec)
            die("cannot copy " + o.vavo + " to " + exe.string() + ": " + ec.message());
        m_stderr = home + "/vavo-stderr.txt";
        m_start = Clock::now();
        m_pid = fork();
        if (m_pid < 0)
            die("fork failed");
        if (m_pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            setenv("DISPLAY", display.c_str(), 1);
            setenv("QT_QPA_PLATFORM", "xcb", 1);
            unsetenv("WAYLAND_DISPLAY");
            setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
            setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
            setenv("XDG_CACHE_HOME", (home + "/cache").c_str(), 1);
            setenv("XDG_RUNTIME_DIR", (home + "/runtime").c_str(), 1);
            setenv("NO_AT_BRIDGE", "1", 1);
            const int err = open(m_stderr.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (err >= 0) {
                dup2(err, 1);
                dup2(err, 2);
            }
            const std::string path = exe.string();
            execl(path.c_str(), path.c_str(), static_cast<char *>(nullptr));
            _exit(127);
        }
    }
    ~Program() { stop(); }

    pid_t pid() const { return m_pid; }
    Clock::time_point started() const { return m_start; }

    // Fails the run, with the program's exit status and what it wrote, when it has ended.
    void checkAlive()
    {
        if (m_pid <= 0)
            return;
        int status = 0;
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            std::string how = WIFEXITED(status) ? "exit status " + std::to_string(WEXITSTATUS(status))
                                                : "signal " + std::to_string(WTERMSIG(status));
            std::fprintf(stderr, "vavo-probe: vavo ended early (%s); its stderr:\n%s\n", how.c_str(),
                         readFile(m_stderr).c_str());
            std::exit(WIFEXITED(status) && WEXITSTATUS(status) ? WEXITSTATUS(status) : 1);
        }
    }

    [[noreturn]] void fail(const std::string &message)
    {
        std::fprintf(stderr, "vavo-probe: %s; vavo's stderr:\n%s\n", message.c_str(), readFile(m_stderr).c_str());
        std::exit(1);
    }

    // Closes the program as the session would (SIGTERM), killing it if it hangs.
    void stop()
    {
        if (m_pid <= 0)
            return;
        kill(m_pid, SIGTERM);
        for (int i = 0; i < 200; ++i) {
            if (waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
                m_pid = -1;
                return;
            }
            sleepMs(50);
        }
        std::fprintf(stderr, "vavo-probe: vavo did not end within 10 s of SIGTERM; killed\n");
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }

private:
    pid_t m_pid = -1;
    std::string m_stderr;
    Clock::time_point m_start;
};

// ---- input and waiting -------------------------------------------------------------------

class Probe {
public:
    explicit Probe(Display *dpy) : m_dpy(dpy) {}

    void move(int x, int y)
    {
        XTestFakeMotionEvent(m_dpy, DefaultScreen(m_dpy), x, y, CurrentTime);
        XFlush(m_dpy);
    }
    void click(int x, int y)
    {
        move(x, y);
        XTestFakeButtonEvent(m_dpy, 1, True, CurrentTime);
        XTestFakeButtonEvent(m_dpy, 1, False, CurrentTime);
        XFlush(m_dpy);
    }
    void press() // a click where the pointer already is
    {
        XTestFakeButtonEvent(m_dpy, 1, True, CurrentTime);
        XTestFakeButtonEvent(m_dpy, 1, False, CurrentTime);
        XFlush(m_dpy);
    }
    void key(KeySym sym, KeySym modifier = NoSymbol)
    {
        const KeyCode code = XKeysymToKeycode(m_dpy, sym);
        const KeyCode mod = modifier == NoSymbol ? 0 : XKeysymToKeycode(m_dpy, modifier);
        if (!code)
            die("no key code for key symbol " + std::to_string(sym));
        if (mod)
            XTestFakeKeyEvent(m_dpy, mod, True, CurrentTime);
        XTestFakeKeyEvent(m_dpy, code, True, CurrentTime);
        XTestFakeKeyEvent(m_dpy, code, False, CurrentTime);
        if (mod)
            XTestFakeKeyEvent(m_dpy, mod, False, CurrentTime);
        XFlush(m_dpy);
    }

    struct Outcome {
        bool changed = false;
        double ms = 0;  // from t0 to the grab that first showed the final picture
    };

    // Grabs r until it differs from what `baseline` held and then stays the same for quietMs.
    // `baseline` is the grabber's last picture, taken before the input was sent at t0.
    Outcome settle(Grabber &g, std::vector<char> &prev, Clock::time_point t0, int quietMs, int timeoutMs,
                   Program *program)
    {
        Outcome out;
        Clock::time_point last = t0;
        int polls = 0;
        for (;;) {
            g.grab();
            const auto now = Clock::now();
            if (std::memcmp(g.data(), prev.data(), g.bytes()) != 0) {
                std::memcpy(prev.data(), g.data(), g.bytes());
                out.changed = true;
                last = now;
            }
            if (out.changed && msSince(last, now) >= quietMs)
                break;
            if (!out.changed && msSince(t0, now) >= timeoutMs)
                break;
            if (out.changed && msSince(t0, now) >= timeoutMs + 30000)
                break;  // a picture that never settles: the last change so far
            if (program && ++polls % 32 == 0)
                program->checkAlive();
            std::this_thread::sleep_for(std::chrono::microseconds(700));
        }
        out.ms = msSince(t0, last);
        return out;
    }

    void baseline(Grabber &g, std::vector<char> &prev)
    {
        prev.resize(g.bytes());
        g.grab();
        std::memcpy(prev.data(), g.data(), g.bytes());
    }

    // Waits for whatever the last input set going to finish drawing.
    void calm(Grabber &g, Program *program, int quietMs = 150)
    {
        std::vector<char> prev;
        baseline(g, prev);
        settle(g, prev, Clock::now(), quietMs, quietMs, program);
    }

    // The viewable top-level windows, largest first.
    std::vector<std::pair<Window, Rect>> topLevels()
    {
        std::vector<std::pair<Window, Rect>> found;
        Window root = 0, parent = 0, *children = nullptr;
        unsigned n = 0;
        if (!XQueryTree(m_dpy, DefaultRootWindow(m_dpy), &root, &parent, &children, &n))
            return found;
        for (unsigned i = 0; i < n; ++i) {
            XWindowAttributes a;
            if (XGetWindowAttributes(m_dpy, children[i], &a) && a.map_state == IsViewable && a.c_class == InputOutput
                && a.width > 50 && a.height > 50)
                found.push_back({children[i], Rect{a.x, a.y, a.width, a.height}});
        }
        if (children)
            XFree(children);
        std::sort(found.begin(), found.end(),
                  [](const auto &a, const auto &b) { return a.second.w * a.second.h > b.second.w * b.second.h; });
        return found;
    }

private:
    Display *m_dpy;
};

// ---- figures -----------------------------------------------------------------------------

struct Series {
    std::vector<double> ms;
    int unchanged = 0;
};

std::map<std::string, Series> g_series;
std::vector<std::string> g_order;
std::vector<std::string> g_notes;

void record(const std::string &step, const Probe::Outcome &o)
{
    if (!g_series.count(step))
        g_order.push_back(step);
    Series &s = g_series[step];
    if (o.changed)
        s.ms.push_back(o.ms);
    else
        ++s.unchanged;
}

double percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    const size_t rank = size_t(std::ceil(p * double(v.size())));
    return v[std::clamp<size_t>(rank, 1, v.size()) - 1];
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// ---- the phases --------------------------------------------------------------------------

struct Run {
    const Options &options;
    Display *dpy;
    Probe probe;
    std::string display;
    std::string home;  // the run's per-user folders
    Rect screen;

    // Starts the program and waits for its window to be drawn and still.
    std::pair<std::unique_ptr<Program>, Probe::Outcome> start(const std::string &folder, int quietMs = 500)
    {
        Grabber g(dpy, screen);
        std::vector<char> prev;
        probe.baseline(g, prev);
        auto program = std::make_unique<Program>(options, folder, display, home);
        const auto outcome = probe.settle(g, prev, program->started(), quietMs, 60000, program.get());
        if (!outcome.changed)
            program->fail("the window did not appear within 60 s");
        program->checkAlive();
        return {std::move(program), outcome};
    }

    Rect mainWindow(Program &program)
    {
        const auto windows = probe.topLevels();
        if (windows.empty())
            program.fail("no window on the screen");
        const Rect r = windows.front().second;
        if (r.w < kWindowW || r.h < kWindowH)
            program.fail("the main window is " + std::to_string(r.w) + "x" + std::to_string(r.h) + ", smaller than designed");
        return r;
    }

    void shot(const std::string &name)
    {
        if (options.shots.empty())
            return;
        Grabber g(dpy, screen);
        g.grab();
        g.save(options.shots + "/" + name + ".ppm");
    }

    // Drops down a picker, moves its highlight one row (Down, or Up on the way back) and
    // times Enter to the window drawn.
    Probe::Outcome acceptInPicker(Program &program, Grabber &g, const Rect &w, int pickerX, bool down)
    {
        probe.click(w.x + pickerX, w.y + kPickerY);
        probe.calm(g, &program);
        // The highlight's move is the floor of any step: a key, one row repainted, no store.
        std::vector<char> prev;
        probe.baseline(g, prev);
        auto t0 = Clock::now();
        probe.key(down ? XK_Down : XK_Up);
        record("baseline: highlight moved in a list", probe.settle(g, prev, t0, 150, 10000, &program));
        probe.baseline(g, prev);
        t0 = Clock::now();
        probe.key(XK_Return);
        return probe.settle(g, prev, t0, 200, 10000, &program);
    }

    Probe::Outcome clickTitle(Program &program, Grabber &g, const Rect &w, int row)
    {
        probe.move(w.x + 60, w.y + kTopBarH + kTitleRowH * row + kTitleRowH / 2);
        probe.calm(g, &program, 100);
        std::vector<char> prev;
        probe.baseline(g, prev);
        const auto t0 = Clock::now();
        probe.press();
        return probe.settle(g, prev, t0, 200, 10000, &program);
    }

    Probe::Outcome titleKey(Program &program, Grabber &g, bool down, int quietMs = 200)
    {
        std::vector<char> prev;
        probe.baseline(g, prev);
        const auto t0 = Clock::now();
        probe.key(down ? XK_Down : XK_Up);
        return probe.settle(g, prev, t0, quietMs, 10000, &program);
    }

    // The first seconds after a start, as a user who starts reading at once: the first
    // sector, then the next title and back again by the keyboard until busySeconds have
    // passed since the exec. On a store the program opens for the first time, its index
    // build and the start-up check and backup run meanwhile. A shorter quiet period (60 ms)
    // lets about a dozen steps a second through; a stall shows as a long step all the same,
    // since the quiet period starts only with the first change.
    void busy(const std::string &folder)
    {
        auto [program, started] = start(folder);
        record("start: exec -> window drawn", started);
        const Rect w = mainWindow(*program);
        Grabber g(dpy, w);
        acceptInPicker(*program, g, w, kSectorPickerX, true);
        const std::string step = "first " + std::to_string(options.busySeconds) + " s: title key -> body drawn";
        std::vector<double> times;
        int unchanged = 0;
        for (int i = 0; msSince(program->started(), Clock::now()) < options.busySeconds * 1000.0; ++i) {
            const auto o = titleKey(*program, g, i % 2 == 0, 60);
            record(step, o);
            if (o.changed)
                times.push_back(o.ms);
            else
                ++unchanged;
        }
        std::sort(times.rbegin(), times.rend());
        const auto over = std::count_if(times.begin(), times.end(), [](double t) { return t > 50; });
        std::string worst;
        for (size_t i = 0; i < times.size() && i < 3; ++i) {
            char t[32];
            std::snprintf(t, sizeof t, "%s%.0f", i ? ", " : "", times[i]);
            worst += t;
        }
        char line[300];
        std::snprintf(line, sizeof line, "first %d s: %zd of %zu switches over 50 ms; the worst %s ms", options.busySeconds,
                      static_cast<ssize_t>(over), times.size(), worst.c_str());
        g_notes.push_back(line);
        const long hwm = statusKb(program->pid(), "VmHWM");
        std::snprintf(line, sizeof line, "peak RSS (VmHWM) after them: %.1f MiB", double(hwm) / 1024);
        g_notes.push_back(line);
        program->stop();
    }

    void navigation(const std::string &folder, const std::string &prefix, bool pickers, int switchesForMemory)
    {
        auto [program, started] = start(folder);
        record(prefix + "start: exec -> window drawn", started);
        const Rect w = mainWindow(*program);
        Grabber g(dpy, w);
        shot(prefix.empty() ? "started" : "big-started");

        // A first sector and topic, not timed: from no sector chosen to the first.
        acceptInPicker(*program, g, w, kSectorPickerX, true);
        shot(prefix.empty() ? "sector" : "big-sector");
        int switches = 0;
        const int n = options.iterations;
        if (pickers) {
            for (int i = 0; i < n; ++i, ++switches)
                record("sector accepted -> drawn", acceptInPicker(*program, g, w, kSectorPickerX, i % 2 == 0));
            for (int i = 0; i < n; ++i, ++switches)
                record("topic accepted -> drawn", acceptInPicker(*program, g, w, kTopicPickerX, i % 2 == 0));
            shot("topic");
        }
        for (int i = 0; i < n; ++i, ++switches)
            record(prefix + "title click -> body drawn", clickTitle(*program, g, w, (i + 1) % 2));
        shot(prefix.empty() ? "title" : "big-title");
        // The focus is in the title list after the clicks.
        for (int i = 0; i < n; ++i, ++switches)
            record(prefix + "title key Down/Up -> body drawn", titleKey(*program, g, i % 2 == 0));
        if (switchesForMemory) {
            const long hwm = statusKb(program->pid(), "VmHWM");
            const long rss = statusKb(program->pid(), "VmRSS");
            char line[200];
            std::snprintf(line, sizeof line, "peak RSS (VmHWM) after start + %d switches: %.1f MiB (VmRSS now %.1f MiB)",
                          switches, double(hwm) / 1024, double(rss) / 1024);
            g_notes.push_back(line);
        }
        if (options.searches > 0 && prefix.empty())
            search(*program, w);
        program->stop();
    }

    void typeWord(const std::string &word, Program &program)
    {
        for (char c : word) {
            const char s[2] = {c, 0};
            probe.key(XStringToKeysym(s));
            program.checkAlive();
            sleepMs(60);
        }
    }

    void search(Program &program, const Rect &main)
    {
        // Ctrl+F with the pointer over the body: the Cerca window opens.
        probe.move(main.x + kBodyX, main.y + kBodyY);
        Grabber all(dpy, screen);
        probe.calm(all, &program);
        probe.key(XK_f, XK_Control_L);
        probe.calm(all, &program, 300);
        std::optional<Rect> cerca;
        for (int tries = 0; tries < 100 && !cerca; ++tries) {
            for (const auto &[win, r] : probe.topLevels()) {
                if (r.x != main.x || r.y != main.y || r.w != main.w || r.h != main.h)
                    cerca = r;
            }
            if (!cerca)
                sleepMs(50);
        }
        if (!cerca)
            program.fail("Ctrl+F opened no search window");
        // The results below the text field (whose caret blinks): the status line and the list.
        const int top = 40;
        Grabber g(dpy, Rect{cerca->x, cerca->y + top, cerca->w, cerca->h - top});
        static const char *const words[] = {"garanzia", "fornitore", "progetto", "scadenza", "controllo", "ordine"};
        for (int i = 0; i < options.searches; ++i) {
            const std::string word = words[i % (sizeof words / sizeof *words)];
            probe.key(XK_a, XK_Control_L);  // the next word replaces the last
            typeWord(word.substr(0, word.size() - 1), program);
            std::vector<char> prev;
            probe.baseline(g, prev);
            const auto t0 = Clock::now();
            const char last[2] = {word.back(), 0};
            probe.key(XStringToKeysym(last));
            record("search: last key -> results drawn", probe.settle(g, prev, t0, 800, 10000, &program));
            if (i == 0)
                shot("search");
        }
        const long hwm = statusKb(program.pid(), "VmHWM");
        char line[200];
        std::snprintf(line, sizeof line, "peak RSS (VmHWM) after the searches too: %.1f MiB", double(hwm) / 1024);
        g_notes.push_back(line);
    }
};

void reindex(const Options &o, const std::string &folder)
{
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0)
            dup2(null, 1);
        execl(o.vavoStore.c_str(), o.vavoStore.c_str(), "reindex", folder.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        die(o.vavoStore + " reindex " + folder + " failed, status " + std::to_string(status));
}

Options parse(int argc, char **argv)
{
    Options o;
    auto value = [](const std::string &arg, const char *name) -> std::optional<std::string> {
        const std::string prefix = std::string("--") + name + "=";
        if (arg.rfind(prefix, 0) == 0)
            return arg.substr(prefix.size());
        return std::nullopt;
    };
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (auto v = value(a, "vavo"))
            o.vavo = *v;
        else if (auto v = value(a, "store"))
            o.store = *v;
        else if (auto v = value(a, "big-store"))
            o.bigStore = *v;
        else if (auto v = value(a, "vavo-store"))
            o.vavoStore = *v;
        else if (auto v = value(a, "shots"))
            o.shots = *v;
        else if (auto v = value(a, "iterations"))
            o.iterations = std::atoi(v->c_str());
        else if (auto v = value(a, "starts"))
            o.starts = std::atoi(v->c_str());
        else if (auto v = value(a, "searches"))
            o.searches = std::atoi(v->c_str());
        else if (auto v = value(a, "busy-seconds"))
            o.busySeconds = std::atoi(v->c_str());
        else if (a == "--no-reindex")
            o.reindex = false;
        else {
            std::fprintf(stderr,
                         "usage: vavo-probe --vavo=PATH --store=DIR [--big-store=DIR] [--iterations=N (20)]\n"
                         "       [--starts=N (5)] [--searches=N (10)] [--vavo-store=PATH] [--no-reindex] [--shots=DIR]\n"
                         "       vavo-probe --vavo=PATH --store=DIR --busy-seconds=S   (switches for S s after a start)\n");
            std::exit(2);
        }
    }
    if (o.vavo.empty() || o.store.empty())
        die("--vavo and --store are needed");
    if (o.iterations < 2)
        o.iterations = 2;
    if (o.vavoStore.empty())
        o.vavoStore = (fs::path(o.vavo).parent_path() / "vavo-store").string();
    for (const auto &dir : {o.store, o.bigStore}) {
        if (!dir.empty() && !fs::exists(fs::path(dir) / "database" / "Vavo.sqlite"))
            die(dir + " holds no database/Vavo.sqlite (make one with vavo-sample)");
    }
    if (!fs::exists(o.vavo))
        die(o.vavo + " does not exist");
    return o;
}

} // namespace

int main(int argc, char **argv)
{
    const Options options = parse(argc, argv);
    signal(SIGPIPE, SIG_IGN);
    if (!options.shots.empty())
        fs::create_directories(options.shots);

    const std::string loadBefore = loadAverage();
    if (options.reindex && options.searches > 0 && options.busySeconds == 0) {
        const auto t0 = Clock::now();
        reindex(options, options.store);
        std::printf("search index made by vavo-store reindex in %.1f s\n", msSince(t0, Clock::now()) / 1000);
    }

    char tmpl[] = "/tmp/vavo-probe-XXXXXX";
    if (!mkdtemp(tmpl))
        die("mkdtemp failed");
    const std::string home = tmpl;
    // The run's folders go also when a failure ends the probe through exit().
    static std::string s_home = home;
    std::atexit([] {
        std::error_code ignored;
        fs::remove_all(s_home, ignored);
    });
    for (const char *d : {"config", "data", "cache", "runtime"})
        fs::create_directories(fs::path(home) / d);
    fs::permissions(fs::path(home) / "runtime", fs::perms::owner_all, fs::perm_options::replace);

    int status = 0;
    {
        Xvfb xvfb(options.screenW, options.screenH);
        Display *dpy = XOpenDisplay(xvfb.display().c_str());
        if (!dpy)
            die("cannot open display " + xvfb.display());
        int major, minor, event, error;
        Bool pixmaps;
        if (!XShmQueryVersion(dpy, &major, &minor, &pixmaps))
            die("the X server has no MIT-SHM");
        if (!XTestQueryExtension(dpy, &event, &error, &major, &minor))
            die("the X server has no XTEST");

        Run run{options, dpy, Probe(dpy), xvfb.display(), home, Rect{0, 0, options.screenW, options.screenH}};
        if (options.busySeconds > 0) {
            run.busy(options.store);
        } else {
            // Starts alone first: each ends as the session would end it.
            for (int i = 0; i < options.starts; ++i) {
                auto [program, started] = run.start(options.store);
                record("start: exec -> window drawn", started);
                program->stop();
            }
            run.navigation(options.store, "", true, true);
            if (!options.bigStore.empty())
                run.navigation(options.bigStore, "large body: ", false, false);
        }
        XCloseDisplay(dpy);
    }
    std::printf("vavo-probe: %s, store %s%s%s\n", options.vavo.c_str(), options.store.c_str(),
                options.bigStore.empty() ? "" : ", large bodies ", options.bigStore.c_str());
    std::printf("load average before: %s, after: %s\n", loadBefore.c_str(), loadAverage().c_str());
    std::printf("%-46s %5s %9s %9s %9s %9s\n", "step (ms)", "n", "median", "p90", "max", "no change");
    for (const auto &name : g_order) {
        const Series &s = g_series[name];
        if (s.ms.empty()) {
            std::printf("%-46s %5d %9s %9s %9s %9d\n", name.c_str(), 0, "-", "-", "-", s.unchanged);
            status = 1;
            continue;
        }
        std::printf("%-46s %5zu %9.1f %9.1f %9.1f %9d\n", name.c_str(), s.ms.size(), median(s.ms),
                    percentile(s.ms, 0.9), *std::max_element(s.ms.begin(), s.ms.end()), s.unchanged);
    }
    for (const auto &note : g_notes)
        std::printf("%s\n", note.c_str());
    return status;
}
