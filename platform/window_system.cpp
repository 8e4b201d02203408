// What every window system does alike: dispatching the dialog's handlers.
#include "platform/window_system.h"

#include <exception>

namespace keva {

namespace {

// Marks a handler as running for its whole call, also when it throws.
class RunningHandler {
public:
    explicit RunningHandler(bool& flag) : flag_(flag) { flag_ = true; }
    ~RunningHandler() { flag_ = false; }
    RunningHandler(const RunningHandler&) = delete;
    RunningHandler& operator=(const RunningHandler&) = delete;

private:
    bool& flag_;
};

}  // namespace

bool WindowSystem::PressButton(const std::function<void()>& handler) {
    if (handlerRunning_ || !handler) return false;
    const RunningHandler running(handlerRunning_);
    Call(handler);
    return true;
}

void WindowSystem::CloseWindow(const std::function<void()>& handler) {
    if (handler) Call(handler);
}

void WindowSystem::Call(const std::function<void()>& handler) {
    try {
        try {
            handler();
        } catch (const std::exception& error) {
            ShowException(error.what());
        }
    } catch (const EEndSession&) {
        // The handler (or the report of its failure) stops here; the loop that
        // called it raises the request again, so it never travels through the
        // window toolkit's own code.
    }
}

}  // namespace keva
