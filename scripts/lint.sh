#!/usr/bin/env bash
# Static analysis of the whole tree (src, tools, tests, fuzz, bench): clang-tidy 16 with the
# checks in .clang-tidy, then cppcheck with the flags below and .cppcheck-suppressions.
# Exits non-zero on any finding of either tool. Needs no build, only a configured compile
# database (the `lint` preset: clang 16, so that libstdc++'s std::expected parses).
set -euo pipefail
cd "$(dirname "$0")/.."

JOBS=${JOBS:-$(nproc)}
BUILD=build/lint
CLANG_TIDY=${CLANG_TIDY:-clang-tidy-16}

cmake --preset lint >/dev/null

status=0
start=$(date +%s)

echo "lint: library layering"
if ! python3 scripts/check_layers.py; then
  status=1
fi

echo "lint: clang-tidy ($("$CLANG_TIDY" --version | grep -o 'version [0-9.]*'))"
if ! python3 scripts/tidy.py "$BUILD" "$JOBS" "$CLANG_TIDY" "^$PWD/(src|tools|tests|fuzz|bench)/"; then
  status=1
fi

echo "lint: cppcheck ($(cppcheck --version))"
mkdir -p "$BUILD/cppcheck"
# Our headers are searched, system headers are not (cppcheck knows the standard library from
# its own configuration, which is faster and steadier than parsing libstdc++).
if ! cppcheck --quiet --error-exitcode=1 -j "$JOBS" \
    --language=c++ --std=c++20 --library=posix,gnu,openssl,googletest \
    --enable=warning,style,performance,portability --inline-suppr \
    --suppressions-list=.cppcheck-suppressions \
    --cppcheck-build-dir="$BUILD/cppcheck" \
    -D__linux__ -D__x86_64__ \
    -I src -I "$BUILD/generated" -I tests -I tools/tplugin \
    src tools tests fuzz bench; then
  status=1
fi

echo "lint: $(( $(date +%s) - start )) s, $([ $status -eq 0 ] && echo clean || echo 'findings above')"
exit $status
