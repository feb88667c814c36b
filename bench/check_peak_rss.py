#!/usr/bin/env python3
"""Checks the peak-RSS method: through the launcher, a program that touches
64 MiB must read at least 64 MiB, and every program of the plan's memory
group must read within stats.RSS_AGREEMENT of the program's own peak and the
kernel's counter slack (counter_slack_kib), over the plan's memory_runs
runs of each.

The reference is the program's own high-water mark (VmHWM), read while it
stops at its exit under ptrace (own_peak_kib). wait4's figure, which the
launcher reports, is the larger of the peaks before and after exec, so it
carries the pages of whatever forked the program; a reference read the same
way would carry its own: GNU time's %M, for a program smaller than GNU time,
is GNU time's footprint, and varies with the distribution and the page
cache. VmHWM belongs to the memory the program got at exec, so nothing that
started it can raise it, and it holds for small and large programs alike.
It is exact, where wait4's figure may miss up to a batch of pages per CPU
that the kernel has not yet folded into its totals: some 250 KiB on up to
16 CPUs, a third of a small program's peak, hence the slack.
A launcher whose child kept a larger process's peak, or that measured
through taskset, would read its own size instead, well over a small
program's own.
Where ptrace is not allowed, the check says so and exits 77, skipped.
usage: check_peak_rss.py PLAN PATHS LARGE_PROGRAM"""

import ctypes
import json
import os
import signal
import sys

import plan as plans
import measure
import stats

PTRACE_TRACEME, PTRACE_CONT, PTRACE_SETOPTIONS = 0, 7, 0x4200
PTRACE_O_TRACEEXIT, PTRACE_EVENT_EXIT = 0x40, 6
NOT_TRACEABLE = 126


def own_peak_kib(argv):
    """Peak RSS of one run of `argv` as the program's own memory reads it:
    VmHWM of /proc/PID/status, taken while the program stops at its exit
    under ptrace, before the kernel drops its memory. This is the high-water
    mark of the memory the program got at exec, so unlike wait4's figure
    (the launcher's, or GNU time's %M) it cannot include the pages of the
    process that started it: the figure the launcher's is held against.
    Only the main thread is traced; its exit stop comes after the others
    have gone and before the memory is released. Where this process may not
    trace its children (a sandbox that forbids ptrace), PermissionError."""
    libc = ctypes.CDLL(None, use_errno=True)
    libc.ptrace.restype = ctypes.c_long
    libc.ptrace.argtypes = [ctypes.c_long, ctypes.c_long, ctypes.c_void_p, ctypes.c_void_p]

    def ptrace(request, pid, data=0):
        if libc.ptrace(request, pid, None, ctypes.c_void_p(data)) == -1:
            error = ctypes.get_errno()
            raise OSError(error, f"ptrace({request}) of {argv[0]}: {os.strerror(error)}")

    pid = os.fork()
    if pid == 0:
        try:
            null = os.open(os.devnull, os.O_RDWR)
            os.dup2(null, 0)
            os.dup2(null, 1)
            ptrace(PTRACE_TRACEME, 0)
        except OSError as error:
            print(error, file=sys.stderr)
            os._exit(NOT_TRACEABLE)
        try:
            os.execv(argv[0], argv)
        except OSError as error:
            print(error, file=sys.stderr)
        os._exit(127)
    peak = None
    _, status = os.waitpid(pid, 0)
    if os.WIFEXITED(status) and os.WEXITSTATUS(status) == NOT_TRACEABLE:
        raise PermissionError(f"{argv[0]} cannot be traced here, so its own peak cannot be read")
    if os.WIFSTOPPED(status):
        ptrace(PTRACE_SETOPTIONS, pid, PTRACE_O_TRACEEXIT)
        ptrace(PTRACE_CONT, pid)
        while True:
            _, status = os.waitpid(pid, 0)
            if not os.WIFSTOPPED(status):
                break
            deliver = 0
            if status >> 8 == signal.SIGTRAP | PTRACE_EVENT_EXIT << 8:
                with open(f"/proc/{pid}/status") as f:
                    peak = next(int(line.split()[1]) for line in f if line.startswith("VmHWM:"))
            else:
                deliver = os.WSTOPSIG(status)
            ptrace(PTRACE_CONT, pid, deliver)
    if os.waitstatus_to_exitcode(status) != 0 or peak is None:
        sys.exit(f"{argv} failed under ptrace: wait status {status}")
    return peak


def counter_slack_kib(online_cpus, page_bytes):
    """How far wait4's peak may stray from the exact one on a machine with
    `online_cpus` CPUs and pages of `page_bytes`.
    The kernel counts a process's file and anonymous pages in per-CPU
    counters that it folds into the total a batch at a time (32 pages, or
    twice the online CPUs where that is more), and wait4 reads the totals
    without what each CPU still holds; /proc's VmHWM sums them exactly."""
    batch = max(32, 2 * online_cpus)
    return 2 * (batch - 1) * page_bytes // 1024



def main():
    plan_file, paths_file, large_program = sys.argv[1:4]
    plan = plans.load(plan_file)
    with open(paths_file) as f:
        paths = json.load(f)
    launcher = paths[plan["launcher"]]
    failures = []
    touched = measure.launch(launcher, [large_program])["maxrss_kib"]
    print(f"{large_program}: {touched} KiB")
    if touched < 64 * 1024:
        failures.append(f"{large_program} read {touched} KiB, less than the 65536 KiB it touches")
    slack = counter_slack_kib(os.cpu_count(), os.sysconf("SC_PAGE_SIZE"))
    runs = plan["gate"]["memory_runs"]
    for name in plans.members(plan, "memory"):
        argv = [paths[plans.binary(plan, name)]]
        try:
            own = [own_peak_kib(argv) for _ in range(runs)]
        except PermissionError as error:
            print(f"skipped: {error}")
            return 77
        figure = stats.peak_rss([measure.launch(launcher, argv)["maxrss_kib"] for _ in range(runs)], own, slack)
        print(f"{name}: launcher {figure['launch']} KiB, its own {figure['own']} KiB (median, min, max), "
              f"ratio {figure['ratio']:.3f}")
        if not figure["agrees"]:
            failures.append(f"{name}: the launcher read {figure['launch'][0]} KiB, the program's own peak "
                            f"{figure['own'][0]} KiB, more than {stats.RSS_AGREEMENT:.0%} and {figure['slack_kib']} KiB apart")
    for failure in failures:
        print(failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
