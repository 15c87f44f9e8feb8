#!/usr/bin/env bash
# Builds the job-list benchmark page from ui/bench/job-list and runs it in Chromium beside its
# bare-DOM anchor (bench/job_list.mjs). Needs `npm ci` in ui/ and e2e/ (scripts/deps).
#   bench/job_list.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
(cd "$root/ui" && npx vite build bench/job-list --config vite.config.ts --outDir "$out" --emptyOutDir --base ./ \
  --logLevel error)
node "$root/bench/job_list.mjs" "$out"
