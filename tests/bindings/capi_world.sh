#!/bin/sh
# Builds two demo worlds and runs the C program on each.
#   capi_world.sh ORVCTL WORK_DIR PROGRAM
# In the first, corp.example.test has one product root (facilities East and West, instance
# acme under East) and a local group TeskLumo. In the second it has two roots, the second so
# deep in units of accented names that its facility's DN is longer than 510 bytes of UTF-8.
set -eu
orvctl=$1 work=$2 program=$3
corp=DC=corp,DC=example,DC=test
root=OU=Velcor_Tesk,$corp

fresh() { # state directory
  rm -rf "$1"
  mkdir -p "$1"
  ORVLIB_HOME=$1
  export ORVLIB_HOME
}

fresh "$work/one"
"$orvctl" tree add "$corp" >/dev/null
"$orvctl" tree add "$root" East >/dev/null
"$orvctl" tree add "$root" West >/dev/null
"$orvctl" tree add "OU=East,$root" acme >/dev/null
"$orvctl" local group add TeskLumo >/dev/null
"$program" one

fresh "$work/two"
deep=$corp
name=$(printf 'é%.0s' $(seq 32))
for i in 1 2 3 4 5 6 7; do
  "$orvctl" add ou "$deep" "$name" >/dev/null
  deep="OU=$name,$deep"
done
"$orvctl" tree add "$deep" >/dev/null
"$orvctl" tree add "OU=Velcor_Tesk,$deep" Far >/dev/null
# A second root: the tool makes one per domain, so this one is a plain unit of that name.
"$orvctl" add ou "$corp" Velcor_Tesk >/dev/null
"$program" two "OU=Velcor_Tesk,$deep"
