/*
 * Wraps a dirsvc::Directory so that each connect, and each search on the connections it hands out,
 * adds one to a shared counter, while add, modify and remove pass straight through. The outer
 * class wraps every successful connection in Counting and gives it the same counter and latency,
 * so one atomic<long> sums round trips across all connections. The counter is held by reference
 * and must outlive the wrapper.
 */
#pragma once
// A directory wrapper that counts the round trips (connects and searches) the library makes,
// optionally adding a network's latency to each search.
#include "platform/dirsvc/server.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace bench {

class CountingDirectory final : public dirsvc::Directory {
public:
    CountingDirectory(std::shared_ptr<dirsvc::Directory> inner, std::atomic<long>& trips,
                      int latencyMs = 0)
        : m_inner(std::move(inner)), m_trips(trips), m_latencyMs(latencyMs) {}
    dirsvc::Result connect(dirsvc::Endpoint const& where, dirsvc::Credentials const& who,
                           std::shared_ptr<dirsvc::Connection>& out) override {
        // Counted before the inner call, so a failed connect still counts as a round trip.
        ++m_trips;
        std::shared_ptr<dirsvc::Connection> c;
        dirsvc::Result r = m_inner->connect(where, who, c);
        // On failure, out is left untouched and no wrapper is made.
        if (r.ok()) out = std::make_shared<Counting>(c, m_trips, m_latencyMs);
        return r;
    }
    dirsvc::Result domainControllers(std::string const& domainDns,
                                     std::vector<dirsvc::DomainControllerInfo>& out) override {
        return m_inner->domainControllers(domainDns, out);
    }
    ntlm::AccountSource* ntlmAccountSource() override { return m_inner->ntlmAccountSource(); }

private:
    class Counting final : public dirsvc::Connection {
    public:
        Counting(std::shared_ptr<dirsvc::Connection> inner, std::atomic<long>& trips, int latencyMs)
            : m_inner(std::move(inner)), m_trips(trips), m_latencyMs(latencyMs) {}
        dirsvc::Result search(dirsvc::SearchRequest const& r, dirsvc::SearchResult& out) override {
            ++m_trips;
            // The delay comes once per search, before the search is forwarded; zero, the default,
            // adds none.
            if (m_latencyMs > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(m_latencyMs));
            return m_inner->search(r, out);
        }
        dirsvc::Result add(dirsvc::AddRequest const& r) override { return m_inner->add(r); }
        dirsvc::Result modify(dirsvc::ModifyRequest const& r) override {
            return m_inner->modify(r);
        }
        dirsvc::Result remove(dirsvc::DeleteRequest const& r) override {
            return m_inner->remove(r);
        }
        std::string serverHost() const override { return m_inner->serverHost(); }

    private:
        std::shared_ptr<dirsvc::Connection> m_inner;
        std::atomic<long>& m_trips;
        int m_latencyMs;
    };

    std::shared_ptr<dirsvc::Directory> m_inner;
    std::atomic<long>& m_trips;
    int m_latencyMs;
};

} // namespace bench
