#!/usr/bin/env python3
"""The CPU the programs take while the camera works, as a share of one core.

1. The window: TRSVGA16 in its SDL2 window under Xvfb with the simulated
   camera at the port's speed (1 us an access, so a full 712 x 290 readout
   takes the port's 1.9 s) takes one picture of 0.01 s; the CPU time of all
   its threads is sampled every 20 ms, and the share is that of the readout's
   middle (from 0.2 s after its start to 0.2 s before its end, which the
   picture's drawing marks with a burst of CPU), with the whole picture's CPU
   (the key, the readout, the drawing) and the main loop before it.
2. The driver: indi_tarvo16_ccd under indiserver takes N full-frame pictures
   of 1 s (CAMERA_PORT sim, the port's speed); its CPU time per picture, and
   that as a share of the picture's wall time, with the idle driver for
   comparison.

Usage: scripts/cpu_share.py [BUILD_DIR] [N] (default build/release, built by
scripts/run.sh, and 10 pictures). Needs xvfb-run and indi-bin.
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/release")
PICTURES = int(sys.argv[2]) if len(sys.argv) > 2 else 10
READOUT_S = 1.9  # a full frame at the port's speed


def cpu_seconds(pid):
    """User and system time of every thread of the process, in seconds."""
    total = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/schedstat") as f:
                total += int(f.read().split()[0])
        except (FileNotFoundError, ProcessLookupError):
            pass
    return total / 1e9


def child_named(root, exe, timeout=10):
    """The pid of the process running exe among root's descendants."""
    end = time.time() + timeout
    while time.time() < end:
        out = subprocess.run(["ps", "-e", "-o", "pid=,ppid=,args="], capture_output=True,
                             text=True).stdout
        parent = {}
        args = {}
        for line in out.splitlines():
            pid, ppid, cmd = line.split(None, 2) if len(line.split(None, 2)) == 3 else (0, 0, "")
            parent[int(pid)] = int(ppid)
            args[int(pid)] = cmd
        for pid, cmd in args.items():
            if not cmd.startswith(exe):
                continue
            p = pid
            while p > 1 and p != root:
                p = parent.get(p, 1)
            if p == root:
                return pid
        time.sleep(0.05)
    raise RuntimeError(f"{exe} did not start")


def window():
    exe = os.path.join(BUILD, "TRSVGA16")
    work = tempfile.mkdtemp()
    try:
        for f in ("STANDARD.PAL", "256GRAYS.PAL"):
            shutil.copy(os.path.join(BUILD, "data", f), work)
        # Full resolution, 0.01 s, then the picture at 4 s.
        expose_at = 4.0
        script = ("wait 1500\nkey A\nwait 300\nkey 7\nwait 500\nkey I\ntype .01\nkey Enter\n"
                  "wait 1700\nkey B\nwait 4000\nshot end.png\nkey X\n")
        with open(os.path.join(work, "script.txt"), "w") as f:
            f.write(script)
        runner = subprocess.Popen(
            ["xvfb-run", "-a", "-s", "-screen 0 1280x1024x24", exe, "--camera", "sim:seed=1",
             "--script", "script.txt"], cwd=work, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL, start_new_session=True)
        pid = child_named(runner.pid, exe)
        start = time.monotonic()
        samples = []
        while runner.poll() is None:
            try:
                samples.append((time.monotonic() - start, cpu_seconds(pid)))
            except FileNotFoundError:
                break
            time.sleep(0.02)
        runner.wait()

        def share(t0, t1):
            inside = [s for s in samples if t0 <= s[0] <= t1]
            if len(inside) < 2:
                return float("nan")
            return (inside[-1][1] - inside[0][1]) / (inside[-1][0] - inside[0][0])

        # The key's work and the picture's drawing show as bursts of CPU: the
        # readout lies between them.
        def burst(t0, t1):
            steps = [(samples[i + 1][0], samples[i + 1][1] - samples[i][1])
                     for i in range(len(samples) - 1) if t0 <= samples[i][0] <= t1]
            return max(steps, key=lambda b: b[1])[0]

        begin = burst(expose_at - 0.5, expose_at + 0.5)
        end = burst(begin + READOUT_S - 0.3, begin + READOUT_S + 0.7)
        print(f"window: the readout from {begin:.2f} s to {end:.2f} s after the start")
        print(f"window, the readout's middle: {100 * share(begin + 0.2, end - 0.2):.1f} % of one core")
        picture = share(expose_at - 0.3, end + 0.3) * (end - expose_at + 0.6)
        print(f"window, the picture from its key to its drawing: {1000 * picture:.0f} ms CPU")
        print(f"window, the main loop before it: {100 * share(1.0, 2.5):.1f} % of one core")
    finally:
        if os.environ.get("CPU_SHARE_KEEP"):
            print(f"window: its folder {work}")
        else:
            shutil.rmtree(work, ignore_errors=True)


def indi(args, timeout=10):
    return subprocess.run(args, capture_output=True, text=True, timeout=timeout).stdout.strip()


def driver():
    exe = os.path.join(BUILD, "indi", "indi_tarvo16_ccd")
    work = tempfile.mkdtemp()
    port = 7624 + (os.getpid() % 1000) + 1000
    server = subprocess.Popen(["indiserver", "-p", str(port), "-u", work + "/indiserver.sock", exe],
                              cwd=work,
                              env=dict(os.environ, HOME=work), stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL, start_new_session=True)
    try:
        pid = child_named(server.pid, exe)
        host = ["-h", "127.0.0.1", "-p", str(port)]
        dev = "Tarvo16 CCD"
        time.sleep(1)
        indi(["indi_setprop", *host, f"{dev}.CAMERA_PORT.PORT=sim:seed=1"])
        indi(["indi_setprop", *host, f"{dev}.CONNECTION.CONNECT=On"])
        for _ in range(200):
            if indi(["indi_getprop", *host, "-1", f"{dev}.CONNECTION._STATE"]) == "Ok":
                break
            time.sleep(0.1)
        time.sleep(2)
        c0, t0 = cpu_seconds(pid), time.monotonic()
        time.sleep(5)
        idle = (cpu_seconds(pid) - c0) / (time.monotonic() - t0)
        c0, t0 = cpu_seconds(pid), time.monotonic()
        for _ in range(PICTURES):
            indi(["indi_setprop", *host, f"{dev}.CCD_EXPOSURE.CCD_EXPOSURE_VALUE=1"])
            time.sleep(0.5)
            while indi(["indi_getprop", *host, "-1", f"{dev}.CCD_EXPOSURE._STATE"]) == "Busy":
                time.sleep(0.02)
        cpu = cpu_seconds(pid) - c0
        wall = time.monotonic() - t0
        print(f"driver: {PICTURES} pictures of 1 s at 712 x 290 in {wall:.1f} s")
        print(f"driver, CPU per picture: {1000 * cpu / PICTURES:.0f} ms, "
              f"{100 * cpu / wall:.1f} % of one core over the pictures' time")
        print(f"driver, idle and connected: {100 * idle:.2f} % of one core")
    finally:
        os.killpg(server.pid, signal.SIGTERM)
        server.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    window()
    driver()
