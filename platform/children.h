#pragma once
// The programs WinExec started and not yet seen to end, by the 16-bit
// handle it gave for each. Child is the host's own token for a process.
#include <cstdint>
#include <map>
#include <mutex>
#include <utility>

#include "platform/process.h"

namespace keva {

template <typename Child>
class TChildren {
public:
    // Starts a child under a free handle: start(child) fills child and
    // returns 0, or returns WinExec's error code. kOutOfMemory when every
    // handle is taken.
    template <typename Start>
    uint16_t Add(Start start) {
        const std::lock_guard guard(lock_);
        const uint16_t handle = FreeHandle();
        if (handle == 0) return kOutOfMemory;
        Child child{};
        if (const uint16_t code = start(child); code != 0) return code;
        byHandle_.emplace(handle, std::move(child));
        exitCodes_.erase(handle);
        return handle;
    }

    // 1 while the child under handle runs (running(child, exitCode) says so,
    // and sets exitCode once it has ended, left at 1 when unknown), else 0;
    // an ended child's handle is free again.
    template <typename Running>
    int Usage(uint16_t handle, Running running) {
        const std::lock_guard guard(lock_);
        const auto child = byHandle_.find(handle);
        if (child == byHandle_.end()) return 0;
        int exitCode = 1;
        if (running(child->second, exitCode)) return 1;
        exitCodes_[handle] = exitCode;
        byHandle_.erase(child);
        return 0;
    }

    // The exit code of the child last seen to end under handle; 1 when none.
    int ExitCode(uint16_t handle) {
        const std::lock_guard guard(lock_);
        const auto code = exitCodes_.find(handle);
        return code == exitCodes_.end() ? 1 : code->second;
    }

private:
    // A free handle of 32 or more; 0 when all are taken.
    uint16_t FreeHandle() {
        for (uint32_t tries = 0; tries < 65536 - kFirstHandle; ++tries) {
            const uint16_t handle = next_;
            next_ = handle == UINT16_MAX ? kFirstHandle : static_cast<uint16_t>(handle + 1);
            if (byHandle_.count(handle) == 0) return handle;
        }
        return 0;
    }

    std::mutex lock_;
    std::map<uint16_t, Child> byHandle_;
    std::map<uint16_t, int> exitCodes_;
    uint16_t next_ = kFirstHandle;
};

}  // namespace keva
