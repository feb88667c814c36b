"""Running scripts/mutate's faults: a copy of the tree for each worker,
built once per preset, each fault written into one copy and its file put
back, the tests of its group run under the group's time-out, and the
verdict."""

import concurrent.futures
import json
import os
import queue
import random
import shutil
import signal
import subprocess
import threading
import time

from mutation import Stop
from mutation.faults import fault_key, make_faults, read_accepted


running = set()
running_lock = threading.Lock()


def run_command(argv, cwd, log, timeout, env=None):
    """Runs argv in its own process group, its output appended to `log`:
    "passed", "failed" or "timed out" (the whole group is then killed)."""
    with open(log, "a") as out:
        out.write(f"$ {' '.join(argv)}\n")
        out.flush()
        process = subprocess.Popen(argv, cwd=cwd, stdout=out, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                                   env=env, start_new_session=True)
        with running_lock:
            running.add(process)
        try:
            process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            process.wait()
            return "timed out"
        finally:
            with running_lock:
                running.discard(process)
            # What the command left running in its group goes with it.
            try:
                os.killpg(process.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
    return "passed" if process.returncode == 0 else "failed"


def kill_running():
    with running_lock:
        for process in running:
            try:
                os.killpg(process.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass


def copy_tree(root, dest):
    """The sources as they are now: in a git work tree each file git tracks
    or would add (new and not ignored), as the work tree holds it, made into
    a repository of one commit as a clone is; elsewhere every file but
    build/."""
    os.makedirs(dest)
    env = dict(os.environ, GIT_CONFIG_GLOBAL="/dev/null", GIT_CONFIG_NOSYSTEM="1")
    listed = subprocess.run(["git", "-C", root, "ls-files", "-z", "--cached", "--others", "--exclude-standard"],
                            capture_output=True, env=env)
    inside = subprocess.run(["git", "-C", root, "rev-parse", "--show-prefix"], capture_output=True, text=True, env=env)
    if listed.returncode == 0 and inside.returncode == 0 and inside.stdout.strip() == "":
        for name in listed.stdout.decode().split("\0"):
            if name and os.path.lexists(os.path.join(root, name)):
                os.makedirs(os.path.dirname(os.path.join(dest, name)), exist_ok=True)
                shutil.copy2(os.path.join(root, name), os.path.join(dest, name), follow_symlinks=False)
        when = subprocess.run(["git", "-C", root, "log", "-1", "--format=%cI"], capture_output=True, text=True,
                              env=env).stdout.strip()
        commit_env = dict(env, GIT_AUTHOR_NAME="mutate", GIT_AUTHOR_EMAIL="mutate@localhost",
                          GIT_COMMITTER_NAME="mutate", GIT_COMMITTER_EMAIL="mutate@localhost",
                          GIT_AUTHOR_DATE=when, GIT_COMMITTER_DATE=when)
        for argv in (["git", "init", "-q"], ["git", "add", "-A"], ["git", "commit", "-q", "-m", "copy"]):
            if subprocess.run(argv, cwd=dest, env=commit_env, capture_output=True).returncode != 0:
                raise Stop(f"could not make a repository of the copy in {dest}: {' '.join(argv)} failed")
    else:
        shutil.copytree(root, dest, symlinks=True, dirs_exist_ok=True,
                        ignore=lambda folder, names: ["build"] if os.path.samefile(folder, root) else [])


class Worker:
    def __init__(self, number, scratch, args):
        self.number = number
        self.dir = os.path.join(scratch, f"worker{number}")
        self.src = os.path.join(self.dir, "src")
        self.log = os.path.join(self.dir, "log")
        self.args = args
        self.env = dict(os.environ, CTEST_PARALLEL_LEVEL=str(args.ctest_jobs))

    def setup(self, root, presets):
        copy_tree(root, self.src)
        for preset in sorted(presets):
            for argv in (["cmake", "--preset", preset],
                         ["cmake", "--build", "--preset", preset, "-j", str(self.args.build_jobs)]):
                if run_command(argv, self.src, self.log, None, self.env) != "passed":
                    raise Stop(f"worker {self.number}: {' '.join(argv)} failed; its output is in {self.log}")

    def judge(self, group, timeout):
        """Runs the group's tests here: "passed", or what stopped them."""
        deadline = None if timeout is None else time.monotonic() + timeout
        for run in group["runs"]:
            steps = self.rebuild(run)
            if "preset" in run and "tests" in run:
                steps.append((["ctest", "--preset", run["preset"], "-R", run["tests"]], "tests failed"))
            if "command" in run:
                steps.append((run["command"], "tests failed"))
            for argv, failure in steps:
                left = None if deadline is None else max(deadline - time.monotonic(), 0.1)
                outcome = run_command(argv, self.src, self.log, left, self.env)
                if outcome == "timed out":
                    return "timed out"
                if outcome != "passed":
                    return failure
        return "passed"

    def pristine(self, path, original, when):
        """Stops the run unless this copy's `path` reads as the tree's."""
        with open(os.path.join(self.src, path)) as f:
            if f.read() != original:
                raise Stop(f"worker {self.number}: {path} is not as in the tree {when}, so the next fault "
                           f"would run on top of another; see {self.src}")

    def restore(self, group, path, original):
        with open(os.path.join(self.src, path), "w") as f:
            f.write(original)
        self.pristine(path, original, "after its fault was put back")
        for run in group["runs"]:
            for argv, _ in self.rebuild(run):
                if run_command(argv, self.src, self.log, None, self.env) != "passed":
                    raise Stop(f"worker {self.number}: {' '.join(argv)} failed after {path} was put back; "
                               f"see {self.log}")

    def rebuild(self, run):
        """What makes a run's build tree from the file as it is now, each
        step with what its failure is called: the configure, where the
        configure reads the file, and the build, where either the configure
        or the compiler does."""
        steps = []
        if run.get("configure"):
            steps.append((["cmake", "--preset", run["preset"]], "configure failed"))
        if run.get("configure") or run.get("build"):
            steps.append((["cmake", "--build", "--preset", run["preset"], "-j", str(self.args.build_jobs)],
                          "build failed"))
        return steps


def load_map(path):
    with open(path) as f:
        data = json.load(f)
    groups = []
    for group in data["groups"]:
        entries = [e if isinstance(e, dict) else {"path": e} for e in group["files"]]
        groups.append(dict(group, files=entries))
    return groups


def mutate(args, root, scratch, started):
    groups = load_map(args.map)
    accepted = read_accepted(args.accepted)
    by_file = {e["path"]: (g, e) for g in groups for e in g["files"]}
    chosen = [os.path.relpath(f, root) if os.path.isabs(f) else os.path.normpath(f) for f in args.files]
    for name in chosen:
        if name not in by_file:
            raise Stop(f"{name} is not in the map {args.map}")
    files = chosen or list(by_file)

    faults = []
    made = {}
    for name in files:
        group, entry = by_file[name]
        made[name] = make_faults(root, entry, scratch)
    listed = {name: [f for f in made[name] if fault_key(f) in accepted] for name in files}
    used_keys = {fault_key(f) for name in files for f in listed[name]}
    for key in accepted:
        if key.split("\t")[0] in files and key not in used_keys:
            print(f"mutate: an accepted survivor matches no fault any more: {key.replace(chr(9), ' | ')}")
    rng = random.Random(args.seed)
    for name in files:
        candidates = [f for f in made[name] if fault_key(f) not in accepted]
        if args.sample is not None and len(candidates) > args.sample:
            candidates = rng.sample(candidates, args.sample)
            candidates.sort(key=lambda f: f["line"])
        faults.extend(candidates)
    total_made = sum(len(v) for v in made.values())
    total_listed = sum(len(v) for v in listed.values())
    if args.sample is not None:
        print(f"mutate: a sample of at most {args.sample} faults per file, --seed {args.seed}: "
              f"{len(faults)} of the {total_made - total_listed} not listed as accepted")

    if args.list:
        for f in faults:
            print(f"{f['file']}:{f['line']}: [{f['operator']}] {f['original']} -> {f['mutant']}")
        print(f"mutate: {total_made} made, {len(faults)} to run, {total_listed} listed as accepted")
        return []

    needed_groups = []
    for name in files:
        if by_file[name][0] not in needed_groups:
            needed_groups.append(by_file[name][0])
    presets = {run["preset"] for g in needed_groups for run in g["runs"] if "preset" in run}
    workers = [Worker(number, scratch, args) for number in range(max(1, args.jobs))]
    building = f" and build {', '.join(sorted(presets))}" if presets else ""
    print(f"mutate: {len(workers)} workers copy the tree{building}", flush=True)
    with concurrent.futures.ThreadPoolExecutor(len(workers)) as pool:
        for done in [pool.submit(w.setup, root, presets) for w in workers]:
            done.result()
    free = queue.Queue()
    for w in workers:
        free.put(w)

    def with_worker(task, *task_args):
        worker = free.get()
        try:
            return task(worker, *task_args)
        finally:
            free.put(worker)

    # The clean tests of each group, once: their time sets the groups'
    # time-outs, and a failure stops the run.
    def clean(worker, group):
        began = time.monotonic()
        outcome = worker.judge(group, None)
        return outcome, time.monotonic() - began, worker.log

    clean_time = {}
    with concurrent.futures.ThreadPoolExecutor(len(workers)) as pool:
        results = [(g, pool.submit(with_worker, clean, g)) for g in needed_groups]
        for group, result in results:
            outcome, seconds, log = result.result()
            if outcome != "passed":
                raise Stop(f"the clean tests of {group['name']} do not pass ({outcome}), so no fault was run; "
                           f"see {log}" + ("" if args.keep else " (kept with --keep)"))
            clean_time[group["name"]] = seconds
            print(f"mutate: {group['name']}: clean tests passed in {seconds:.0f} s; a fault's time-out is "
                  f"{timeout_of(args, seconds):.0f} s", flush=True)

    def one(worker, fault):
        group = by_file[fault["file"]][0]
        worker.pristine(fault["file"], fault["pristine"], "before its fault")
        with open(os.path.join(worker.src, fault["file"]), "w") as f:
            f.write(fault["text"])
        try:
            return worker.judge(group, timeout_of(args, clean_time[group["name"]]))
        finally:
            worker.restore(group, fault["file"], fault["pristine"])

    outcomes = {}
    with concurrent.futures.ThreadPoolExecutor(len(workers)) as pool:
        results = [(f, pool.submit(with_worker, one, f)) for f in faults]
        for fault, result in results:
            try:
                outcome = result.result()
            except BaseException:
                # Nothing more starts; what runs now is killed on the way out.
                pool.shutdown(wait=False, cancel_futures=True)
                kill_running()
                raise
            outcomes[id(fault)] = outcome
            shown = f"{fault['file']}:{fault['line']}: {fault['original']} -> {fault['mutant']}"
            if outcome == "passed" and args.as_accepted:
                print(f"{fault_key(fault)}\tREASON", flush=True)
            elif outcome == "passed":
                print(shown, flush=True)
            elif args.verbose:
                print(f"killed ({outcome}): {shown}", flush=True)

    survived = [f for f in faults if outcomes[id(f)] == "passed"]
    # A fault the compiler refused is killed, but by no test: said apart.
    how = [f"{sum(1 for f in faults if outcomes[id(f)] == outcome)} {said}"
           for outcome, said in (("timed out", "timed out"), ("build failed", "did not build"))]
    how = [h for h in how if not h.startswith("0 ")]
    for name in files:
        ran = [f for f in faults if f["file"] == name]
        alive = sum(1 for f in ran if outcomes[id(f)] == "passed")
        print(f"mutate: {name}: {len(made[name])} made, {len(ran) - alive} killed, {alive} survived, "
              f"{len(listed[name])} listed as accepted")
    print(f"mutate: {total_made} made, {len(faults) - len(survived)} killed"
          + (f" ({', '.join(how)})" if how else "")
          + f", {len(survived)} survived, {total_listed} listed as accepted, {time.monotonic() - started:.0f} s")
    return survived


def timeout_of(args, clean_seconds):
    return max(args.timeout_factor * clean_seconds, clean_seconds + args.timeout_floor)
