#pragma once
// Fault injection in front of a real directory: connections that drop, controllers that are
// down, counts of connects, so the retry and fallback paths run without waiting.
#include "platform/dirsvc/server.h"

#include <atomic>
#include <memory>
#include <string>

namespace adstest {

class FaultyDirectory : public dirsvc::Directory {
public:
    explicit FaultyDirectory(std::shared_ptr<dirsvc::Directory> inner)
        : m_inner(std::move(inner)) {}

    std::atomic<int> dropNext{0}; // the next N operations find their connection dropped
    std::atomic<int> connects{0};
    std::string downDomain; // every controller of this domain is unreachable

    dirsvc::Result connect(dirsvc::Endpoint const& where, dirsvc::Credentials const& who,
                           std::shared_ptr<dirsvc::Connection>& out) override {
        ++connects;
        std::shared_ptr<dirsvc::Connection> inner;
        dirsvc::Result r = m_inner->connect(where, who, inner);
        if (!r.ok()) return r;
        out = std::make_shared<Conn>(inner, *this);
        return r;
    }
    dirsvc::Result domainControllers(std::string const& domainDns,
                                     std::vector<dirsvc::DomainControllerInfo>& out) override {
        dirsvc::Result r = m_inner->domainControllers(domainDns, out);
        if (domainDns == downDomain)
            for (auto& dc : out)
                dc.reachable = false;
        return r;
    }

private:
    class Conn : public dirsvc::Connection {
    public:
        Conn(std::shared_ptr<dirsvc::Connection> inner, FaultyDirectory& owner)
            : m_inner(std::move(inner)), m_owner(owner) {}
        dirsvc::Result search(dirsvc::SearchRequest const& r, dirsvc::SearchResult& o) override {
            if (dropped()) return down();
            return m_inner->search(r, o);
        }
        dirsvc::Result add(dirsvc::AddRequest const& r) override {
            return dropped() ? down() : m_inner->add(r);
        }
        dirsvc::Result modify(dirsvc::ModifyRequest const& r) override {
            return dropped() ? down() : m_inner->modify(r);
        }
        dirsvc::Result remove(dirsvc::DeleteRequest const& r) override {
            return dropped() ? down() : m_inner->remove(r);
        }
        std::string serverHost() const override { return m_inner->serverHost(); }

    private:
        bool dropped() {
            // A connection that dropped once stays dead, like a closed socket.
            if (m_dead) return true;
            int n = m_owner.dropNext.load();
            while (n > 0)
                if (m_owner.dropNext.compare_exchange_weak(n, n - 1)) return m_dead = true;
            return false;
        }
        static dirsvc::Result down() {
            return dirsvc::Result::error(dirsvc::LdapServerDown, "connection dropped");
        }
        std::shared_ptr<dirsvc::Connection> m_inner;
        FaultyDirectory& m_owner;
        bool m_dead = false;
    };
    std::shared_ptr<dirsvc::Directory> m_inner;
};

} // namespace adstest
