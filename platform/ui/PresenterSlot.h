#pragma once
// The one installed presenter of a kind of modal call (message box, error
// report): replaced from any thread, fetched by the user-interface thread
// each time it shows one.

#include <mutex>
#include <utility>

namespace ui {

template <class Presenter>
class PresenterSlot {
public:
    void Set(Presenter presenter)
    {
        std::lock_guard guard(lock);
        current = std::move(presenter);
    }
    // A copy, so that a presenter replaced meanwhile finishes its call.
    Presenter Get() const
    {
        std::lock_guard guard(lock);
        return current;
    }

private:
    mutable std::mutex lock;
    Presenter current;
};

} // namespace ui
