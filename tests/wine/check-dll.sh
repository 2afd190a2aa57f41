#!/usr/bin/env bash
# Checks the Windows module's PE tables: the only export is napi_register_module_v1, and the
# module imports from node.exe and system DLLs only (no mingw runtime DLL has to sit beside it).
#   tests/wine/check-dll.sh [path/to/module.node]   (default build/win64/desktop_native.node)
#   NS_WINE_SYSTEM_DLL_DIR  Wine's 64-bit system DLLs, the reference for "system DLL"
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
module=${1:-$repo/build/win64/desktop_native.node}
system_dll_dir=${NS_WINE_SYSTEM_DLL_DIR:-/usr/lib/x86_64-linux-gnu/wine/x86_64-windows}
objdump=x86_64-w64-mingw32-objdump

failures=0
ok() { echo "ok   - $*"; }
fail() { echo "FAIL - $*"; failures=$((failures + 1)); }

[[ -f "$module" ]] || { echo "FAIL - $module not found: run scripts/build-windows.sh"; exit 1; }
[[ -d "$system_dll_dir" ]] || { echo "FAIL - $system_dll_dir not found: run scripts/install-windows-deps.sh"; exit 1; }

dump=$("$objdump" -p "$module")

if grep -q 'file format pei-x86-64' <<<"$dump" && grep -qx $'\tDLL' <<<"$dump"; then
  ok "$(basename "$module") is an x86-64 PE DLL"
else
  fail "$(basename "$module") is not an x86-64 PE DLL"
fi

# Export names: the lines after "[Ordinal/Name Pointer] Table" up to the next blank line.
mapfile -t exports < <(awk '/^\[Ordinal\/Name Pointer\] Table/ {on = 1; next}
                             on && /^[[:space:]]*$/ {exit}
                             on {sub(/^[[:space:]]*\[[[:space:]]*[0-9]+\][[:space:]]*/, ""); print}' <<<"$dump")
if [[ ${#exports[@]} -eq 1 && "${exports[0]}" == "napi_register_module_v1" ]]; then
  ok "exports exactly napi_register_module_v1"
else
  fail "exports must be exactly napi_register_module_v1, found: ${exports[*]:-(none)}"
fi

mapfile -t imports < <(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$dump")
if printf '%s\n' "${imports[@]}" | grep -qix 'node.exe'; then
  ok "imports Node-API from NODE.EXE"
else
  fail "does not import from NODE.EXE (imports: ${imports[*]:-none})"
fi
for dll in "${imports[@]}"; do
  lower=${dll,,}
  if [[ "$lower" == "node.exe" ]]; then
    continue
  elif [[ "$lower" == lib*.dll ]]; then
    fail "imports $dll, a mingw runtime DLL (link the runtime statically)"
  elif [[ -f "$system_dll_dir/$lower" ]]; then
    ok "imports $dll, a system DLL"
  else
    fail "imports $dll, which is neither NODE.EXE nor a system DLL"
  fi
done

if ((failures)); then
  echo "check-dll: $failures check(s) failed for $module"
  exit 1
fi
echo "check-dll: all checks passed for $module"
