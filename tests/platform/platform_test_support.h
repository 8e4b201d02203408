#pragma once
// Small helpers of the platform suite: DOS spellings of host paths and
// scoped changes of the process environment.
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/ascii_case.h"

namespace keva {

// "C:\tmp\x" for "/tmp/x": drive prefix and backslashes, as DOS programs write it.
inline std::string DosOf(const std::filesystem::path& host) {
#ifdef _WIN32
    return host.string();  // already one
#else
    std::string dos = "C:" + host.string();
    for (char& c : dos)
        if (c == '/') c = '\\';
    return dos;
#endif
}

// Sets (or with nullopt removes) one environment variable for a scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        Apply(value);
    }
    ~ScopedEnv() { Apply(old_); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    void Apply(const std::optional<std::string>& value) {
#ifdef _WIN32
        ::_putenv_s(name_.c_str(), value ? value->c_str() : "");  // "" removes it
#else
        if (value)
            ::setenv(name_.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name_.c_str());
#endif
        if (name_ == "TZ") ::tzset();
    }
    std::string name_;
    std::optional<std::string> old_;
};

}  // namespace keva
