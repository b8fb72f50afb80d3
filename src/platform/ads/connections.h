#pragma once
// Connections kept per (endpoint, identity): later binds of the same identity reuse them;
// different identities never share one. An operation that finds its connection dropped
// reopens it once before the error is returned.
#include "platform/dirsvc/server.h"
#include "platform/win/annotated_mutex.h"

#include <map>
#include <memory>
#include <string>
#include <tuple>

namespace ads {

// Where and as whom an object was bound; objects opened from it (children, members, the
// schema) inherit it.
struct Binding {
    dirsvc::Endpoint endpoint;
    dirsvc::Credentials who;

    dirsvc::Result search(dirsvc::SearchRequest const& request, dirsvc::SearchResult& out) const;
    dirsvc::Result add(dirsvc::AddRequest const& request) const;
    dirsvc::Result modify(dirsvc::ModifyRequest const& request) const;
    dirsvc::Result remove(dirsvc::DeleteRequest const& request) const;
    // Opens (or reuses) the connection. A bind with a password authenticates afresh
    // (`reauthenticate`), so a changed or wrong password is never let in by a kept connection.
    dirsvc::Result connect(std::shared_ptr<dirsvc::Connection>& out,
                           bool reauthenticate = false) const;
};

class ConnectionCache {
public:
    static ConnectionCache& Instance();
    dirsvc::Result Get(dirsvc::Endpoint const& where, dirsvc::Credentials const& who,
                       std::shared_ptr<dirsvc::Connection>& out, bool reauthenticate = false);
    // Forgets `conn` if it is still the one kept for (where, who).
    void Drop(dirsvc::Endpoint const& where, dirsvc::Credentials const& who,
              std::shared_ptr<dirsvc::Connection> const& conn);
    void Clear();
    size_t Size();

private:
    struct Key {
        std::string host; // lower case
        bool gc;
        bool serverBind;
        int kind;
        std::string user;
        std::string password; // part of the identity: a wrong password never reuses a bind
        ~Key();
        bool operator<(Key const& o) const {
            return std::tie(host, gc, serverBind, kind, user, password) <
                   std::tie(o.host, o.gc, o.serverBind, o.kind, o.user, o.password);
        }
    };
    static Key makeKey(dirsvc::Endpoint const& where, dirsvc::Credentials const& who);

    Mutex m_lock;
    std::map<Key, std::shared_ptr<dirsvc::Connection>> m_connections GUARDED_BY(m_lock);
};

} // namespace ads
