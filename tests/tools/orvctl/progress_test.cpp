// The progress line shows on a terminal and clears itself; piped, it writes nothing.
#include "progress.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <string>
#include <unistd.h>

namespace {

// Drain takes only what is already buffered: poll with a zero timeout returns 0 as soon as nothing
// is waiting, so the loop never blocks, and an empty result means the writer put nothing there
// before the call.
std::string Drain(int fd) {
    std::string seen;
    char buf[256];
    pollfd p{fd, POLLIN, 0};
    while (poll(&p, 1, 0) > 0) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) break;
        seen.append(buf, static_cast<size_t>(n));
    }
    return seen;
}

} // namespace

// The two cases share one test so the same Progress calls run against a descriptor that is not a
// terminal and one that is, and only the output differs.
TEST(Progress, ShowsOnATerminalOnlyAndClearsItsLine) {
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    int tty = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(tty, 0);

    struct Case {
        char const* name;
        int writeFd, readFd;
        bool shown;
    };
    // In the terminal case Progress writes to the slave side and the bytes are read back from the
    // master; in the pipe case the read end of the same pipe is drained.
    for (Case const c :
         {Case{"pipe", pipeFds[1], pipeFds[0], false}, Case{"terminal", tty, master, true}}) {
        SCOPED_TRACE(c.name);
        {
            Progress progress("Listing DC=corp", c.writeFd);
            progress.done();
        }
        std::string seen = Drain(c.readFd);
        if (!c.shown) {
            EXPECT_EQ(seen, "");
            continue;
        }
        // rfind with position 0 is a starts-with test: the output must open with carriage return
        // and erase-to-end-of-line, then the label followed by " ...".
        EXPECT_EQ(seen.rfind("\r\033[KListing DC=corp ...", 0), 0u) << seen;
        ASSERT_GE(seen.size(), 4u);
        // The last four bytes are carriage return, ESC, '[' and 'K', the same clearing sequence,
        // so the line is left empty with the cursor at its start; the size check keeps substr from
        // running past the start.
        EXPECT_EQ(seen.substr(seen.size() - 4), "\r\033[K") << seen;
    }
    for (int fd : {pipeFds[0], pipeFds[1], tty, master})
        close(fd);
}
