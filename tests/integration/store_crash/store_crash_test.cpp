/*
 * Spawns the writer program as a child process, reads the batch numbers it prints after each
 * acknowledged write, kills it with SIGKILL at a random moment, then reopens the box in this
 * process and checks that every acknowledged batch is present and intact. Writer wraps one child:
 * start spawns it with stdout piped back, collect turns complete lines from the pipe into numbers
 * in a set, and kill ends it and drains what is still buffered. All ten rounds of a mode share one
 * home directory, so the set of acknowledged batches grows across kills. The run repeats for a
 * plain and an encrypted box, and the random seed is traced so a failing timing can be replayed.
 */
#include "crash_shared.h"

#include <lumi/store/errors.h>
#include <lumi/store/store.h>

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>
#include <QCoreApplication>
#include <QTemporaryDir>

#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <csignal>
#include <random>
#include <set>
#include <thread>

// posix_spawn takes the environment explicitly; passing environ lets the child inherit this
// process's variables.
extern char** environ;

namespace {

using namespace lumi::store;

using store_test::ensureApp;

struct Writer {
    pid_t pid = -1;
    int out = -1;
    // Holds a trailing partial line between reads.
    std::string pending;

    void start(const std::string& home, const char* mode) {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // In the child, stdout becomes the pipe's write end and both original descriptors are
        // closed; the parent then closes its write end too, so read returns 0 once the child has
        // died.
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addclose(&actions, fds[1]);
        std::string exe = STORE_CRASH_WRITER;
        char* argv[] = {exe.data(), const_cast<char*>(home.c_str()), const_cast<char*>(mode),
                        nullptr};
        ASSERT_EQ(posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        out = fds[0];
    }

    // Collects acknowledged batch numbers for up to `ms` milliseconds.
    void collect(std::set<long long>& acked, int ms) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  until - std::chrono::steady_clock::now())
                                  .count();
            pollfd p{out, POLLIN, 0};
            // A zero timeout still reports data that is already waiting; a timeout or error ends
            // collection.
            if (poll(&p, 1, static_cast<int>(std::max<long long>(left, 0))) <= 0) {
                return;
            }
            char buf[4096];
            const ssize_t n = read(out, buf, sizeof buf);
            if (n <= 0) {
                return;
            }
            pending.append(buf, static_cast<std::size_t>(n));
            std::size_t nl;
            // Only complete lines are parsed: after reading "12\n13", 12 is inserted and "13"
            // waits in pending for its newline.
            while ((nl = pending.find('\n')) != std::string::npos) {
                acked.insert(std::stoll(pending.substr(0, nl)));
                pending.erase(0, nl + 1);
            }
            // Once the deadline has passed, returns after handling this read instead of polling
            // again.
            if (left <= 0) {
                return;
            }
        }
    }

    void kill(std::set<long long>& acked) {
        ::kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        collect(acked, 0);  // whatever was acknowledged before the kill is still in the pipe
        close(out);
        // A writer that returned by itself, for example after a failed write, would not be
        // signaled.
        EXPECT_TRUE(WIFSIGNALED(status)) << "the writer ended by itself with " << status;
    }
};

TEST(StoreCrash, AcknowledgedBatchesSurviveKills) {
    ensureApp();
    std::random_device seedSource;
    const unsigned seed = seedSource();
    std::mt19937 rng(seed);
    SCOPED_TRACE("seed " + std::to_string(seed));

    for (const char* mode : {"plain", "encrypted"}) {
        SCOPED_TRACE(mode);
        QTemporaryDir dir;
        const std::string home = dir.path().toStdString();
        OpenOptions options;
        if (std::string(mode) == "encrypted") {
            options.cipher = Store::makeCipher(store_crash::key());
        }
        std::set<long long> acked;
        bool lockChecked = false;
        for (int round = 0; round < 10; ++round) {
            Writer writer;
            writer.start(home, mode);
            // Kill only once the writer is writing, at a random moment after its first batch.
            const std::size_t before = acked.size();
            // Waits up to 200 × 50 ms, about 10 s, for this round's first new acknowledgement.
            for (int waited = 0; acked.size() == before && waited < 200; ++waited) {
                writer.collect(acked, 50);
            }
            ASSERT_GT(acked.size(), before) << "the writer acknowledged nothing in round " << round;
            if (!lockChecked) {
                // While the writer runs, this process cannot open the box.
                Store other;
                other.setHome(home);
                EXPECT_THROW(store_test::run(other.openBox(store_crash::kBoxName, options)),
                             BoxError);
                lockChecked = true;
            }
            writer.collect(acked, std::uniform_int_distribution<int>(0, 40)(rng));
            writer.kill(acked);

            Store store;
            store.setHome(home);
            Box* box = nullptr;
            // Reopening must succeed after every kill, which also shows the dead writer's hold on
            // the box is gone.
            ASSERT_NO_THROW(box = store_test::run(store.openBox(store_crash::kBoxName, options)))
                << "round " << round;
            for (long long n : acked) {
                // Comparing against batchValue(n) checks both the number and the length-varying
                // filler text, so a partly written batch fails.
                ASSERT_EQ(box->get(store_crash::batchKey(n)), store_crash::batchValue(n))
                    << "batch " << n << " acknowledged but lost in round " << round;
            }
            if (!acked.empty()) {
                // "next" is written in the same putAll as batch n with the value n + 1, so it must
                // exceed the largest acknowledged batch; for example, a largest acknowledgement of
                // 41 needs a "next" of at least 42.
                EXPECT_GT(box->get("next").toInt(), *acked.rbegin());
            }
        }
        EXPECT_TRUE(lockChecked);
    }
}

}  // namespace
