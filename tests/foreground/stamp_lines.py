# Copies standard input to standard output line by line, each line preceded by the wall-clock
# time it arrived (milliseconds since 1970, to the microsecond): fed by `tail -F` of a trace, it
# tells when the program wrote each line, within a millisecond or two.
import sys
import time

for line in iter(sys.stdin.readline, ""):
    sys.stdout.write("%.3f %s" % (time.time() * 1000, line))
    sys.stdout.flush()
