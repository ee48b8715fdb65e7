#!/usr/bin/env bash
# run.sh BUILD_DIR THIS_DIR [SANITIZERS]: installs BUILD_DIR into a scratch
# prefix, compiles every installed public header on its own, and builds and
# runs the outside program once with pkg-config and once with CMake.
set -euo pipefail
build=$1
here=$2
sanitize=${3:-}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
prefix=$scratch/prefix
flags=()
[[ -n $sanitize ]] && flags=(-fsanitize="$sanitize")

cmake --install "$build" --prefix "$prefix" >"$scratch/install.log"
for tool in lumobench clipdeck_play lumo_mkrecord lumo_html_report.py lumo_merge; do
  [[ -x $prefix/bin/$tool ]] || { echo "not installed: bin/$tool" >&2; exit 1; }
done
"$prefix/bin/lumobench" --version >/dev/null

export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
for lib in clipdeck zarvo_lumo; do
  cflags=$(pkg-config --cflags "$lib")
  while IFS= read -r header; do
    echo "#include \"${header#"$prefix/include/$lib/"}\"" >"$scratch/one.cc"
    g++ -std=c++17 -fsyntax-only $cflags "$scratch/one.cc" ||
      { echo "$lib: installed header does not compile on its own: $header" >&2; exit 1; }
  done < <(find "$prefix/include/$lib" -name '*.h')
done

g++ -std=c++17 "${flags[@]}" "$here/outside_program.cc" -o "$scratch/with_pkgconfig" \
  $(pkg-config --cflags --libs clipdeck zarvo_lumo)
"$scratch/with_pkgconfig"

cmake -S "$here" -B "$scratch/outside" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_CXX_FLAGS="${flags[*]}" >"$scratch/configure.log"
cmake --build "$scratch/outside" >"$scratch/build.log"
"$scratch/outside/outside_program"
echo "install test: both outside builds ran"
