#!/usr/bin/env bash
# Runs every benchmark under Wine and prints its figures (see bench/README.md).
# ROUNDS overrides each benchmark's number of rounds.
set -euo pipefail
here=$(dirname "$0")
"$here/setup.sh"
"$here/extraction.sh"
"$here/carried-size.sh"
"$here/log-growth.sh"
"$here/hot-path.sh"
"$here/registered-growth.sh"
