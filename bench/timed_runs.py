#!/usr/bin/python3
"""Runs a command N times and prints, for each run, "run MICROSECONDS" and
"lines COUNT" (the lines it printed, or with --count WORD those holding
WORD): a timer that starts inside the network namespace, where entering it
is not counted.

  timed_runs.py N [--count WORD] COMMAND...
"""
import subprocess
import sys
import time


def main(argv):
    if len(argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    command, word = argv[2:], None
    if command[0] == "--count":
        word, command = command[1], command[2:]
    for _ in range(int(argv[1])):
        start = time.perf_counter()
        done = subprocess.run(command, stdout=subprocess.PIPE, text=True)
        took = time.perf_counter() - start
        if done.returncode != 0:
            return 1
        print("run %.1f" % (took * 1e6))
        lines = done.stdout.splitlines()
        print("lines %d" % sum(word is None or word in line for line in lines))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
