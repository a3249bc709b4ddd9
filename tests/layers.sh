#!/usr/bin/env bash
# Every include in src/ points down: a folder's files include their own folder and the folders
# listed for it here, nothing else. main/ starts the program and alone sees every subsystem.
set -euo pipefail
cd "$(dirname "$0")/../src"

declare -A may_include=(
  [common]=""
  [auth]="common"
  [game]="common auth"
  [curseforge]="common"
  [servers]="common game servers/tunnel"
  [servers/tunnel]="common servers"
  [shell]="common"
  [shell/tools]="shell"
  [main]="common auth game curseforge servers shell"
)

faults=0
while IFS=: read -r file line; do
  folder=${file%/*}
  included=${line#'#include "'}
  included=${included%/*}
  [[ -v may_include[$folder] ]] || { echo "$file: $folder is no known layer"; faults=1; continue; }
  [[ $included == "$folder" || " ${may_include[$folder]} " == *" $included "* ]] && continue
  echo "$file: includes $included, which does not stand below $folder"
  faults=1
done < <(grep -rHE '^#include "[^"]+/[^"]+"' --include='*.cpp' --include='*.hpp' --include='*.in' -- *)
exit "$faults"
