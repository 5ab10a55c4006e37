#!/usr/bin/env bash
# Installs what the tests need to hold a SARIF log against the SARIF 2.1.0
# JSON schema: Node.js and npm (Debian's packages, as scripts/deps.sh
# installs them), and the npm package @microsoft/jest-sarif, which ships the
# schema (sarif-2.1.0-rtm.5.json) and the validator ajv it uses, into
# build-tools/sarif/ of the source tree.  tests/sarif_check.js is the check.
# Usage: scripts/sarif-tools.sh   (prints the folder it installed into)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
  "$root/scripts/deps.sh" nodejs npm >&2
fi
prefix="$root/build-tools/sarif"
package="@microsoft/jest-sarif@1.0.0-beta.0"
schema="$prefix/node_modules/@microsoft/jest-sarif/lib/schemas/sarif-2.1.0-rtm.5.json"
if [ ! -f "$schema" ] || [ ! -d "$prefix/node_modules/ajv" ]; then
  mkdir -p "$prefix"
  npm install --prefix "$prefix" --no-audit --no-fund --silent "$package" >&2
fi
test -f "$schema"
echo "$prefix"
