#pragma once
// A line on the terminal saying what long work is doing and for how long. Written to stderr
// only when stderr is a terminal, so piped and captured output never sees it.
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

class Progress {
public:
    explicit Progress(std::string what, int fd = STDERR_FILENO);
    ~Progress() { done(); }
    Progress(Progress const&) = delete;
    Progress& operator=(Progress const&) = delete;

    // Ends the display and clears its line; call before printing the results.
    void done();

private:
    void tick();
    void draw(unsigned seconds) const;

    int const m_fd;
    std::string const m_what;
    bool m_shown = false;
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_stop = false; // guarded by m_lock
    std::thread m_ticker;
};
