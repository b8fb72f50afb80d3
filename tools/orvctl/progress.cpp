/*
 * Shows a status line on a terminal while a blocking call runs. The constructor draws it and
 * starts a thread that redraws it once a second with the elapsed seconds, waiting on a condition
 * variable between draws. done sets the stop flag under the lock, wakes and joins that thread,
 * then clears the line; the destructor calls done.
 */
#include "progress.h"

#include <chrono>

namespace {

void Write(int fd, std::string const& text) {
    for (size_t done = 0; done < text.size();) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0) return; // a display, not output: give up quietly
        done += static_cast<size_t>(n);
    }
}

} // namespace

Progress::Progress(std::string what, int fd) : m_fd(fd), m_what(std::move(what)) {
    // On a non-terminal nothing is drawn and no thread starts, so done returns at once.
    if (!isatty(m_fd)) return;
    m_shown = true;
    draw(0);
    m_ticker = std::thread([this] { tick(); });
}

void Progress::done() {
    if (!m_shown) return;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_stop = true;
    }
    m_wake.notify_all();
    m_ticker.join();
    Write(m_fd, "\r\033[K");
    m_shown = false;
}

void Progress::tick() {
    auto start = std::chrono::steady_clock::now();
    // Deadlines count from `start`, so redraws do not drift. wait_until returns true once m_stop
    // is set, which ends the thread.
    for (unsigned seconds = 1;; ++seconds) {
        {
            std::unique_lock<std::mutex> lk(m_lock);
            if (m_wake.wait_until(lk, start + std::chrono::seconds(seconds),
                                  [this] { return m_stop; }))
                return;
        }
        draw(seconds);
    }
}

void Progress::draw(unsigned seconds) const {
    // "\r\033[K" goes back to the start of the line and erases it, so each draw replaces the last.
    std::string line = "\r\033[K" + m_what + " ...";
    if (seconds > 0) line += " " + std::to_string(seconds) + " s";
    Write(m_fd, line);
}
