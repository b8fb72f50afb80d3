#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks to build and test orvlib.
# Only missing packages are installed, so a prepared machine pays nothing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git python3 ccache
  g++ clang libclang-rt-14-dev clang-format
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libsqlite3-dev sqlite3 libssl-dev
  libldap-dev libsasl2-dev libkrb5-dev krb5-user libsasl2-modules-gssapi-mit
  openjdk-17-jdk-headless junit4
  libcli11-dev nlohmann-json3-dev
)
# Later pieces add their packages to this file, one line each.
if [ -f "$(dirname "$0")/packages.extra" ]; then
  while read -r p; do [ -n "$p" ] && [ "${p#\#}" = "$p" ] && packages+=("$p"); done \
    < "$(dirname "$0")/packages.extra"
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "install-deps: missing packages: ${missing[*]}; run as root (or via sudo)" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -q
apt-get install -y -q --no-install-recommends "${missing[@]}"
