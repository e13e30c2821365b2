#!/usr/bin/env bash
# Prints, for each test the last ctest run failed, the lines of its output that say what went wrong and the
# end of that output: a long log is cut in the middle when shown, and the middle is where a failure sits.
# A repeated test's last run is the one shown (a repeat until it fails ends with the failure).
#   failed-tests-digest.sh <build folder>
set -euo pipefail
temporary="$1/Testing/Temporary"
[ -f "$temporary/LastTestsFailed.log" ] && [ -f "$temporary/LastTest.log" ] || exit 0

echo
echo "==== what the failed tests printed (their failures, then their last lines) ===="
head -n 5 "$temporary/LastTestsFailed.log" | while IFS=: read -r number name; do
    echo "---- $number $name"
    awk -v number="$number" '
        $0 ~ "^" number "/[0-9]+ Testing: " { inside = 1; output = 0; count = 0; next }
        inside && /^Output:$/ { output = 1; getline; next }
        inside && output && /^<end of output>$/ { inside = 0; next }
        inside && output { lines[count++] = $0 }
        END {
            shown = 0
            for (i = 0; i < count && shown < 40; i++) {
                if (lines[i] ~ /Failure|Expected|Actual|Which is|Value of|ERROR|Sanitizer|SUMMARY|terminate|what\(\)|abort|ASSERT|CRITICAL|Fatal|fatal|^    #[0-9]+ /) {
                    print "  | " lines[i]; shown++
                }
            }
            print "  ..."
            for (i = (count > 30 ? count - 30 : 0); i < count; i++)
                print "  | " lines[i]
        }' "$temporary/LastTest.log"
done
