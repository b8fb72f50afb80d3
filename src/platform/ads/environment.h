#pragma once
// Where the directory stand-in finds its directory server and the machine's domain-join
// record. The machine store and the embedded server install the defaults at start-up
// (SetDirectoryFactory / SetJoinRecordSource); tests install their own world.
#include "platform/directory/server.h"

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
};

using DirectoryFactory = std::function<std::shared_ptr<dirsvc::Directory>()>;
using JoinRecordSource = std::function<std::optional<JoinRecord>()>;

void SetDirectoryFactory(DirectoryFactory factory);
void SetJoinRecordSource(JoinRecordSource source);
// Installs a directory and join record directly (drops every cached connection).
void SetDirectory(std::shared_ptr<dirsvc::Directory> directory);
void SetJoinRecord(std::optional<JoinRecord> record);

// The directory of the machine's domain; null when none can be had.
std::shared_ptr<dirsvc::Directory> CurrentDirectory();
std::optional<JoinRecord> CurrentJoinRecord();

} // namespace ads
