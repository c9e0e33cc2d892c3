#!/usr/bin/env bash
# Runs every unit, behaviour and scene test in one process, in a shuffled order, twice
# (the second time in another order). The seed is the day's, so that day after day
# other orders are tried, or MUD_SHUFFLE_SEED; it is printed first, to repeat a failure.
# Usage: shuffled.sh path/to/mud_tests [more gtest options]
set -u
tests=${1:?usage: shuffled.sh path/to/mud_tests}
shift
seed=${MUD_SHUFFLE_SEED:-$(($(date -u +%s) / 86400 % 99999 + 1))}
echo "shuffle seed $seed: MUD_SHUFFLE_SEED=$seed ctest -R mud_tests.shuffled repeats it"
echo "  (or $tests --gtest_shuffle --gtest_random_seed=$seed --gtest_repeat=2)"
"$tests" --gtest_shuffle --gtest_random_seed="$seed" --gtest_repeat=2 --gtest_brief=1 "$@"
status=$?
if [[ $status -ne 0 ]]; then
    echo "failed in the order of shuffle seed $seed"
fi
exit "$status"
