#!/usr/bin/env python3
"""Whole-process start-up and resident memory of the library against a minimal JNI host and the
JDK's java launcher, all starting the same VM with the same options and calling the plug-in's
start-up class orvane.plugin.JavaRunTime.initEnvironment with the same three folders.

It lays out a plug-in home in a temporary folder (bin/ with the libraries, lib/server/libjvm.so
linked to the JDK's, lib/ with the jars, a registry folder naming the home), asks the library
host which options its VM received, checks that the minimal host's VM and the java launcher's VM
receive the same list, then runs the variants interleaved round by round and prints the medians,
the ratios against their targets, and the memory the library adds.

The variant "library+cds" is the library host with a dynamic class-data-sharing archive of the
plug-in's start-up among its user options. The archive is made once, before the rounds, by the
library host itself (-XX:ArchiveClassesAtExit, then System.exit), and an untimed start checks that
the plug-in's start-up class then comes from it. Its ratio to the plain library host is reported
without a target.

Ratios are per pair: each round gives the ratio of the two variants' runs in that round, and the
median of those ratios is reported with a 95% confidence interval of the median, so that a
noisy round moves both sides of its own ratio and the interval says whether 1% is resolved.
After the rounds asked for, more are run, a hundred at a time, until every ratio with a target
is resolved to 1% either side or the most rounds allowed have run.

The library's own work is counted from its phase markers, in starts of the library host with
the performance recorder on (not timed with the rest): its time from the host's load of it to
StartVM's return, minus the phases that are the VM's (loading the VM library, JNI_CreateJavaVM)
and Java's (registering the natives, initEnvironment with System.load). The recorder leaves its
own time out of the times it shows, so the count is the library's alone. The markers' times
begin at the first marker; what StartVM does before it (the one-time set-up of the markers: the
registry read, the recorder library's load) is timed from the host's call of StartVM to the
first marker's arrival, which the recorder tells on the same clock.

    compare_startup.py --build BUILD_DIR --jdk JDK_DIR [--rounds N] [--max-rounds N] [--own-work-starts N]
                       [--keep] [--phases]

Exit status 0 when every variant ran every round and the option lists agree; the targets are
reported, never enforced (the machines are too noisy for a timing to fail a build).
"""

import argparse
import difflib
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from dataclasses import dataclass, field
from typing import Callable, Dict, List, Optional

RESULT_PREFIX = "startup-result "
MAIN_CLASS = "lmxbench.StartupMain"
LIBRARY_FILES = ("liblmxcore.so", "liblmxdesktop.so")
FOLDER_PROPERTIES = ("lumiox.runtime.home", "lumiox.plugin.home", "lumiox.user.home")
CLASS_PATH_OPTION = "-Djava.class.path="
SUMMARY_OPTION = "-Dlumiox.vm.options="
HOOK_OPTIONS = ("abort", "vfprintf")
# Anything in the caller's environment that would change what a VM is given or shown, or what
# the library reads: every variant starts from the same clean set.
REMOVED_VARIABLES = ("DISPLAY", "WAYLAND_DISPLAY", "DEPLOY_PERF_ENABLED", "_LMX_VM_OPTIONS", "JAVA_TOOL_OPTIONS",
                     "JDK_JAVA_OPTIONS", "_JAVA_OPTIONS", "CLASSPATH", "USERPROFILE", "USER_LMX_PROFILE",
                     "LMX_REGISTRY_DIR", "XDG_CONFIG_HOME", "XDG_DATA_HOME")


class BenchError(Exception):
    pass


@dataclass
class Setup:
    """The laid-out plug-in home, the clean environment, and what the library's VM was given."""
    build: str
    jdk: str
    root: str
    home: str
    env: Dict[str, str]
    options: List[str] = field(default_factory=list)
    properties: Dict[str, str] = field(default_factory=dict)
    # KiB of the library's files mapped in, by variant, from the untimed runs (reading smaps takes
    # milliseconds, so the timed runs do not).
    library_rss_kib: Dict[str, int] = field(default_factory=dict)

    def path(self, *parts: str) -> str:
        return os.path.join(self.build, *parts)

    @property
    def bench_dir(self) -> str:
        return self.path("bench", "startup")

    @property
    def class_path(self) -> str:
        return next(o[len(CLASS_PATH_OPTION):] for o in self.options if o.startswith(CLASS_PATH_OPTION))


def library_command(setup: Setup, print_options: Optional[str] = None) -> List[str]:
    command = [os.path.join(setup.bench_dir, "lmx_startup_library_host"),
               "--library", os.path.join(setup.home, "bin", "liblmxcore.so")]
    return command + (["--print-options", print_options] if print_options else [])


def minimal_command(setup: Setup, print_options: Optional[str] = None) -> List[str]:
    command = [os.path.join(setup.bench_dir, "lmx_startup_minimal_host"),
               "--jvm", os.path.join(setup.home, "lib", "server", "libjvm.so"),
               "--runtime-home", setup.properties["lumiox.runtime.home"],
               "--plugin-home", setup.properties["lumiox.plugin.home"],
               "--user-profile", setup.properties["lumiox.user.home"]]
    if print_options:
        command += ["--print-options", print_options]
    return command + ["--"] + setup.options


def java_command(setup: Setup, print_options: Optional[str] = None) -> List[str]:
    # The launcher takes the class path as -cp; our main class's folder goes after the library's.
    class_path = setup.class_path + os.pathsep + os.path.join(setup.bench_dir, "classes")
    options = [o for o in setup.options if not o.startswith(CLASS_PATH_OPTION)]
    command = [os.path.join(setup.jdk, "bin", "java"), "-cp", class_path] + options + [MAIN_CLASS]
    command += [setup.properties[name] for name in FOLDER_PROPERTIES]
    return command + (["--print-options", print_options] if print_options else [])


@dataclass(frozen=True)
class Variant:
    """One way of getting the VM up. `env` is added to the clean environment for this variant
    only (for instance the library host with the user's VM options in _LMX_VM_OPTIONS); "{root}"
    in a value stands for the temporary folder the plug-in home lies in."""
    name: str
    command: Callable[..., List[str]]
    env: Dict[str, str] = field(default_factory=dict)


# The class-data-sharing archive of the library host's start-up, made by make_archive.
ARCHIVE_FILE = os.path.join("{root}", "library-startup.jsa")
SHARED_CLASS = "orvane.plugin.JavaRunTime"
SHARED_SOURCE = "source: shared objects file (top)"

VARIANTS = [
    Variant("library", library_command),
    Variant("minimal", minimal_command),
    Variant("java", java_command),
    Variant("library+cds", library_command, {"_LMX_VM_OPTIONS": "-XX:SharedArchiveFile=" + ARCHIVE_FILE}),
]

# (numerator, denominator, measurement, at most; None: reported without a target)
RATIO_TARGETS = [
    ("library", "minimal", "wall", 1.03),
    ("library", "minimal", "in_process", 1.03),
    ("library", "java", "wall", 1.00),
    ("library+cds", "library", "wall", None),
    ("library+cds", "library", "in_process", None),
]
MEMORY_TARGET_MIB = 1.0


def require(path: str, what: str, hint: str = "build the lmx_startup_bench target") -> str:
    if not os.path.exists(path):
        raise BenchError(f"{what} not found: {path} ({hint})")
    return path


def lay_out(build: str, jdk: str, root: str) -> Setup:
    home = os.path.join(root, "lumiox")
    os.makedirs(os.path.join(home, "bin"))
    os.makedirs(os.path.join(home, "lib", "server"))
    for name in LIBRARY_FILES:
        shutil.copy2(require(os.path.join(build, "bin", name), "library"), os.path.join(home, "bin"))
    for name in ("plugin.jar", "deploy.jar"):
        shutil.copy2(require(os.path.join(build, "lib", name), "jar"), os.path.join(home, "lib"))
    os.symlink(require(os.path.join(jdk, "lib", "server", "libjvm.so"), "VM library", "--jdk names a JDK"),
               os.path.join(home, "lib", "server", "libjvm.so"))
    registry = os.path.join(root, "registry")
    os.makedirs(registry)
    escaped = home.replace("\\", "\\\\").replace('"', '\\"')
    with open(os.path.join(registry, "system.reg"), "w", encoding="utf-8") as reg:
        reg.write("Windows Registry Editor Version 5.00\n\n"
                  "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tessaly\\Lumiox\\1.6.0_04]\n"
                  f'"JavaHome"="{escaped}"\n'
                  '"HideSystemTrayIcon"=dword:00000001\n')
    env = {k: v for k, v in os.environ.items() if k not in REMOVED_VARIABLES}
    folders = {"HOME": "user", "USER_LMX_PROFILE": "profile", "XDG_CONFIG_HOME": "config", "XDG_DATA_HOME": "data"}
    for variable, name in folders.items():
        env[variable] = os.path.join(root, name)
        os.makedirs(env[variable])
    env["LMX_REGISTRY_DIR"] = registry
    setup = Setup(build, jdk, root, home, env)
    require(os.path.join(setup.bench_dir, "lmx_startup_library_host"), "library host")
    require(os.path.join(setup.bench_dir, "lmx_startup_minimal_host"), "minimal host")
    require(os.path.join(setup.bench_dir, "classes", *MAIN_CLASS.split(".")) + ".class", "main class")
    require(os.path.join(jdk, "bin", "java"), "java launcher", "--jdk names a JDK")
    return setup


@dataclass
class Run:
    """One process, in milliseconds. The hosts report when main was entered and when the VM was
    up with initEnvironment returned, on the monotonic clock read here too, which splits the
    whole time; the java launcher reports only the second moment."""
    wall_ms: float
    before_main_ms: Optional[float]
    in_process_ms: Optional[float]
    to_ready_ms: float
    after_ready_ms: float
    rss_kib: int
    library_rss_kib: Optional[int]


def variant_env(setup: Setup, variant: Variant) -> Dict[str, str]:
    return dict(setup.env, **{name: value.replace("{root}", setup.root) for name, value in variant.env.items()})


def run_once(setup: Setup, variant: Variant, print_options: Optional[str] = None) -> Run:
    env = variant_env(setup, variant)
    command = variant.command(setup, print_options)
    spawned = time.monotonic_ns()
    done = subprocess.run(command, env=env, cwd=setup.root, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          text=True, timeout=120)
    exited = time.monotonic_ns()
    lines = [line for line in done.stdout.splitlines() if line.startswith(RESULT_PREFIX)]
    if done.returncode != 0 or len(lines) != 1:
        raise BenchError(f"variant {variant.name} failed (exit {done.returncode}): {' '.join(command)}\n"
                         f"stdout:\n{done.stdout}\nstderr:\n{done.stderr}")
    values = {name: int(value) for name, value in
              (item.split("=", 1) for item in lines[0][len(RESULT_PREFIX):].split())}
    entered, ready = values["entered_ns"], values["ready_ns"]
    if not spawned <= ready <= exited or (entered >= 0 and not spawned <= entered <= ready):
        raise BenchError(f"variant {variant.name}: its clock readings fall outside its own run: {lines[0]}")
    ms = 1e-6
    return Run(wall_ms=(exited - spawned) * ms,
               before_main_ms=(entered - spawned) * ms if entered >= 0 else None,
               in_process_ms=(ready - entered) * ms if entered >= 0 else None,
               to_ready_ms=(ready - spawned) * ms,
               after_ready_ms=(exited - ready) * ms,
               rss_kib=values["rss_kib"],
               library_rss_kib=values["library_rss_kib"] if values["library_rss_kib"] >= 0 else None)


def read_vm_arguments(path: str):
    options, properties = [], {}
    with open(path, encoding="utf-8") as text:
        for line in text.read().splitlines():
            kind, _, value = line.partition(" ")
            if kind == "option":
                options.append(value)
            elif kind == "property":
                name, _, folder = value.partition("=")
                properties[name] = folder
            else:
                raise BenchError(f"{path}: unexpected line {line!r}")
    return options, properties


def differences(first: List[str], second: List[str], names=("library", "other")) -> str:
    return "\n".join(difflib.unified_diff(first, second, names[0], names[1], lineterm="", n=1))


def is_subsequence(part: List[str], whole: List[str]) -> bool:
    rest = iter(whole)
    return all(any(item == candidate for candidate in rest) for item in part)


def check_option_lists(setup: Setup) -> List[str]:
    """Takes the library VM's list, gives it to the other two, and checks what their VMs got.
    Returns the report lines; raises BenchError on a difference."""
    by_name = {variant.name: variant for variant in VARIANTS}
    library_file = os.path.join(setup.root, "options-library.txt")
    setup.library_rss_kib["library"] = run_once(setup, by_name["library"], library_file).library_rss_kib
    setup.options, setup.properties = read_vm_arguments(library_file)
    if not setup.options or set(setup.properties) != set(FOLDER_PROPERTIES):
        raise BenchError(f"the library host wrote no option list or not the three folders: {library_file}")
    # The VM lists the library's hooks ("abort", and "vfprintf" with a console) after its
    # options; they are the library's own and no option for the other hosts.
    while setup.options and setup.options[-1] in HOOK_OPTIONS:
        setup.options.pop()
    # The input arguments leave the class path out, so the list is rebuilt with it first; the
    # library's summary of everything it passed (its last option) confirms that order.
    summary = [o for o in setup.options if o.startswith(SUMMARY_OPTION)]
    passed_before_summary = setup.options[:-1]
    if summary != [setup.options[-1]] or summary[0][len(SUMMARY_OPTION):] != "".join(
            o + " " for o in passed_before_summary):
        raise BenchError("the rebuilt option list disagrees with the library's own summary (-Dlumiox.vm.options)")

    minimal_file = os.path.join(setup.root, "options-minimal.txt")
    setup.library_rss_kib["minimal"] = run_once(setup, by_name["minimal"], minimal_file).library_rss_kib
    minimal_options, minimal_properties = read_vm_arguments(minimal_file)
    if (minimal_options, minimal_properties) != (setup.options, setup.properties):
        def as_lines(options, properties):
            return options + [f"{name}={value}" for name, value in sorted(properties.items())]
        raise BenchError("the minimal host's VM received a different list:\n" + differences(
            as_lines(setup.options, setup.properties), as_lines(minimal_options, minimal_properties),
            ("library", "minimal")))

    if not setup.library_rss_kib["library"] or setup.library_rss_kib["minimal"] != 0:
        raise BenchError(f"the library's files should be mapped in the library host only: {setup.library_rss_kib} KiB")

    java_file = os.path.join(setup.root, "options-java.txt")
    run_once(setup, by_name["java"], java_file)
    java_options, java_properties = read_vm_arguments(java_file)
    expected_class_path = setup.class_path + os.pathsep + os.path.join(setup.bench_dir, "classes")
    library_rest = setup.options[1:]
    if (java_options[0] != CLASS_PATH_OPTION + expected_class_path or java_properties != setup.properties
            or not is_subsequence(library_rest, java_options[1:])):
        raise BenchError("the java launcher's VM did not receive the library's options in order:\n" +
                         differences(setup.options, java_options, ("library", "java")))
    launcher_own = [o for o in java_options[1:] if o not in library_rest]
    return [f"option list: {len(setup.options)} options, the same for the library's VM and the minimal host's"
            f" (the java launcher adds {len(launcher_own)} of its own: {' '.join(launcher_own) or 'none'})"]


def make_archive(setup: Setup) -> List[str]:
    """Makes the library+cds variant's archive through the library host, then checks with one
    untimed start that the plug-in's start-up class is loaded from it. Returns the report lines;
    raises BenchError when no archive is made or it goes unused."""
    archive = ARCHIVE_FILE.replace("{root}", setup.root)
    env = dict(setup.env, _LMX_VM_OPTIONS="-XX:ArchiveClassesAtExit=" + archive)
    command = library_command(setup) + ["--exit-through-java"]
    done = subprocess.run(command, env=env, cwd=setup.root, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          text=True, timeout=120)
    if done.returncode != 0 or not os.path.isfile(archive) or os.path.getsize(archive) == 0:
        raise BenchError(f"the library host made no class-sharing archive (exit {done.returncode}): "
                         f"{' '.join(command)}\n{done.stdout}")
    variant = next(variant for variant in VARIANTS if variant.name == "library+cds")
    env = variant_env(setup, variant)
    env["_LMX_VM_OPTIONS"] += " -Xlog:class+load=info"
    done = subprocess.run(library_command(setup), env=env, cwd=setup.root, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, text=True, timeout=120)
    loaded = [line for line in done.stdout.splitlines() if f"] {SHARED_CLASS} source: " in line]
    if done.returncode != 0 or len(loaded) != 1 or not loaded[0].endswith(SHARED_SOURCE):
        raise BenchError(f"the library host with the archive did not load {SHARED_CLASS} from it "
                         f"(exit {done.returncode}): {loaded or done.stdout[-2000:]}")
    return [f"class-sharing archive: {os.path.getsize(archive) / 1024 / 1024:.1f} MiB, made by the library host;"
            f" with it {SHARED_CLASS} comes from the archive"]


def median_interval(values: List[float]) -> tuple:
    """The median and a 95% confidence interval of it, from the order statistics (a normal
    approximation of the binomial ranks): no assumption about how the values spread."""
    ordered = sorted(values)
    n = len(ordered)
    half = 1.96 * (n ** 0.5) / 2
    low = max(0, int(n / 2 - half))
    high = min(n - 1, int(-(-(n / 2 + half) // 1)))
    return statistics.median(ordered), ordered[low], ordered[high]


def median(values: List[Optional[float]]) -> Optional[float]:
    """The median of the values a variant reported; None when it reports none."""
    known = [value for value in values if value is not None]
    return statistics.median(known) if known else None


def measure(setup: Setup, rounds: int, runs: Optional[Dict[str, List[Run]]] = None) -> Dict[str, List[Run]]:
    """Runs that many more rounds, added to runs."""
    runs = runs if runs is not None else {variant.name: [] for variant in VARIANTS}
    done = len(runs[VARIANTS[0].name])
    for round_number in range(done, done + rounds):
        # Each round starts with the next variant, so none always runs first (or after a given one).
        shift = round_number % len(VARIANTS)
        for variant in VARIANTS[shift:] + VARIANTS[:shift]:
            runs[variant.name].append(run_once(setup, variant))
    return runs


RESOLVED_WIDTH = 0.02  # an interval of the median ratio at most this wide resolves 1% either side
MORE_ROUNDS = 100


def pair_ratios(runs: Dict[str, List[Run]], numerator: str, denominator: str, measurement: str) -> List[float]:
    pairs = [(getattr(top, measurement + "_ms"), getattr(bottom, measurement + "_ms"))
             for top, bottom in zip(runs.get(numerator, []), runs.get(denominator, []))]
    return [top / bottom for top, bottom in pairs if top is not None and bottom]


def unresolved(runs: Dict[str, List[Run]]) -> List[str]:
    """The ratios with a target whose interval is still wider than 1% either side."""
    wide = []
    for numerator, denominator, measurement, target in RATIO_TARGETS:
        ratios = pair_ratios(runs, numerator, denominator, measurement)
        if target is None or not ratios:
            continue
        _, low, high = median_interval(ratios)
        if high - low > RESOLVED_WIDTH:
            wide.append(f"{numerator} / {denominator}, {measurement.replace('_', '-')}")
    return wide


def measure_until_resolved(setup: Setup, rounds: int, max_rounds: int) -> Dict[str, List[Run]]:
    runs = measure(setup, rounds)
    while unresolved(runs) and len(runs[VARIANTS[0].name]) < max_rounds:
        runs = measure(setup, min(MORE_ROUNDS, max_rounds - len(runs[VARIANTS[0].name])), runs)
    return runs


def cell(value: Optional[float], width: int, scale: float = 1.0) -> str:
    return f"{value / scale:>{width}.1f}" if value is not None else f"{'-':>{width}}"


def report(setup: Setup, runs: Dict[str, List[Run]]) -> None:
    medians = {}
    for variant in VARIANTS:
        taken = runs[variant.name]
        medians[variant.name] = {measurement: median([getattr(run, measurement + "_ms") for run in taken])
                                 for measurement in ("wall", "before_main", "in_process", "to_ready", "after_ready")}
        medians[variant.name]["rss"] = median([run.rss_kib for run in taken])
    width = max(len("variant"), *(len(variant.name) for variant in VARIANTS))
    print(f"{'variant':<{width}} | median wall ms | median in-process ms | RSS MiB")
    print(f"{'-' * width}-+----------------+----------------------+--------")
    for variant in VARIANTS:
        m = medians[variant.name]
        print(f"{variant.name:<{width}} | {cell(m['wall'], 14)} | {cell(m['in_process'], 20)} | "
              f"{cell(m['rss'], 7, 1024)}")
    print()
    rounds = len(runs[VARIANTS[0].name])
    wide = unresolved(runs)
    print(f"per-pair ratios over {rounds} rounds: the median of each round's ratio, with its 95% interval"
          + ("" if not wide else f" (the most rounds allowed; not resolved to 1%: {', '.join(wide)})"))
    for numerator, denominator, measurement, target in RATIO_TARGETS:
        ratios = pair_ratios(runs, numerator, denominator, measurement)
        if not ratios:
            continue
        ratio, low, high = median_interval(ratios)
        label = f"{numerator} / {denominator}, {measurement.replace('_', '-')}"
        spread = f"[{low:.3f}, {high:.3f}]"
        resolved = "" if high - low <= RESOLVED_WIDTH else "   (wider than 1% either side)"
        if target is None:
            print(f"{label:<36} {ratio:6.3f} {spread}   no target{resolved}")
        else:
            print(f"{label:<36} {ratio:6.3f} {spread}   target <= {target:.2f}   "
                  f"met: {'yes' if ratio <= target else 'NO'}{resolved}")
    print()
    if "library" in medians and "minimal" in medians:
        library, minimal = medians["library"], medians["minimal"]
        added_mib = (library["rss"] - minimal["rss"]) / 1024
        met = "yes" if added_mib < MEMORY_TARGET_MIB else "NO"
        print(f"memory: library host {library['rss'] / 1024:.1f} MiB, minimal host {minimal['rss'] / 1024:.1f} MiB,"
              f" added {added_mib:+.2f} MiB (target < {MEMORY_TARGET_MIB:.0f} MiB, met: {met}); Rss of the "
              f"{' and '.join(LIBRARY_FILES)} mappings {setup.library_rss_kib['library'] / 1024:.2f} MiB "
              f"(in the minimal host {setup.library_rss_kib['minimal'] / 1024:.2f} MiB)")
    print()
    # Where each process's time goes: before main (exec, the dynamic loader, static
    # initialisers), main to ready, spawn to ready (the one split the java launcher has too),
    # and ready to exit (the report, exit handlers, the kernel's teardown, the pipes' end).
    print(f"{'variant':<{width}} | spawn to main | main to ready | spawn to ready | ready to exit   (medians, ms)")
    for variant in VARIANTS:
        m = medians[variant.name]
        print(f"{variant.name:<{width}} | {cell(m['before_main'], 13)} | {cell(m['in_process'], 13)} | "
              f"{cell(m['to_ready'], 14)} | {cell(m['after_ready'], 13)}")


PERF_LINE = "[lmx perf]"
MARKER_FAMILY = " - Native - JVM - "
STARTUP_PHASE = "Plug-in Java VM initialization phase"
FIRST_MARKER_LINE = "[lmx perf] the first marker arrived at "
# The phases that are not the library's own work: the VM's and Java's.
FOREIGN_PHASES = ("load Java VM library (jvm.dll)", "call JNI function JNI_CreateJavaVM",
                  "register common JNI methods", "invoke JavaRunTime.initEnvironment")


def phase_durations(output: str) -> Dict[str, float]:
    """Each phase's time in ms, from the recorder's "[lmx perf]  12.345 ms  START - ..." lines
    (the first START and END of each phase)."""
    starts: Dict[str, float] = {}
    durations: Dict[str, float] = {}
    for line in output.splitlines():
        if not line.startswith(PERF_LINE) or MARKER_FAMILY not in line:
            continue
        words = line[len(PERF_LINE):].split(None, 2)
        if len(words) < 3 or words[1] != "ms":
            continue
        at = float(words[0])
        kind, _, phase = words[2].partition(MARKER_FAMILY)
        if kind.strip() == "START":
            starts.setdefault(phase, at)
        elif kind.strip() == "END" and phase in starts:
            durations.setdefault(phase, at - starts[phase])
    return durations


def own_work(setup: Setup, starts: int) -> List[str]:
    """The library's own work, in starts of the library host with the recorder on."""
    shutil.copy2(require(setup.path("bin", "libdeploy.so"), "recorder"), os.path.join(setup.home, "bin"))
    env = dict(setup.env, DEPLOY_PERF_ENABLED="true")
    own, loads, set_ups, foreign = [], [], [], {phase: [] for phase in FOREIGN_PHASES}
    try:
        for _ in range(starts):
            done = subprocess.run(library_command(setup), env=env, cwd=setup.root, stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, text=True, timeout=120)
            values = {}
            for line in done.stdout.splitlines():
                if line.startswith("startup-library "):
                    values = {k: int(v) for k, v in (item.split("=", 1) for item in line.split()[1:])}
            durations = phase_durations(done.stderr)
            first = [int(line[len(FIRST_MARKER_LINE):].split()[0]) for line in done.stderr.splitlines()
                     if line.startswith(FIRST_MARKER_LINE)]
            if done.returncode != 0 or not values or len(first) != 1 or STARTUP_PHASE not in durations or any(
                    phase not in durations for phase in FOREIGN_PHASES):
                raise BenchError(f"the library host with the recorder gave no phases (exit {done.returncode}):\n"
                                 f"{done.stderr[-2000:]}")
            load_ms = (values["starting_ns"] - values["loading_ns"]) * 1e-6
            set_up_ms = (first[0] - values["starting_ns"]) * 1e-6
            if set_up_ms < 0:
                raise BenchError(f"the first marker came before StartVM was called: {set_up_ms:.3f} ms")
            loads.append(load_ms)
            set_ups.append(set_up_ms)
            for phase in FOREIGN_PHASES:
                foreign[phase].append(durations[phase])
            own.append(load_ms + set_up_ms + durations[STARTUP_PHASE] -
                       sum(durations[phase] for phase in FOREIGN_PHASES))
    finally:
        os.remove(os.path.join(setup.home, "bin", "libdeploy.so"))
    value, low, high = median_interval(own)
    lines = [f"the library's own work ({starts} starts with the recorder on): {value:.3f} ms"
             f" [{low:.3f}, {high:.3f}], of which its load and the VM manager's creation"
             f" {statistics.median(loads):.3f} ms and the markers' set-up before the first marker (the registry"
             f" read, the recorder's load) {statistics.median(set_ups):.3f} ms; left out (medians, ms): " +
             ", ".join(f"{phase} {statistics.median(foreign[phase]):.2f}" for phase in FOREIGN_PHASES)]
    return lines


def show_phases(setup: Setup) -> None:
    """One extra start of the library host with the performance recorder in the home's bin and
    the markers on, for where the library's own time goes (not part of the measurement)."""
    shutil.copy2(require(setup.path("bin", "libdeploy.so"), "recorder"), os.path.join(setup.home, "bin"))
    library = next(variant for variant in VARIANTS if variant.name == "library")
    env = dict(setup.env, DEPLOY_PERF_ENABLED="true")
    done = subprocess.run(library.command(setup), env=env, cwd=setup.root, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, text=True, timeout=120)
    os.remove(os.path.join(setup.home, "bin", "libdeploy.so"))
    print("\nthe library's start-up phases (one start, recorder on):")
    print("\n".join(line for line in done.stdout.splitlines() if not line.startswith(RESULT_PREFIX)))


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", required=True, help="build folder (built with -DLMX_BUILD_BENCH=ON)")
    parser.add_argument("--jdk", required=True, help="JDK folder whose libjvm.so and java launcher are used")
    parser.add_argument("--rounds", type=int, default=100, help="rounds of every variant at least (default 100)")
    parser.add_argument("--max-rounds", type=int, default=1000,
                        help="rounds at most, run while a ratio with a target is not resolved to 1%% (default 1000)")
    parser.add_argument("--own-work-starts", type=int, default=30,
                        help="starts with the recorder on for the library's own work (default 30)")
    parser.add_argument("--keep", action="store_true", help="keep the temporary plug-in home and print its path")
    parser.add_argument("--phases", action="store_true", help="also show the library's own start-up phases")
    args = parser.parse_args()
    if args.rounds < 1:
        parser.error("--rounds must be at least 1")
    args.max_rounds = max(args.max_rounds, args.rounds)

    root = tempfile.mkdtemp(prefix="lmx-startup-")
    try:
        setup = lay_out(os.path.abspath(args.build), os.path.abspath(args.jdk), root)
        # The three checking starts also warm the file cache before anything is timed.
        for line in check_option_lists(setup) + make_archive(setup):
            print(line)
        print("the tray icon is hidden (\"HideSystemTrayIcon\"=1): it belongs to the desktop, not to start-up;"
              " no display, no performance recorder")
        print(f"{args.rounds} to {args.max_rounds} rounds, variants interleaved; JDK {setup.jdk}\n")
        report(setup, measure_until_resolved(setup, args.rounds, args.max_rounds))
        if args.own_work_starts > 0:
            print()
            for line in own_work(setup, args.own_work_starts):
                print(line)
        if args.phases:
            show_phases(setup)
    except (BenchError, subprocess.TimeoutExpired, OSError) as failure:
        print(f"compare_startup: {failure}", file=sys.stderr)
        return 1
    finally:
        if args.keep:
            print(f"plug-in home kept in {root}")
        else:
            shutil.rmtree(root, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
