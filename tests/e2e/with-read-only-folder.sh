#!/usr/bin/env bash
# Runs a test program with the program folder read-only, as an installed copy is, and names
# that folder in KB_READ_ONLY_PROGRAM. Root writes through file modes, so as root the folder
# gets a read-only bind mount in a private mount namespace; anyone else gets a copy whose
# modes forbid writing.
#   with-read-only-folder.sh TEST_PROGRAM PROGRAM_FOLDER
set -euo pipefail
test_program=$1
folder=$2
if [ "$(id -u)" -eq 0 ]; then
    exec unshare --mount --propagation private bash -c \
        'mount --bind -o ro "$1" "$1" && KB_READ_ONLY_PROGRAM="$1" exec "$2"' _ "$folder" "$test_program"
fi
copy=$(mktemp -d -t kestrin-program.XXXXXX)
trap 'chmod -R u+w "$copy"; rm -rf "$copy"' EXIT
cp -r "$folder/libs" "$folder/resources" "$copy/"
chmod -R a-w "$copy"
KB_READ_ONLY_PROGRAM=$copy "$test_program"
