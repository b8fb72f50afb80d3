#pragma once
// Where the directory stand-in finds its directory server and the machine's domain-join
// record. The platform's start-up installs the defaults (SetDefaultSources); a joined machine
// and tests install their own (SetDirectoryFactory / SetJoinRecordSource / SetDirectory).
// Without either there is no directory and no join record.
#include "platform/dirsvc/server.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace ads {

// What the machine knows about its domain membership.
struct JoinRecord {
    std::string computerName;  // "ORVHOST"
    std::string domainDns;     // "corp.example.test"
    std::string domainNetBios; // "CORP"
    // The account the process runs as in the directory, DOMAIN\account ("CORP\orvsvc");
    // empty when it runs as the machine itself.
    std::string runAsAccount;
    // The machine's own (local) account domain SID, "S-1-5-21-...".
    std::string machineDomainSid;
    // A password proven with the KDC is accepted without the machine keytab to check the
    // KDC's answer with (off: such a check is refused).
    bool allowUnverifiedKdc = false;
};

using DirectoryFactory = std::function<std::shared_ptr<dirsvc::Directory>()>;
using JoinRecordSource = std::function<std::optional<JoinRecord>()>;

// What answers when nothing else was installed (the platform's start-up sets these).
void SetDefaultSources(DirectoryFactory factory, JoinRecordSource source);
void SetDirectoryFactory(DirectoryFactory factory);
void SetJoinRecordSource(JoinRecordSource source);
// Installs a directory and join record directly (drops every cached connection).
void SetDirectory(std::shared_ptr<dirsvc::Directory> directory);
void SetJoinRecord(std::optional<JoinRecord> record);

// The directory of the machine's domain; null when none can be had.
std::shared_ptr<dirsvc::Directory> CurrentDirectory();
std::optional<JoinRecord> CurrentJoinRecord();

} // namespace ads
