// Times the program's start against a bare Qt window: both are started in turn, N times each,
// every run with a fresh home, from the start of the process until its window shows its first
// pixel on an X server (and, beside it, until the process prints that its first frame is
// drawn); then prints each median and their ratio, with the CPU time of each process's threads
// by then.
//
//   startup_bench [runs]             runs pairs (default 15) and prints the medians
//   startup_bench --once bare|real   one start of one of them, for an outside timer
//   startup_bench --bank N [runs]    the program with a fresh home against one whose tests
//                                    store holds N questions (made once by bank_home, copied
//                                    for each run): the growth of the start and peak memory
//
// The pixel is seen on a virtual X server of the bench's own (Xvfb, started for the call and
// stopped after it) through the X damage extension: the screen is one known colour before each
// start, and the first drawing to it that leaves another colour is the first visible pixel.
// Options before the others:
//   --display :N    use that X server instead (one without a compositor, such as another Xvfb)
//   --offscreen     no X server: the offscreen platform, timed to the printed line alone
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kFirstFrame = "first frame drawn";
constexpr int kDeadlineMs = 30000;

// A fresh home: the data and config folders, and the working folder, of one run.
struct FreshHome {
    fs::path root;
    FreshHome() {
        char pattern[] = "/tmp/lumi-startup-XXXXXX";
        root = ::mkdtemp(pattern);
        fs::create_directories(root / "data");
        fs::create_directories(root / "config");
    }
    ~FreshHome() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

// The X display the programs are started on; empty for the offscreen platform.
std::string g_display;

std::vector<std::string> environmentFor(const FreshHome& home) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (entry.rfind("XDG_DATA_HOME=", 0) == 0 || entry.rfind("XDG_CONFIG_HOME=", 0) == 0 ||
            entry.rfind("HOME=", 0) == 0 || entry.rfind("DISPLAY=", 0) == 0 ||
            entry.rfind("QT_QPA_PLATFORM=", 0) == 0) {
            continue;
        }
        env.push_back(entry);
    }
    env.push_back("HOME=" + home.root.string());
    env.push_back("XDG_DATA_HOME=" + (home.root / "data").string());
    env.push_back("XDG_CONFIG_HOME=" + (home.root / "config").string());
    if (g_display.empty()) {
        env.push_back("QT_QPA_PLATFORM=offscreen");
    } else {
        env.push_back("QT_QPA_PLATFORM=xcb");
        env.push_back("DISPLAY=" + g_display);
    }
    return env;
}

// A virtual X server for the call: Xvfb on a display number it picks itself.
class VirtualServer {
  public:
    // The display (":N"), or nothing when Xvfb cannot be started.
    std::optional<std::string> start() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) {
            return std::nullopt;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Xvfb writes the display number to the descriptor it is given, here 3.
        posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        std::string exe = "Xvfb";
        std::vector<std::string> args = {exe,   "-displayfd", "3",   "-screen",  "0",
                                         "1920x1080x24", "-nolisten",  "tcp", "-noreset"};
        std::vector<char*> argv;
        for (auto& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        const int spawned =
            posix_spawnp(&pid_, exe.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        if (spawned != 0) {
            ::close(fds[0]);
            pid_ = -1;
            return std::nullopt;
        }
        std::string number;
        const auto begun = Clock::now();
        for (;;) {
            const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
                                    Clock::now() - begun)
                                    .count();
            pollfd p{fds[0], POLLIN, 0};
            if (waited >= 10000 || ::poll(&p, 1, static_cast<int>(10000 - waited)) <= 0) {
                break;
            }
            char buf[32];
            const ssize_t n = ::read(fds[0], buf, sizeof buf);
            if (n <= 0) {
                break;
            }
            number.append(buf, static_cast<std::size_t>(n));
            if (number.find('\n') != std::string::npos) {
                break;
            }
        }
        ::close(fds[0]);
        while (!number.empty() && (number.back() == '\n' || number.back() == ' ')) {
            number.pop_back();
        }
        if (number.empty()) {
            stop();
            return std::nullopt;
        }
        return ":" + number;
    }
    void stop() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            ::waitpid(pid_, &status, 0);
            pid_ = -1;
        }
    }
    ~VirtualServer() { stop(); }

  private:
    pid_t pid_ = -1;
};

// Sees the first pixel drawn on the screen of an X server: the root is painted one colour, every
// drawing anywhere on the screen is reported by the damage extension, and the first reported
// area that holds another colour ends the wait. No compositor may sit between (Xvfb has none).
class PixelWatch {
  public:
    ~PixelWatch() {
        if (display_) {
            XDamageDestroy(display_, damage_);
            XCloseDisplay(display_);
        }
    }

    // False, with the reason on stderr, when the display cannot be used.
    bool open(const std::string& name) {
        display_ = XOpenDisplay(name.c_str());
        if (!display_) {
            std::fprintf(stderr, "cannot open the X display %s\n", name.c_str());
            return false;
        }
        int errorBase = 0;
        if (!XDamageQueryExtension(display_, &eventBase_, &errorBase)) {
            std::fprintf(stderr, "the X server %s has no damage extension\n", name.c_str());
            return false;
        }
        root_ = DefaultRootWindow(display_);
        // A colour no window of the two programs is drawn in.
        XColor colour{};
        colour.red = 0xffff;
        colour.green = 0x0000;
        colour.blue = 0xffff;
        colour.flags = DoRed | DoGreen | DoBlue;
        XAllocColor(display_, DefaultColormap(display_, DefaultScreen(display_)), &colour);
        ground_ = colour.pixel;
        XSetWindowBackground(display_, root_, ground_);
        damage_ = XDamageCreate(display_, root_, XDamageReportRawRectangles);
        reset();
        return true;
    }

    // The whole screen in the ground colour again, and every report until now dropped.
    void reset() {
        XClearWindow(display_, root_);
        XSync(display_, False);
        drain();
    }

    // Waits until a drawing leaves a pixel of another colour, for at most until `deadline`; the
    // time it was reported, or nothing. `alsoWatch` (a descriptor, or -1) ends the wait when it
    // becomes readable, so the caller can read a child's output meanwhile; then nothing too, with
    // `interrupted` set.
    std::optional<Clock::time_point> wait(Clock::time_point deadline, int alsoWatch,
                                          bool& interrupted) {
        interrupted = false;
        const int connection = ConnectionNumber(display_);
        for (;;) {
            while (XPending(display_) > 0) {
                XEvent event;
                XNextEvent(display_, &event);
                if (event.type != eventBase_ + XDamageNotify) {
                    continue;
                }
                const auto seen = Clock::now();
                const auto& notify = reinterpret_cast<const XDamageNotifyEvent&>(event);
                if (holdsOtherColour(notify.area)) {
                    return seen;
                }
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now())
                    .count();
            if (left <= 0) {
                return std::nullopt;
            }
            pollfd p[2] = {{connection, POLLIN, 0}, {alsoWatch, POLLIN, 0}};
            const int ready = ::poll(p, alsoWatch >= 0 ? 2 : 1, static_cast<int>(left));
            if (ready < 0) {
                return std::nullopt;
            }
            if (alsoWatch >= 0 && (p[1].revents & (POLLIN | POLLHUP)) != 0) {
                interrupted = true;
                return std::nullopt;
            }
        }
    }

  private:
    void drain() {
        XDamageSubtract(display_, damage_, None, None);
        XSync(display_, False);
        while (XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
        }
    }

    bool holdsOtherColour(const XRectangle& area) {
        if (area.width == 0 || area.height == 0) {
            return false;
        }
        XImage* image = XGetImage(display_, root_, area.x, area.y, area.width, area.height,
                                  AllPlanes, ZPixmap);
        if (!image) {
            return false;
        }
        bool other = false;
        for (int y = 0; y < image->height && !other; ++y) {
            for (int x = 0; x < image->width; ++x) {
                if ((XGetPixel(image, x, y) & 0xffffff) != (ground_ & 0xffffff)) {
                    other = true;
                    break;
                }
            }
        }
        XDestroyImage(image);
        return other;
    }

    Display* display_ = nullptr;
    Window root_ = 0;
    Damage damage_ = 0;
    int eventBase_ = 0;
    unsigned long ground_ = 0;
};

PixelWatch* g_watch = nullptr;

struct Start {
    // Until the first pixel on the X server (offscreen: until the printed line); -1 when it ends
    // or the deadline passes first.
    double ms = -1;
    double printedMs = -1;  // until it printed that its first frame is drawn
    double peakMiB = 0;     // the process's peak resident memory by then
    double cpuMs = 0;       // the CPU time of all its threads by then (the kill follows at once)
};

// From the spawn until the program's window shows its first pixel and it has said its first
// frame is drawn (offscreen: the saying alone). The program is killed either way. With
// `prepared`, the fresh home starts as a copy of that folder.
Start startToFirstFrame(const fs::path& program, const fs::path* prepared = nullptr) {
    FreshHome home;
    if (prepared) {
        fs::copy(*prepared, home.root,
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    }
    std::vector<std::string> env = environmentFor(home);
    std::vector<char*> envp;
    for (auto& e : env) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    std::string exe = program.string();
    char* argv[] = {exe.data(), nullptr};

    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        return {};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addchdir_np(&actions, home.root.c_str());
    if (g_watch) {
        g_watch->reset();
    }
    pid_t pid = -1;
    const auto start = Clock::now();
    const auto deadline = start + std::chrono::milliseconds(kDeadlineMs);
    const int spawned = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (spawned != 0) {
        ::close(fds[0]);
        return {};
    }
    const auto since = [start](Clock::time_point at) {
        return std::chrono::duration<double, std::milli>(at - start).count();
    };
    Start result;
    std::string seen;
    bool ended = false;  // its output closed: it ended
    // Reads what the program printed so far; false once it has ended.
    const auto readOutput = [&] {
        char buf[4096];
        const ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n <= 0) {
            ended = true;
            return;
        }
        seen.append(buf, static_cast<std::size_t>(n));
        if (result.printedMs < 0 && seen.find(kFirstFrame) != std::string::npos) {
            result.printedMs = since(Clock::now());
        }
    };
    bool pixel = g_watch == nullptr;  // offscreen there is no pixel to wait for
    while (!ended && (!pixel || result.printedMs < 0) && Clock::now() < deadline) {
        if (!pixel) {
            bool interrupted = false;
            if (const auto at = g_watch->wait(deadline, fds[0], interrupted)) {
                result.ms = since(*at);
                pixel = true;
            } else if (interrupted) {
                readOutput();
            } else {
                break;  // the deadline
            }
            continue;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd p{fds[0], POLLIN, 0};
        if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) {
            break;
        }
        readOutput();
    }
    if (!g_watch) {
        result.ms = result.printedMs;
    } else if (result.printedMs < 0) {
        result.ms = -1;
    }
    ::kill(pid, SIGKILL);
    rusage usage{};
    int status = 0;
    ::wait4(pid, &status, 0, &usage);
    ::close(fds[0]);
    result.peakMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;
    result.cpuMs =
        (static_cast<double>(usage.ru_utime.tv_sec) + static_cast<double>(usage.ru_stime.tv_sec)) *
            1e3 +
        (static_cast<double>(usage.ru_utime.tv_usec) +
         static_cast<double>(usage.ru_stime.tv_usec)) /
            1e3;
    return result;
}

// Runs bank_home in `home`'s environment and waits for it; false when it fails.
bool makeBankHome(const fs::path& tool, const FreshHome& home, int questions) {
    std::vector<std::string> env = environmentFor(home);
    std::vector<char*> envp;
    for (auto& e : env) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    std::string exe = tool.string();
    std::string count = std::to_string(questions);
    char* argv[] = {exe.data(), count.data(), nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, envp.data()) != 0) {
        return false;
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The largest box file under `root`: the tests store.
std::uintmax_t largestBoxFile(const fs::path& root) {
    std::uintmax_t largest = 0;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file() && entry.path().extension() == ".box") {
            largest = std::max(largest, entry.file_size());
        }
    }
    return largest;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path here = fs::canonical("/proc/self/exe").parent_path();
    const fs::path bare = here / "bare_window";
    const fs::path real = here.parent_path() / "quizharbor";

    std::vector<std::string> args(argv + 1, argv + argc);
    bool offscreen = false;
    std::string display;
    while (!args.empty() && (args[0] == "--offscreen" || args[0] == "--display")) {
        if (args[0] == "--offscreen") {
            offscreen = true;
            args.erase(args.begin());
        } else if (args.size() >= 2) {
            display = args[1];
            args.erase(args.begin(), args.begin() + 2);
        } else {
            std::fprintf(stderr, "--display needs a display such as :99\n");
            return 2;
        }
    }
    VirtualServer server;
    PixelWatch watch;
    if (!offscreen) {
        if (display.empty()) {
            const std::optional<std::string> started = server.start();
            if (!started) {
                std::fprintf(stderr, "cannot start Xvfb (or give --display, or --offscreen)\n");
                return 1;
            }
            display = *started;
        }
        if (!watch.open(display)) {
            return 1;
        }
        g_display = display;
        g_watch = &watch;
    }
    const char* at = offscreen ? "printed first frame" : "first pixel";

    if (args.size() == 2 && args[0] == "--once") {
        const Start s = startToFirstFrame(args[1] == "bare" ? bare : real);
        std::printf("%s: %s after %.1f ms (printed after %.1f ms), %.1f ms of CPU\n",
                    args[1].c_str(), at, s.ms, s.printedMs, s.cpuMs);
        return s.ms < 0 ? 1 : 0;
    }
    if (args.size() >= 2 && args[0] == "--bank") {
        const int questions = std::max(1, std::atoi(args[1].c_str()));
        const int runs = args.size() > 2 ? std::max(1, std::atoi(args[2].c_str())) : 9;
        FreshHome bank;
        if (!makeBankHome(here / "bank_home", bank, questions)) {
            std::fprintf(stderr, "bank_home failed\n");
            return 1;
        }
        const double fileMiB = static_cast<double>(largestBoxFile(bank.root)) / (1024.0 * 1024.0);
        std::vector<double> emptyMs, bankMs, growth, emptyPeak, bankPeak, emptyCpu, bankCpu,
            cpuGrowth;
        for (int i = 0; i < runs; ++i) {
            const Start e = startToFirstFrame(real);
            const Start b = startToFirstFrame(real, &bank.root);
            if (e.ms < 0 || b.ms < 0) {
                std::fprintf(stderr, "run %d: no first frame (empty %.1f, bank %.1f)\n", i, e.ms,
                             b.ms);
                return 1;
            }
            emptyMs.push_back(e.ms);
            bankMs.push_back(b.ms);
            growth.push_back(b.ms - e.ms);
            cpuGrowth.push_back(b.cpuMs - e.cpuMs);
            emptyPeak.push_back(e.peakMiB);
            bankPeak.push_back(b.peakMiB);
            emptyCpu.push_back(e.cpuMs);
            bankCpu.push_back(b.cpuMs);
        }
        const double ep = median(emptyPeak), bp = median(bankPeak);
        std::printf("runs: %d pairs; tests store of %d questions, box file %.1f MiB; timed to the %s\n",
                    runs, questions, fileMiB, at);
        std::printf("empty home: median %.1f ms, CPU %.1f ms; peak memory median %.1f MiB\n",
                    median(emptyMs), median(emptyCpu), ep);
        std::printf("bank home:  median %.1f ms, CPU %.1f ms; peak memory median %.1f MiB\n",
                    median(bankMs), median(bankCpu), bp);
        std::printf("growth of the start: median of pairs %.1f ms, of medians %.1f ms\n",
                    median(growth), median(bankMs) - median(emptyMs));
        std::printf("growth of the CPU time: median of pairs %.1f ms\n", median(cpuGrowth));
        std::printf("peak memory against 2.5 x box file + empty program (%.1f MiB): %.2fx\n",
                    2.5 * fileMiB + ep, bp / (2.5 * fileMiB + ep));
        return 0;
    }
    const int runs = !args.empty() ? std::max(1, std::atoi(args[0].c_str())) : 15;
    std::vector<double> bareMs, realMs, ratios, barePrinted, realPrinted, bareCpu, realCpu;
    for (int i = 0; i < runs; ++i) {
        const Start b = startToFirstFrame(bare);
        const Start r = startToFirstFrame(real);
        if (b.ms < 0 || r.ms < 0) {
            std::fprintf(stderr, "run %d: no first frame (bare %.1f, program %.1f)\n", i, b.ms,
                         r.ms);
            return 1;
        }
        bareMs.push_back(b.ms);
        realMs.push_back(r.ms);
        ratios.push_back(r.ms / b.ms);
        barePrinted.push_back(b.printedMs);
        realPrinted.push_back(r.printedMs);
        bareCpu.push_back(b.cpuMs);
        realCpu.push_back(r.cpuMs);
    }
    const double mb = median(bareMs), mr = median(realMs);
    std::printf("runs: %d pairs, each with a fresh home; timed to the %s\n", runs, at);
    std::printf("bare Qt window: median %.1f ms (min %.1f, max %.1f); printed at %.1f ms\n", mb,
                *std::min_element(bareMs.begin(), bareMs.end()),
                *std::max_element(bareMs.begin(), bareMs.end()), median(barePrinted));
    std::printf("quizharbor:     median %.1f ms (min %.1f, max %.1f); printed at %.1f ms\n", mr,
                *std::min_element(realMs.begin(), realMs.end()),
                *std::max_element(realMs.begin(), realMs.end()), median(realPrinted));
    std::printf("CPU time of all threads by then: bare median %.1f ms, quizharbor median %.1f ms\n",
                median(bareCpu), median(realCpu));
    std::printf("ratio program/bare: median of pairs %.2fx, of medians %.2fx\n", median(ratios),
                mr / mb);
    std::printf("program against 2.0 x bare + 50 ms (%.1f ms): %.2fx\n", 2.0 * mb + 50,
                mr / (2.0 * mb + 50));
    return 0;
}
