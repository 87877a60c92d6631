// A progress bar on standard error, drawn only when it is a terminal.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <string>

namespace qrtool {

// Redraws one line in place and erases it on destruction, so later output starts on a clean line.
class Progress {
public:
    // A total of 0 or 1 shows no bar, which also keeps show() from dividing by zero.
    explicit Progress(std::size_t total) : total_(total), shown_(total > 1 && ::isatty(STDERR_FILENO) != 0) {}
    ~Progress()
    {
        if (shown_) std::fprintf(stderr, "\r\033[K");
    }
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    void show(std::size_t done, const std::string& label) const
    {
        if (!shown_) return;
        constexpr std::size_t kWidth = 30;
        // done must not exceed total_, or the padding width would wrap. 10 of 40 fills 7 of 30
        // places.
        const std::size_t filled = kWidth * done / total_;
        std::fprintf(stderr, "\r\033[K[%s%s] %zu/%zu %s", std::string(filled, '#').c_str(),
                     std::string(kWidth - filled, ' ').c_str(), done, total_, label.c_str());
        std::fflush(stderr);
    }

private:
    std::size_t total_;
    bool shown_;
};

}  // namespace qrtool
