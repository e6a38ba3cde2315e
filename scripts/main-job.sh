#!/usr/bin/env bash
# The main job over a built installation folder. Grows with the project: it will start the
# practice dealer server and the terminal once they exist.
set -euo pipefail
bin=$1
echo "Kamexa installation built in $bin:"
ls -1 "$bin"
