#!/usr/bin/env bash
# Prints every shell file of the repository at SOURCE, one path a line relative to it, sorted:
# the files git keeps or would keep (tracked, or new and not ignored) whose name ends in .sh or
# .bash or whose first line is a shebang of sh, bash, dash or ksh. So a new script is checked
# without being listed anywhere.
#   bash tests/forge/shell-files.sh SOURCE
set -euo pipefail
cd "$1"
git ls-files -z --cached --others --exclude-standard | sort -z -u |
  while IFS= read -r -d '' file; do
    if [ ! -f "$file" ] || [ -L "$file" ]; then continue; fi
    case $file in
      *.sh|*.bash) echo "$file" ;;
      *) if head -n 1 -- "$file" 2>/dev/null | grep -q -E '^#![[:space:]]*/[^[:space:]]*(/env[[:space:]]+|/)(sh|bash|dash|ksh)([[:space:]]|$)'; then
           echo "$file"
         fi ;;
    esac
  done
