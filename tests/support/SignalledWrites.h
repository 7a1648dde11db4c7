#pragma once
// Writes ended by a termination signal at many moments: a forked child with
// the handler that cleans up after such a signal installed writes again and
// again on a worker thread, as the program's conversions run on theirs, and
// the signal comes from outside after a delay that differs from run to run.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "SignalCleanup.h"

namespace test {

struct SignalledRun {
    int signal;
    // The writing thread handles the signal (the others block it); otherwise
    // another thread does while the writing one goes on.
    bool workerHandles;
    std::chrono::microseconds delay; // after the first write is done
    std::string what;
};

// runsPerSignal runs for each of SIGTERM, SIGINT and SIGHUP, half of them
// handled by the writing thread; the delays are spread over up to
// longestDelay, the same in every test run.
inline std::vector<SignalledRun> SignalledRuns(int runsPerSignal, std::chrono::microseconds longestDelay)
{
    std::mt19937 random(20261213);
    std::uniform_int_distribution<long long> delays(0, longestDelay.count());
    std::vector<SignalledRun> runs;
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        for (int run = 0; run < runsPerSignal; ++run) {
            const bool workerHandles = run % 2 == 1;
            const std::chrono::microseconds delay(delays(random));
            runs.push_back({signal, workerHandles, delay,
                            "signal " + std::to_string(signal) + ", run " + std::to_string(run) + ", " +
                                std::to_string(delay.count()) + " microseconds" +
                                (workerHandles ? ", handled by the writing thread" : ", handled by another thread")});
        }
    }
    return runs;
}

// The exit status of a child that ends because its worker's writeOnce
// (called with generations 1, 2, ...) failed or threw.
constexpr int kWriteFailed = 98;

// Runs the child for one run and returns its wait status: ended by the
// run's signal unless a write failed first.
inline int WriteUntilSignalled(const SignalledRun& run, const std::function<bool(unsigned generation)>& writeOnce)
{
    const pid_t child = ::fork();
    if (child != 0) {
        int status = -1;
        if (child < 0 || ::waitpid(child, &status, 0) != child) {
            return -1;
        }
        return status;
    }
    kernel::RemoveTemporaryFilesOnTerminationSignals();
    std::atomic<bool> written{false};
    std::thread worker([&] {
        for (unsigned generation = 1;; ++generation) {
            bool done = false;
            try {
                done = writeOnce(generation);
            } catch (...) {
            }
            if (!done) {
                ::_exit(kWriteFailed);
            }
            written = true;
        }
    });
    if (run.workerHandles) {
        sigset_t ending;
        sigemptyset(&ending);
        for (const int s : {SIGTERM, SIGINT, SIGHUP}) {
            sigaddset(&ending, s);
        }
        ::pthread_sigmask(SIG_BLOCK, &ending, nullptr);
    }
    while (!written) {
        std::this_thread::yield();
    }
    const auto until = std::chrono::steady_clock::now() + run.delay;
    while (std::chrono::steady_clock::now() < until) {
    }
    ::kill(::getpid(), run.signal);
    for (;;) {
        ::pause();
    }
}

} // namespace test
