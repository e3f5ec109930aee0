#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when any is missing.
# This is the one list of system packages for the project.
#   install-deps.sh          what building, testing and benchmarking need
#   install-deps.sh --fuzz   that, and the compiler of `make fuzz`
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config git
  libgit2-dev libzstd-dev liblz4-dev libre2-dev nlohmann-json3-dev
  libicu-dev libstemmer-dev libfmt-dev zlib1g-dev
  libgtest-dev libgmock-dev libbenchmark-dev
)

# Only `make fuzz` needs them: clang 19 compiles our C++23 with libstdc++ 12
# (Debian's default clang 14 cannot), and its runtime package holds libFuzzer
# and clang's sanitizers. Tests replay the fuzz inputs with the usual compiler.
FUZZ_PACKAGES=(clang-19 libclang-rt-19-dev)

case "${1:-}" in
  "") ;;
  --fuzz) PACKAGES+=("${FUZZ_PACKAGES[@]}") ;;
  *)
    echo "usage: install-deps.sh [--fuzz]" >&2
    exit 2
    ;;
esac

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
  SUDO=()
elif command -v sudo >/dev/null 2>&1; then
  SUDO=(sudo)
else
  echo "install-deps: missing packages (${missing[*]}) and neither root nor sudo is available;" >&2
  echo "install-deps: install them by hand with: apt-get install ${missing[*]}" >&2
  exit 1
fi

export DEBIAN_FRONTEND=noninteractive
"${SUDO[@]}" apt-get update -qq
"${SUDO[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
