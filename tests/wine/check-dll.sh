#!/usr/bin/env bash
# Checks the Windows module's PE tables: the only export is napi_register_module_v1, and the
# module imports from system DLLs only: no mingw runtime DLL has to sit beside it, and no Node-API
# function is imported from a file (node.exe or any other): the module binds those to the process
# that loads it, through its delay-load table (src/module/host_api.cpp).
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
for dll in "${imports[@]}"; do
  lower=${dll,,}
  if [[ "$lower" == *.exe ]]; then
    fail "imports from $dll, an executable (Node-API must come from whichever process loads the module)"
  elif [[ "$lower" == lib*.dll ]]; then
    fail "imports $dll, a mingw runtime DLL (link the runtime statically)"
  elif [[ -f "$system_dll_dir/$lower" ]]; then
    ok "imports $dll, a system DLL"
  else
    fail "imports $dll, which is not a system DLL"
  fi
done

# Imported function names: the entries under each "DLL Name:" of the import tables.
mapfile -t napi_imports < <(awk '/^[[:space:]]*DLL Name:/ {on = 1; next}
                                 on && /^[[:space:]]*$/ {on = 0}
                                 on && $NF ~ /^(napi|node_api)_/ {print $NF}' <<<"$dump")
if ((${#napi_imports[@]} == 0)); then
  ok "no Node-API function in the import tables"
else
  fail "imports Node-API functions from a file: ${napi_imports[*]}"
fi

# The delay-load table names NODE.EXE only as the key the module answers with the host's image
# (ld leaves the image's delay-import directory empty, so objdump lists no delay imports): its
# library name and function names are in the image as strings.
texts=$(strings -a "$module")
if grep -qx 'NODE.EXE' <<<"$texts" && grep -qx 'napi_create_function' <<<"$texts"; then
  ok "holds the Node-API delay-load table (NODE.EXE, answered by the host process)"
else
  fail "no Node-API delay-load table (NODE.EXE and its function names) in the module"
fi

if ((failures)); then
  echo "check-dll: $failures check(s) failed for $module"
  exit 1
fi
echo "check-dll: all checks passed for $module"
