#!/usr/bin/env python3
"""Starts one benchmark program in a short form, so that a benchmark that no longer starts fails
the test run as one that no longer compiles fails the build. Nothing is timed.

A Google Benchmark program first lists its cases (at least one), then runs each of them once
(--benchmark_min_time for a case that sets no count, and MIRN_BENCH_START, which
bench/bench_start.h reads, for one that does); a case that reports an error fails the start, one
that skips itself for want of hardware or a library this machine lacks is said and passes. A slow
start on a busy machine passes: the benchmarks' own waits are bounds only a hang misses, and the
deadline below is the start's. Other programs run with the short arguments given after '--'.

The program gets a home, XDG folders, LOCALAPPDATA, ProgramData and a temporary folder of its
own, removed afterwards: a benchmark starts stations, servers and browsers that write there.

Usage: start_briefly.py <program> [--seconds S] [-- <arguments of a program of its own>]"""

import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

# Errors a case reports because this machine has no such device or vendor library (the README
# lists what is not here): the benchmark started and said so. Only those: a library that comes
# from Debian, or a GL context, that is "not available" is a broken start.
UNAVAILABLE = re.compile(r'\b(CUDA|NVDEC|NVENC|nvJPEG|TensorRT|NVIDIA|GPU|NDI|Spinnaker|FLIR|LUCID|IDS|OpenVR|Oculus|'
                         r'Spout|DirectShow|Direct3D|D3D11)\b.*(?i:\b(not available|unavailable|not found|absent))')
# Both runs of a program share one deadline, below ctest's time-out of the test (300 s), so that
# a slow program is said here rather than killed unnamed.
DEADLINE_S = 270.0


def own_folders(root):
    env = dict(os.environ)
    # The runtime folder's name is short: the crash client's socket is a UUID two folders below
    # it, and a socket's path holds at most 107 bytes.
    names = {'HOME': 'home', 'XDG_CONFIG_HOME': 'home/.config', 'XDG_DATA_HOME': 'home/.local/share',
             'XDG_CACHE_HOME': 'home/.cache', 'XDG_STATE_HOME': 'home/.local/state', 'XDG_RUNTIME_DIR': 'r',
             'LOCALAPPDATA': 'localappdata', 'ProgramData': 'programdata', 'TMPDIR': 'tmp', 'TMP': 'tmp',
             'TEMP': 'tmp'}
    for variable, folder in names.items():
        path = os.path.join(root, folder)
        os.makedirs(path, mode=0o700, exist_ok=True)
        env[variable] = path
    env['MIRN_BENCH_START'] = '1'  # each case once (bench/bench_start.h)
    return env


def run(command, env, seconds):
    """(exit status, output); the program's whole process group is ended at the time-out."""
    child = subprocess.Popen(command, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                             errors='replace', start_new_session=True, stdin=subprocess.DEVNULL)
    try:
        output, _ = child.communicate(timeout=max(seconds, 1.0))
    except subprocess.TimeoutExpired:
        try:
            os.killpg(child.pid, signal.SIGKILL)  # the group is the child's own: start_new_session
        except ProcessLookupError:
            pass
        try:
            # A process of another session that the program started may still hold the pipe.
            output, _ = child.communicate(timeout=10)
        except subprocess.TimeoutExpired:
            child.kill()
            output = ''
        return None, output
    return child.returncode, output


def main(argv):
    program, rest = argv[1], argv[2:]
    seconds = DEADLINE_S
    own_arguments = None
    while rest:
        if rest[0] == '--seconds':
            seconds = float(rest[1])
            rest = rest[2:]
        elif rest[0] == '--':
            own_arguments = rest[1:]
            rest = []
        else:
            print(f'start_briefly.py: unknown argument {rest[0]}')
            return 2
    name = os.path.basename(program)
    root = tempfile.mkdtemp(prefix='b')
    try:
        env = own_folders(root)
        if own_arguments is not None:
            status, output = run([program] + own_arguments, env, seconds)
            print(output)
            if status != 0:
                print(f'{name} {" ".join(own_arguments)}: ' +
                      ('did not end within %.0f s' % seconds if status is None else f'exit status {status}'))
                return 1
            return 0
        started = time.monotonic()
        status, output = run([program, '--benchmark_list_tests=true'], env, seconds)
        # Case names hold no blank; what else the program prints (its log lines) is no case.
        cases = [line for line in output.splitlines() if line.strip() and ' ' not in line.strip()]
        if status != 0 or not cases:
            print(output)
            print(f'{name}: listing its cases ended with ' +
                  ('a time-out' if status is None else f'exit status {status}') + f', {len(cases)} listed')
            return 1
        status, output = run([program, '--benchmark_min_time=0.001', '--benchmark_format=console',
                              '--benchmark_counters_tabular=false'], env, seconds - (time.monotonic() - started))
        print(output)
        if status != 0:
            print(f'{name}: the short run ended with ' +
                  ('a time-out after %.0f s' % seconds if status is None else f'exit status {status}'))
            return 1
        errors = [line for line in output.splitlines() if 'ERROR OCCURRED' in line]
        failed = [line for line in errors if not UNAVAILABLE.search(line.split('ERROR OCCURRED', 1)[1])]
        for line in errors:
            print(('FAILED: ' if line in failed else 'unavailable here: ') + line.strip())
        if failed:
            print(f'{name}: {len(failed)} of its {len(cases)} cases reported an error')
            return 1
        print(f'{name}: {len(cases)} cases started, {len(errors)} of them unavailable here')
        return 0
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == '__main__':
    sys.exit(main(sys.argv))
