"""Running programs, in a namespace and on a CPU, and ending every one the
run started."""
import os
import subprocess
import time


def ns(name, cmd, cpu=None):
    pin = ["taskset", "-c", cpu] if cpu is not None else []
    return ["ip", "netns", "exec", name] + pin + cmd


def run(cmd, cwd=None, env=None, timeout=600):
    done = subprocess.run(cmd, cwd=cwd, env=env, timeout=timeout,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          text=True)
    if done.returncode != 0:
        raise RuntimeError("%s: exit %d: %s" % (" ".join(cmd[-6:]),
                                                  done.returncode,
                                                  done.stderr.strip()[-300:]))
    return done.stdout


def wait_for(test, what, seconds=10.0):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if test():
            return
        time.sleep(0.02)  # polling a file or a port with a deadline
    raise RuntimeError("not ready in time: " + what)


def port_open(namespace, address, port):
    return subprocess.run(
        ns(namespace, ["bash", "-c", "exec 3<>/dev/tcp/%s/%d" % (address, port)]),
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0


def samples(text, label):
    """The values of one label in a program's "LABEL VALUE" lines."""
    out = []
    for line in text.splitlines():
        parts = line.split()
        if len(parts) == 2 and parts[0] == label:
            out.append(float(parts[1]))
    if not out:
        raise RuntimeError("no samples of " + label)
    return out


class Processes:
    """The servers and programs started in the background, each ended by
    its own process when done with, and all of them at the run's end."""

    def __init__(self, work):
        self.work = work
        self.started = []

    def start(self, cmd, log):
        with open(os.path.join(self.work, log), "w") as out:
            p = subprocess.Popen(cmd, stdout=out, stderr=subprocess.STDOUT)
        self.started.append(p)
        return p

    def adopt(self, p):
        self.started.append(p)
        return p

    @staticmethod
    def stop(p):
        if p.poll() is None:
            p.terminate()
            try:
                p.wait(timeout=5)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()

    def stop_all(self):
        for p in self.started:
            self.stop(p)
