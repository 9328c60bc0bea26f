#!/usr/bin/env bash
# Builds Tavvik (release) and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset release >/dev/null
cmake --build --preset release --target tavvik
exec build/release/bin/tavvik "$@"
