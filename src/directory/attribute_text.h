#pragma once
// Reading one string attribute of a directory object, failures recorded in a status.
#include "directory/credentials.h"
#include "platform/ads/adsi.h"

#include <orvlib/OrvStatus.h>
#include <orvlib/OrvString.h>

// The attribute's string value; E_ADS_CANT_CONVERT_DATATYPE when it holds something else.
HRESULT GetText(ComPtr<IADs> const& object, char16_t const* name, OrvString& out);

// Binds `path` with `credentials` and reads `name`. A failed bind is recorded with the text
// `bindFailed`, a failed read with `readFailed`, each with the path as context.
OrvStatus ReadPathText(OrvString const& path, BindCredentials const& credentials,
                       char16_t const* name, char const* bindFailed, char const* readFailed,
                       OrvString& out);
