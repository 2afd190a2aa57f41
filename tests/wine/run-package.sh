#!/usr/bin/env bash
# The package as a user gets it: `npm pack` from the repository (its prepack step builds the Windows
# module), the tarball's file list, then the tarball installed into empty folders:
#   - under Wine, by npm run by the Windows node.exe (npm's own npm-cli.js, the one beside the Linux
#     node), and require('windows-desktop-native') there loads the module and answers one call
#     (tests/wine/package/installed.test.js through tests/wine/run.sh);
#   - on Linux, by npm, where require says that the package holds only the Windows build.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
cd "$repo"

work=$(mktemp -d "${TMPDIR:-/tmp}/ns-package.XXXXXX")
trap 'rm -rf "$work"' EXIT
to_windows_path() { local p; p=$(realpath "$1"); printf 'Z:%s' "${p//\//\\}"; }

echo "run-package: npm pack"
npm pack --pack-destination "$work" >/dev/null
tarball=$(echo "$work"/windows-desktop-native-*.tgz)
[[ -f "$tarball" ]] || { echo "run-package: FAILED: npm pack made no tarball" >&2; exit 1; }

expected=$'package/README.md\npackage/build/win64/desktop_native.node\npackage/index.d.ts\npackage/index.js\npackage/package.json'
listed=$(tar -tzf "$tarball" | sort)
if [[ "$listed" != "$expected" ]]; then
  echo "run-package: FAILED: the tarball holds:" >&2
  echo "$listed" >&2
  exit 1
fi
echo "run-package: ok - $(basename "$tarball") holds the Windows module, the loader, its types, README and package.json"

mkdir "$work/linux-app"
npm install --prefix "$work/linux-app" --offline --no-audit --no-fund "$tarball" >/dev/null
set +e
message=$(cd "$work/linux-app" && node -e "require('windows-desktop-native')" 2>&1)
status=$?
set -e
if ((status == 0)) || ! grep -q 'windows-desktop-native holds only the Windows x64 build' <<<"$message"; then
  echo "run-package: FAILED: on Linux the installed package gave (status $status):" >&2
  echo "$message" >&2
  exit 1
fi
echo "run-package: ok - on Linux the installed package says it holds only the Windows build"

npm_cli=$(readlink -f "$(command -v npm)")
[[ "$(basename "$npm_cli")" == npm-cli.js ]] || { echo "run-package: FAILED: npm-cli.js not found (npm is $npm_cli)" >&2; exit 1; }
NS_PACKAGE_TARBALL=$(to_windows_path "$tarball") NS_NPM_CLI=$(to_windows_path "$npm_cli") \
  bash tests/wine/run.sh tests/wine/package/installed.test.js
