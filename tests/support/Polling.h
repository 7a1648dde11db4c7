#pragma once
// Waiting for a condition that another thread or process brings about:
// polled with a generous time-out, never a fixed sleep.

#include <chrono>
#include <functional>
#include <thread>

namespace test {

// Polls `done` (from a driving thread) until it holds; false on time-out.
inline bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(10))
{
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

} // namespace test
