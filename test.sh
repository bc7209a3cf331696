#!/usr/bin/env bash
# Installs what the build needs, builds Quarvix with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test.
#   QUARVIX_SANITIZE=none ./test.sh     plain build instead
#   QUARVIX_SANITIZE=thread ./test.sh   ThreadSanitizer build
set -euo pipefail
cd "$(dirname "$0")"
./scripts/bootstrap

sanitize=${QUARVIX_SANITIZE:-address,undefined}
case "$sanitize" in
  none) dir=build-test; flags=() ;;
  *) dir=build-test-${sanitize//,/-}; flags=(-DQUARVIX_SANITIZE="$sanitize") ;;
esac

cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUARVIX_BUILD_BENCH=OFF "${flags[@]}"
cmake --build "$dir" -j"$(nproc)"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/tests/lsan.supp:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tests/tsan.supp}
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$dir" --output-on-failure -j"$(nproc)" --timeout 600
