#!/usr/bin/env bash
# Validates the GitHub workflow for a real Windows runner, which cannot run
# here, with @action-validator/cli (schema, job and step structure, globs).
# The validator is installed from npm into build/tools/action-validator
# and reused when present.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
tools="$root/build/tools/action-validator"
validator="$tools/node_modules/.bin/action-validator"

if [ ! -x "$validator" ]; then
  # The machine's own npm when it has one: Debian's npm over another
  # Node.js conflicts.
  command -v npm >/dev/null || bash "$root/scripts/setup.sh" nodejs npm
  echo "setup: installing @action-validator/cli into $tools"
  npm install --silent --no-audit --no-fund --prefix "$tools" @action-validator/cli@0.6.0 >/dev/null
fi

status=0
for workflow in "$root"/.github/workflows/*.yml; do
  if "$validator" "$workflow"; then
    echo "workflow valid: ${workflow#"$root"/}"
  else
    echo "FAIL: workflow invalid: ${workflow#"$root"/}"
    status=1
  fi
done
exit $status
