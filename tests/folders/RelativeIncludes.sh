#!/usr/bin/env bash
# Lists every quoted include below SRC_DIR that names a path (a "/") found from the
# including file's own folder, and fails when there is one. Such an include reaches a
# folder past the include path that the build gives each folder's target.
#
#   RelativeIncludes.sh SRC_DIR
set -euo pipefail
src=$1
found=0
while IFS= read -r -d '' file; do
    dir=$(dirname "$file")
    while IFS= read -r name; do
        if [[ -e "$dir/$name" ]]; then
            echo "${file#"$src"/}: #include \"$name\" is a path from its own folder"
            found=1
        fi
    done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\/[^"]*\)".*/\1/p' "$file")
done < <(find "$src" \( -name '*.cpp' -o -name '*.h' \) -print0)
if [[ $found -ne 0 ]]; then exit 1; fi
echo "No include names a path from its own folder."
