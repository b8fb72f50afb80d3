#pragma once
// The embedded Active Directory: an in-process directory server behind the server
// interface, persisted in SQLite (or in memory).
#include "platform/dirsvc/server.h"
#include "platform/embedded/options.h"

#include <memory>
#include <string>

namespace embedded {

class Dsa;

// `path` "" keeps the directory in memory. A fresh store gets options.worldFile, or the demo
// world. On failure returns null and sets `error`.
std::shared_ptr<dirsvc::Directory> OpenEmbeddedDirectory(std::string const& path,
                                                         EmbeddedOptions const& options = {},
                                                         std::string* error = nullptr);

// Serves "embedded:PATH" URLs through dirsvc::OpenDirectory.
void RegisterEmbeddedScheme();

} // namespace embedded

using embedded::OpenEmbeddedDirectory;
