#!/usr/bin/env python3
"""scripts/run.sh ended by SIGTERM, SIGINT or SIGHUP (kill, timeout, a service manager) while it
still builds: the build ends with it (CMake, Ninja and the compilers), no station starts, and
the script ends of the signal it was sent. The real script on a build folder of its own, sent
the signal once the build's CMake runs.

Usage: run_build_signals_test.py <source folder>"""

import os
import signal
import subprocess
import sys
import tempfile
import time
import unittest

SOURCE = sys.argv[1]
del sys.argv[1:2]


def processes():
    """{pid: (parent, command line)} of every process there is."""
    found = {}
    for name in os.listdir('/proc'):
        if not name.isdigit():
            continue
        try:
            with open(f'/proc/{name}/stat', encoding='utf-8', errors='replace') as f:
                stat = f.read()
            with open(f'/proc/{name}/cmdline', 'rb') as f:
                command = f.read().replace(b'\0', b' ').decode(errors='replace')
        except OSError:
            continue
        fields = stat[stat.rfind(')') + 2:].split()
        if fields[0] != 'Z':  # a zombie has ended; its parent reaps it
            found[int(name)] = (int(fields[1]), command)
    return found


def of_the_run(script, folder):
    """The processes descended from the script, and any whose command line names its build folder."""
    table = processes()
    run = {pid for pid, (_, command) in table.items() if folder in command}
    grown = True
    while grown:
        more = {pid for pid, (parent, _) in table.items() if (parent == script or parent in run) and pid not in run}
        grown = bool(more)
        run |= more
    run.discard(script)
    return run


def wait_for(condition, seconds):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if condition():
            return True
        time.sleep(0.05)
    return condition()


class RunScriptSignalledWhileItBuilds(unittest.TestCase):
    def check(self, sig):
        with tempfile.TemporaryDirectory() as tmp:
            folder = os.path.join(tmp, 'build')
            # No compiler cache: this build writes nothing outside its folder.
            env = dict(os.environ, MIRN_BUILD_DIR=folder, CCACHE_DISABLE='1')
            env.pop('DISPLAY', None)
            with open(os.path.join(tmp, 'output.txt'), 'w+', encoding='utf-8') as output:
                # A process group of its own, as a shell's job.
                script = subprocess.Popen(['bash', os.path.join(SOURCE, 'scripts/run.sh')], env=env, stdout=output,
                                          stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL, start_new_session=True)
                run = set()
                try:
                    building = lambda: any(os.path.basename(command.split(' ')[0]) == 'cmake'
                                           for pid, (_, command) in processes().items()
                                           if pid in of_the_run(script.pid, folder))
                    self.assertTrue(wait_for(building, 300), 'no CMake of the build ran')
                    run = of_the_run(script.pid, folder)
                    script.send_signal(sig)
                    try:
                        status = script.wait(timeout=60)
                    except subprocess.TimeoutExpired:
                        status = None
                    output.seek(0)
                    text = output.read()
                    self.assertEqual(status, -sig, text)
                    left = lambda: sorted((run & set(processes())) | of_the_run(script.pid, folder))
                    self.assertTrue(wait_for(lambda: not left(), 15),
                                    f'left of the build 15 s after the script ended: '
                                    f'{[processes().get(p, (0, ""))[1] for p in left()]}\n{text}')
                    self.assertIn(f'the build was stopped by {signal.Signals(sig).name}', text)
                finally:
                    if script.poll() is None:
                        os.killpg(script.pid, signal.SIGKILL)
                        script.wait()
                    for pid in run | of_the_run(script.pid, folder):
                        try:
                            os.kill(pid, signal.SIGKILL)
                        except OSError:
                            pass

    def test_sigterm(self):
        self.check(signal.SIGTERM)

    def test_sigint(self):
        self.check(signal.SIGINT)

    def test_sighup(self):
        self.check(signal.SIGHUP)


if __name__ == '__main__':
    unittest.main()
