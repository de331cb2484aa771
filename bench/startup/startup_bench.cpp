// Times the program's start against a bare Qt window: both are started in turn, N times each,
// every run with a fresh home, from the start of the process until it prints that its first
// frame is drawn; then prints each median and their ratio, with the CPU time of each process's
// threads by then.
//
//   startup_bench [runs]             runs pairs (default 15) and prints the medians
//   startup_bench --once bare|real   one start of one of them, for an outside timer
//   startup_bench --bank N [runs]    the program with a fresh home against one whose tests
//                                    store holds N questions (made once by bank_home, copied
//                                    for each run): the growth of the start and peak memory
//
// Both run on the same platform plugin: QT_QPA_PLATFORM as set, else offscreen.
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

std::vector<std::string> environmentFor(const FreshHome& home) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (entry.rfind("XDG_DATA_HOME=", 0) == 0 || entry.rfind("XDG_CONFIG_HOME=", 0) == 0 ||
            entry.rfind("HOME=", 0) == 0) {
            continue;
        }
        env.push_back(entry);
    }
    env.push_back("HOME=" + home.root.string());
    env.push_back("XDG_DATA_HOME=" + (home.root / "data").string());
    env.push_back("XDG_CONFIG_HOME=" + (home.root / "config").string());
    if (!std::getenv("QT_QPA_PLATFORM")) {
        env.push_back("QT_QPA_PLATFORM=offscreen");
    }
    return env;
}

struct Start {
    double ms = -1;      // until the first frame; -1 when it ends or the deadline passes first
    double peakMiB = 0;  // the process's peak resident memory by then
    double cpuMs = 0;    // the CPU time of all its threads by then (the kill follows at once)
};

// From the spawn until the program says its first frame is drawn. The program is killed
// either way. With `prepared`, the fresh home starts as a copy of that folder.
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
    pid_t pid = -1;
    const auto start = Clock::now();
    const int spawned = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (spawned != 0) {
        ::close(fds[0]);
        return {};
    }
    double ms = -1;
    std::string seen;
    for (;;) {
        const auto waited =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
        const int left = kDeadlineMs - static_cast<int>(waited.count());
        pollfd p{fds[0], POLLIN, 0};
        if (left <= 0 || ::poll(&p, 1, left) <= 0) {
            break;
        }
        char buf[4096];
        const ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n <= 0) {
            break;  // it ended before its first frame
        }
        seen.append(buf, static_cast<std::size_t>(n));
        if (seen.find(kFirstFrame) != std::string::npos) {
            ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            break;
        }
    }
    ::kill(pid, SIGKILL);
    rusage usage{};
    int status = 0;
    ::wait4(pid, &status, 0, &usage);
    ::close(fds[0]);
    const double cpuMs =
        (static_cast<double>(usage.ru_utime.tv_sec) + static_cast<double>(usage.ru_stime.tv_sec)) *
            1e3 +
        (static_cast<double>(usage.ru_utime.tv_usec) +
         static_cast<double>(usage.ru_stime.tv_usec)) /
            1e3;
    return {ms, static_cast<double>(usage.ru_maxrss) / 1024.0, cpuMs};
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
    if (argc == 3 && std::strcmp(argv[1], "--once") == 0) {
        const Start s = startToFirstFrame(std::strcmp(argv[2], "bare") == 0 ? bare : real);
        std::printf("%s: first frame after %.1f ms, %.1f ms of CPU\n", argv[2], s.ms, s.cpuMs);
        return s.ms < 0 ? 1 : 0;
    }
    if (argc >= 3 && std::strcmp(argv[1], "--bank") == 0) {
        const int questions = std::max(1, std::atoi(argv[2]));
        const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 9;
        FreshHome bank;
        if (!makeBankHome(here / "bank_home", bank, questions)) {
            std::fprintf(stderr, "bank_home failed\n");
            return 1;
        }
        const double fileMiB = static_cast<double>(largestBoxFile(bank.root)) / (1024.0 * 1024.0);
        std::vector<double> emptyMs, bankMs, growth, emptyPeak, bankPeak, emptyCpu, bankCpu;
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
            emptyPeak.push_back(e.peakMiB);
            bankPeak.push_back(b.peakMiB);
            emptyCpu.push_back(e.cpuMs);
            bankCpu.push_back(b.cpuMs);
        }
        const double ep = median(emptyPeak), bp = median(bankPeak);
        std::printf("runs: %d pairs; tests store of %d questions, box file %.1f MiB\n", runs,
                    questions, fileMiB);
        std::printf(
            "empty home, first frame: median %.1f ms, CPU %.1f ms; peak memory median %.1f MiB\n",
            median(emptyMs), median(emptyCpu), ep);
        std::printf(
            "bank home, first frame:  median %.1f ms, CPU %.1f ms; peak memory median %.1f MiB\n",
            median(bankMs), median(bankCpu), bp);
        std::printf("growth of the start: median of pairs %.1f ms, of medians %.1f ms\n",
                    median(growth), median(bankMs) - median(emptyMs));
        std::printf("peak memory against 2.5 x box file + empty program (%.1f MiB): %.2fx\n",
                    2.5 * fileMiB + ep, bp / (2.5 * fileMiB + ep));
        return 0;
    }
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    std::vector<double> bareMs, realMs, ratios, bareCpu, realCpu;
    for (int i = 0; i < runs; ++i) {
        const Start bs = startToFirstFrame(bare);
        const Start rs = startToFirstFrame(real);
        const double b = bs.ms;
        const double r = rs.ms;
        bareCpu.push_back(bs.cpuMs);
        realCpu.push_back(rs.cpuMs);
        if (b < 0 || r < 0) {
            std::fprintf(stderr, "run %d: no first frame (bare %.1f, program %.1f)\n", i, b, r);
            return 1;
        }
        bareMs.push_back(b);
        realMs.push_back(r);
        ratios.push_back(r / b);
    }
    const double mb = median(bareMs), mr = median(realMs);
    std::printf("runs: %d pairs, each with a fresh home\n", runs);
    std::printf("bare Qt window, first frame: median %.1f ms (min %.1f, max %.1f)\n", mb,
                *std::min_element(bareMs.begin(), bareMs.end()),
                *std::max_element(bareMs.begin(), bareMs.end()));
    std::printf("quizharbor, first frame:     median %.1f ms (min %.1f, max %.1f)\n", mr,
                *std::min_element(realMs.begin(), realMs.end()),
                *std::max_element(realMs.begin(), realMs.end()));
    std::printf(
        "CPU time of all threads to the first frame: bare median %.1f ms, quizharbor "
        "median %.1f ms\n",
        median(bareCpu), median(realCpu));
    std::printf("ratio program/bare: median of pairs %.2fx, of medians %.2fx\n", median(ratios),
                mr / mb);
    std::printf("program against 2.5 x bare + 75 ms (%.1f ms): %.2fx\n", 2.5 * mb + 75,
                mr / (2.5 * mb + 75));
    return 0;
}
