#!/usr/bin/env bash
# Sanitizer settings for `make test-sanitize` and `make fuzz`: any fault stops the
# program with a stack trace; leaks are reported at exit, except those listed, narrowly,
# in lsan.supp (libraries' own caches that live as long as the process).
# Sourced, it sets them; run with a command (env.sh ctest ...), it runs the command
# with them.
sanitize_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1:fast_unwind_on_malloc=0:check_initialization_order=1:detect_stack_use_after_return=0
export LSAN_OPTIONS=suppressions=$sanitize_dir/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:suppressions=$sanitize_dir/ubsan.supp
if [ "${BASH_SOURCE[0]}" = "$0" ] && [ $# -gt 0 ]; then exec "$@"; fi
