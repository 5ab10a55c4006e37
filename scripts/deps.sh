#!/usr/bin/env bash
# Makes sure the build tools are present.  As root, installs what is missing
# with apt-get; otherwise says exactly what to install and stops.
# Usage: scripts/deps.sh [extra-debian-package ...]
set -euo pipefail

missing=()
need() {  # need PACKAGE TEST...
  local pkg=$1; shift
  "$@" >/dev/null 2>&1 || missing+=("$pkg")
}
need flex command -v flex
need cmake command -v cmake
need make command -v make
need ninja-build command -v ninja
need g++ command -v g++
need libgtest-dev test -f /usr/include/gtest/gtest.h
need libbenchmark-dev test -f /usr/include/benchmark/benchmark.h
installed() {  # installed PACKAGE: true when dpkg has it installed (not only its configuration files)
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'ok installed$'
}
for extra in "$@"; do
  need "$extra" installed "$extra"
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
if [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null 2>&1; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${missing[@]}" >/dev/null
else
  echo "Missing build tools: ${missing[*]}" >&2
  echo "Install them as root with:  apt-get update && apt-get install -y ${missing[*]}" >&2
  exit 1
fi
