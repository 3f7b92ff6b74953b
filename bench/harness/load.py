"""The machine's load: read, and waited for to settle before the first
turn."""
import sys
import time

# The 1-minute load average counts as settled below LOAD_CALM, or while it
# falls below LOAD_FALLING.
LOAD_CALM, LOAD_FALLING = 0.5, 1.0


def load_text():
    return " ".join(open("/proc/loadavg").read().split()[:3])


def load_1min():
    return float(load_text().split()[0])


def settle(seconds):
    """Waits until the 1-minute load is below LOAD_CALM, or falling and
    below LOAD_FALLING; past `seconds` goes on and says so."""
    deadline = time.monotonic() + seconds
    before = load_1min()
    while before >= LOAD_CALM:
        if time.monotonic() >= deadline:
            print("bench: the load did not settle in %.0f s (%s): going on" %
                  (seconds, load_text()), file=sys.stderr, flush=True)
            return
        time.sleep(5)  # the kernel updates the averages every 5 s
        now = load_1min()
        if now < LOAD_FALLING and now < before:
            break
        before = now
    print("bench: the load settled: %s" % load_text(), file=sys.stderr,
          flush=True)
