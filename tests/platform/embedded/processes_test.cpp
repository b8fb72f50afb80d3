// Two processes writing one store at once: nothing acknowledged is lost, ids and RIDs stay
// unique, uniqueness rules hold across processes, and each sees the other's writes.
#include "support/embedded_fixture.h"

#include <csignal>
#include <cstdio>
#include <map>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

namespace embedded::test {

using dirsvc::ModOp;

namespace {

// What a worker reports on its pipe.
struct Msg {
    // Every field is an int32_t and the struct is written whole through a pipe, so both sides
    // agree on its layout. code carries an LDAP result code, the tag of a successful modify, or
    // the bit mask of a Seen report.
    enum Kind : int32_t { Dup, Added, Modified, Deleted, Failed, Done, Late, Seen };
    int32_t kind = 0, n = 0, code = 0;
};

constexpr int kWrites = 60;
std::string const kShared = std::string("OU=Shared,") + kCorp;

std::string name(int worker, int i) {
    return "p" + std::to_string(worker) + "-" + std::to_string(i);
}
std::string dnOf(std::string const& cn) {
    return "CN=" + cn + "," + kShared;
}

class Worker {
public:
    Worker(int id, int up, int down) : id_(id), up_(up), down_(down) {}

    // Runs in the forked child and never returns. It ends with _exit: 0 on 'q', 2 if it cannot
    // open or connect, 3 if the first read fails, 4 on a short pipe write, and 5 on a short read
    // or an unexpected command.
    [[noreturn]] void run(std::string const& path) {
        EmbeddedOptions o;
        o.worldFile = worldPath("small.world");
        std::string error;
        auto dir = OpenEmbeddedDirectory(path, o, &error);
        if (dir)
            error = dir->connect({"dc1.corp.example.test"},
                                 as("CORP\\Administrator", kAdminPassword), c_)
                        .diagnostic;
        if (!c_) {
            std::fprintf(stderr, "worker %d: %s\n", id_, error.c_str());
            _exit(2);
        }
        // read once, so a stale copy would be in memory
        if (count("(cn=*)") < 0) {
            std::fprintf(stderr, "worker %d: the first read failed\n", id_);
            _exit(3);
        }
        // Both workers block here until the parent sends 'g', so their duplicate adds and write
        // loops overlap.
        wait('g');
        // both add the same account name at once: one wins
        send(Msg::Dup, 0,
             c_->add({dnOf("dup" + std::to_string(id_)),
                      {{"objectClass", {"group"}}, {"sAMAccountName", {"both"}}}})
                 .code);
        // Every third step rewrites the previous object's description with the current step as its
        // tag: i=2 sets object 1 to "d2". Every fifth step deletes object i-2: i=4 removes 2, i=9
        // removes 7. Objects 0 and 1 are never deleted here, which the 'w' command relies on.
        for (int i = 0; i < kWrites; ++i) {
            auto r = c_->add({dnOf(name(id_, i)), {{"objectClass", {"group"}}}});
            send(r.ok() ? Msg::Added : Msg::Failed, i, r.code);
            if (i % 3 == 2) modify(i - 1, i);
            if (i % 5 == 4) remove(i - 2);
        }
        send(Msg::Done, 0, 0);
        // Serves commands until 'q'. 'w' makes this worker's late writes; any other command reads
        // the other worker's.
        for (char cmd; (cmd = wait()) != 'q';) {
            if (cmd == 'w') { // writes the other will look for
                auto r =
                    c_->add({dnOf("late" + std::to_string(id_)), {{"objectClass", {"group"}}}});
                // Sets object 1's description to "late", then deletes object 0. Both objects are
                // still live after the loop above.
                modify(1, -1);
                remove(0);
                send(Msg::Late, 0, r.code);
            } else { // looks for the other's late writes
                // Each bit records one late write of the other worker seen from this process: 1
                // its new object, 2 its description, 4 its deletion. Seeing all three gives 7.
                int other = 1 - id_;
                int seen = 0;
                if (count("(cn=late" + std::to_string(other) + ")") == 1) seen |= 1;
                if (count("(&(cn=" + name(other, 1) + ")(description=late))") == 1) seen |= 2;
                // count returns -1 when the search fails, so a failed search is not taken as
                // having seen the deletion.
                if (count("(cn=" + name(other, 0) + ")") == 0) seen |= 4;
                send(Msg::Seen, 0, seen);
            }
        }
        _exit(0);
    }

private:
    // description "d<tag>", or "late" for a negative tag
    void modify(int i, int tag) {
        dirsvc::ModifyRequest rq;
        rq.dn = dnOf(name(id_, i));
        rq.mods = {{ModOp::Replace, "description", {tag < 0 ? "late" : "d" + std::to_string(tag)}}};
        auto r = c_->modify(rq);
        // On success code carries the tag rather than a result code, so the parent can rebuild the
        // expected description.
        send(r.ok() ? Msg::Modified : Msg::Failed, i, r.ok() ? tag : r.code);
    }
    void remove(int i) {
        auto r = c_->remove({dnOf(name(id_, i))});
        send(r.ok() ? Msg::Deleted : Msg::Failed, i, r.code);
    }
    int count(std::string const& filter) {
        dirsvc::SearchRequest rq;
        rq.base = kShared;
        rq.scope = dirsvc::Scope::OneLevel;
        rq.filter = filter;
        rq.attributes = {"cn"};
        dirsvc::SearchResult out;
        return c_->search(rq, out).ok() ? int(out.entries.size()) : -1;
    }
    void send(int32_t kind, int32_t n, int32_t code) {
        Msg m{kind, n, code};
        if (write(up_, &m, sizeof m) != sizeof m) _exit(4);
    }
    char wait(char expected = 0) {
        char c = 0;
        // A closed pipe or an unexpected command ends the worker instead of leaving it blocked.
        if (read(down_, &c, 1) != 1 || (expected && c != expected)) _exit(5);
        return c;
    }

    int id_, up_, down_;
    std::shared_ptr<dirsvc::Connection> c_;
};

struct Child {
    pid_t pid = -1;
    int up = -1, down = -1; // we read up, write down
};

// What one worker was acknowledged: live objects with their description ("" if none).
struct Acks {
    int dupCode = -1;
    std::map<int, std::string> live;
    std::set<int> deleted;
    std::vector<std::string> failures;

    bool apply(Msg const& m) {
        switch (m.kind) {
        case Msg::Dup:
            dupCode = m.code;
            break;
        case Msg::Added:
            live[m.n] = "";
            break;
        case Msg::Modified:
            // A negative tag is the "late" description written by modify(1, -1).
            live[m.n] = m.code < 0 ? "late" : "d" + std::to_string(m.code);
            break;
        case Msg::Deleted:
            live.erase(m.n);
            deleted.insert(m.n);
            break;
        case Msg::Failed:
            failures.push_back("write " + std::to_string(m.n) + ": " + std::to_string(m.code));
            break;
        // Done, Late, Seen and the -1 of a failed read are not acknowledgements. The false return
        // lets the caller report a worker that stopped early.
        default:
            return false;
        }
        return true;
    }
};

Msg receive(Child const& c) {
    Msg m;
    m.kind = -1;
    // A short or failed read, such as a worker that exited, yields kind -1.
    if (read(c.up, &m, sizeof m) != sizeof m) m.kind = -1;
    return m;
}

void tell(Child const& c, char cmd) {
    EXPECT_EQ(write(c.down, &cmd, 1), 1);
}

} // namespace

class Processes : public Embedded {
protected:
    // Creates one pipe up and one down. Each side closes the ends it does not use, so a read sees
    // end-of-file once the other side exits. The child branch never falls through, because run()
    // does not return.
    Child spawn(int id, std::string const& path) {
        int up[2], down[2];
        EXPECT_EQ(pipe(up), 0);
        EXPECT_EQ(pipe(down), 0);
        Child c;
        c.pid = fork();
        if (c.pid == 0) {
            close(up[0]);
            close(down[1]);
            Worker(id, up[1], down[0]).run(path);
        }
        close(up[1]);
        close(down[0]);
        c.up = up[0];
        c.down = down[1];
        pids_.push_back(c.pid);
        return c;
    }
    // Workers still running when a check failed are stopped, not left waiting on a pipe.
    void TearDown() override {
        // WNOHANG returns 0 only for a child still running. Those are killed and reaped; children
        // already reaped give -1 and are skipped.
        for (pid_t p : pids_)
            if (p > 0 && waitpid(p, nullptr, WNOHANG) == 0) {
                kill(p, SIGKILL);
                waitpid(p, nullptr, 0);
            }
        Embedded::TearDown();
    }
    std::vector<pid_t> pids_;
    // How a worker that closed its pipe ended.
    static std::string stopped(Child const& c) {
        int status = 0;
        waitpid(c.pid, &status, 0);
        return WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status))
                                   : "exit " + std::to_string(WEXITSTATUS(status));
    }
};

TEST_F(Processes, ConcurrentWritersLoseNothingAndSeeEachOther) {
    std::string path = (tmp_ / "directory.db").string();
    open(path);
    // The shared unit is created before forking, and the parent's store is closed so only the two
    // workers hold it while they write.
    ASSERT_TRUE(add(*admin(), kShared, {{"objectClass", {"organizationalUnit"}}}).ok());
    dir_.reset();

    Child kids[2] = {spawn(0, path), spawn(1, path)};
    ASSERT_GT(kids[0].pid, 0);
    ASSERT_GT(kids[1].pid, 0);
    for (auto const& k : kids)
        tell(k, 'g');
    Acks acks[2];
    // Drains worker 0 up to Done, then worker 1. Worker 1's messages wait in its pipe meanwhile.
    for (int w = 0; w < 2; ++w)
        for (Msg m = receive(kids[w]); m.kind != Msg::Done; m = receive(kids[w]))
            ASSERT_TRUE(acks[w].apply(m))
                << "worker " << w << " stopped early: " << stopped(kids[w]);
    // each writes, then the other reads what it wrote on its next operation
    int seen[2] = {0, 0};
    // Each worker in turn makes its late writes, and then the other worker looks for them with its
    // next searches.
    for (int w = 0; w < 2; ++w) {
        tell(kids[w], 'w');
        Msg m = receive(kids[w]);
        for (; m.kind != Msg::Late; m = receive(kids[w]))
            ASSERT_TRUE(acks[w].apply(m)) << "worker " << w << " stopped early";
        // 0 means the late add itself succeeded.
        EXPECT_EQ(m.code, 0);
        tell(kids[1 - w], 'r');
        m = receive(kids[1 - w]);
        EXPECT_EQ(m.kind, Msg::Seen);
        seen[1 - w] = m.code;
    }
    for (auto const& k : kids) {
        tell(k, 'q');
        int status = 0;
        waitpid(k.pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        close(k.up);
        close(k.down);
    }
    EXPECT_EQ(seen[0], 7) << "1: added, 2: modified, 4: deleted seen";
    EXPECT_EQ(seen[1], 7) << "1: added, 2: modified, 4: deleted seen";
    for (auto const& a : acks)
        EXPECT_TRUE(a.failures.empty()) << a.failures.front();

    // one of the two adds of one account name won, the other was refused as a duplicate
    std::multiset<int> dup = {acks[0].dupCode, acks[1].dupCode};
    // Exactly one duplicate add succeeded (0) and the other was refused with
    // LdapEntryAlreadyExists, whichever worker won.
    EXPECT_EQ(dup, (std::multiset<int>{0, dirsvc::LdapEntryAlreadyExists}));

    // The parent reopens the file to check what the workers' acknowledgements promised.
    open(path);
    auto c = admin();
    EXPECT_EQ(find(*c, kShared, "(sAMAccountName=both)").size(), 1u);
    for (int w = 0; w < 2; ++w) {
        for (auto const& [i, description] : acks[w].live) {
            auto e =
                find(*c, dnOf(name(w, i)), "(objectClass=*)", dirsvc::Scope::Base, {"description"});
            ASSERT_EQ(e.size(), 1u) << name(w, i) << " was acknowledged and is gone";
            auto d = e[0].find("description");
            EXPECT_EQ(d ? d->values.at(0) : "", description) << name(w, i);
        }
        for (int i : acks[w].deleted)
            EXPECT_TRUE(find(*c, kShared, "(cn=" + name(w, i) + ")").empty()) << name(w, i);
    }
    // every object of the store: distinct GUIDs, distinct SIDs
    auto all =
        find(*c, kCorp, "(objectClass=*)", dirsvc::Scope::Subtree, {"objectGUID", "objectSid"});
    std::set<std::string> guids, sids;
    size_t withSid = 0;
    for (auto const& e : all) {
        if (auto g = e.find("objectGUID")) {
            EXPECT_TRUE(guids.insert(g->values.at(0)).second) << e.dn;
        }
        if (auto s = e.find("objectSid")) {
            ++withSid;
            EXPECT_TRUE(sids.insert(s->values.at(0)).second) << e.dn;
        }
    }
    // Every entry has a GUID and no two share one. SIDs are checked only on entries that have
    // them.
    EXPECT_EQ(guids.size(), all.size());
    EXPECT_EQ(sids.size(), withSid);
    // Three groups besides the step objects: the winning duplicate, late0 and late1.
    size_t expected = 3 + acks[0].live.size() + acks[1].live.size(); // dup winner, lates
    EXPECT_EQ(find(*c, kShared, "(objectClass=group)", dirsvc::Scope::OneLevel).size(), expected);
}

} // namespace embedded::test
