#!/usr/bin/env python3
"""Tests of the squeeze run (scripts/squeeze.sh) on small ctest folders of its own: one line per
run with the passed and failed counts, the wall time, the load and the failed tests' names; it
stops at the first red run unless told to go on; its busy loops run on the cores it was given;
interrupted (SIGTERM) or killed (SIGKILL), it leaves no busy loop, and interrupted no process and
no folder in /tmp either; it ends only what it started.

Every process the script starts carries a mark in its environment, so that the test finds them
all in /proc, and only them.

Argument: the script."""

import os
import re
import signal
import subprocess
import sys
import tempfile
import time
import unittest
import uuid

SCRIPT = ''
LINE = re.compile(r'^squeeze run (\d+)/(\d+): (\d+) passed, (\d+) failed, (\d+) min (\d+) s, '
                  r'load median ([\d.]+) peak ([\d.]+)(; .*)?; log (\S+)$', re.M)
# The tests' own processes, as the tree's commands start them.
SLEEP = re.compile(r'(^|/)sleep 60[0-2]$')


def marked(mark):
    """pid -> command line of the processes whose environment carries `mark`."""
    found = {}
    for pid in os.listdir('/proc'):
        if not pid.isdigit():
            continue
        try:
            with open('/proc/%s/environ' % pid, 'rb') as f:
                if ('SQUEEZE_TEST_MARK=' + mark).encode() not in f.read().split(b'\0'):
                    continue
            with open('/proc/%s/cmdline' % pid, 'rb') as f:
                command = f.read().replace(b'\0', b' ').decode(errors='replace').strip()
            with open('/proc/%s/stat' % pid, encoding='utf-8') as f:
                if f.read().rsplit(')', 1)[1].split()[0] == 'Z':
                    continue
        except OSError:
            continue
        found[int(pid)] = command
    return found


def cpus_allowed(pid):
    with open('/proc/%d/status' % pid, encoding='utf-8') as f:
        return re.search(r'^Cpus_allowed_list:\s*(\S+)', f.read(), re.M).group(1)


def wait_for(condition, seconds, what):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        answer = condition()
        if answer:
            return answer
        time.sleep(0.1)
    answer = condition()
    if not answer:
        raise AssertionError('after %s s: %s' % (seconds, what()))
    return answer


class Squeeze(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix='squeeze_test_')
        self.mark = uuid.uuid4().hex
        self.home = os.path.join(self.root, 'home')
        os.makedirs(self.home)
        # Another program of the user's, which the script must leave alone.
        self.bystander = subprocess.Popen(['sleep', '600'])
        self.tmp_before = set(os.listdir('/tmp'))
        self.process = None

    def tearDown(self):
        # What a failed case (or the killed script) left: SIGTERM, so that the isolated run
        # removes its folders, then SIGKILL.
        for sig in (signal.SIGTERM, signal.SIGKILL):
            for pid in marked(self.mark):
                try:
                    os.kill(pid, sig)
                except OSError:
                    pass
            deadline = time.monotonic() + 15
            while marked(self.mark) and time.monotonic() < deadline:
                time.sleep(0.1)
        if self.process and self.process.returncode is None:
            self.process.kill()
            self.process.communicate()
        self.bystander.kill()
        self.bystander.wait()
        subprocess.run(['rm', '-rf', self.root], check=False)

    def tree(self, tests):
        """A ctest folder with the (name, command) tests."""
        folder = tempfile.mkdtemp(prefix='tree_', dir=self.root)
        with open(os.path.join(folder, 'CTestTestfile.cmake'), 'w', encoding='utf-8') as f:
            for name, command in tests:
                f.write('add_test(%s %s)\n' % (name, command))
        return folder

    def env(self):
        env = {k: v for k, v in os.environ.items()
               if not k.startswith('MIRN_') and k not in ('TMPDIR', 'TEMP', 'TMP')}
        env['MIRN_REAL_HOME'] = self.home
        env['SQUEEZE_TEST_MARK'] = self.mark
        return env

    def start(self, folder, *args):
        self.process = subprocess.Popen([SCRIPT, '--build', folder, '--cores', '1', '--busy', '2'] + list(args),
                                env=self.env(), stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        return self.process

    def squeeze(self, folder, *args):
        process = self.start(folder, *args)
        out, _ = process.communicate(timeout=120)
        return process.returncode, out

    def assert_nothing_left(self, out):
        self.assertEqual(marked(self.mark), {}, out)
        self.assertIsNone(self.bystander.poll(), 'the script ended a process it had not started')
        left = sorted(e for e in set(os.listdir('/tmp')) - self.tmp_before if e.startswith('mirn-ctest'))
        self.assertEqual(left, [], out)

    def test_one_line_per_run_with_counts_load_and_failed_names_and_the_first_red_run_stops_it(self):
        folder = self.tree([('good', 'true'), ('bad', 'false'), ('fine', 'sh -c "exit 0"')])
        for args, runs in ((['--repeat', '2'], 1), (['--repeat', '2', '--keep-going'], 2)):
            code, out = self.squeeze(folder, '--jobs', '3', *args)
            self.assertEqual(code, 1, out)
            lines = LINE.findall(out)
            self.assertEqual([int(line[0]) for line in lines], list(range(1, runs + 1)), out)
            for line in lines:
                self.assertEqual(line[1:4], ('2', '2', '1'), out)
                self.assertLessEqual(float(line[6]), float(line[7]), out)
                self.assertIn('; failed: bad (Failed)', line[8], out)
                self.assertNotIn('good', line[8], out)
                with open(line[9], encoding='utf-8') as f:
                    self.assertIn('tests failed out of 3', f.read())
            self.assertIn('squeeze.sh: 0 of %d run(s) green' % runs, out)
            self.assert_nothing_left(out)

        code, out = self.squeeze(folder, '--', '-R', '^(good|fine)$')
        self.assertEqual(code, 0, out)
        self.assertEqual([line[2:4] for line in LINE.findall(out)], [('2', '0')], out)
        self.assertIn('squeeze.sh: 1 of 1 run(s) green', out)
        self.assert_nothing_left(out)

    def test_interrupted_it_ends_its_run_and_busy_loops_and_only_them(self):
        folder = self.tree([('hang', 'sleep 600'), ('hang_in_the_background', 'sh -c "sleep 601 & sleep 602"')])
        process = self.start(folder, '--jobs', '2')
        # The run is under way: its tests and the busy loops, all on the one core given.
        def under_way():
            found = marked(self.mark)
            return found if sum(bool(SLEEP.search(c)) for c in found.values()) == 3 else None
        running = wait_for(under_way, 60, lambda: marked(self.mark))
        loops = [pid for pid, command in running.items() if 'while :' in command]
        self.assertEqual(len(loops), 2, running)
        core = cpus_allowed(loops[0])
        self.assertTrue(core.isdigit(), core)
        # The loops, the tests and the run's X server (the script's own sleeps and ps run anywhere).
        for pid, command in running.items():
            if pid in loops or SLEEP.search(command) or command.startswith('Xvfb'):
                self.assertEqual(cpus_allowed(pid), core, command)

        process.send_signal(signal.SIGTERM)
        out, _ = process.communicate(timeout=60)
        self.assertEqual(process.returncode, -signal.SIGTERM, out)
        self.assertIn('stopped by SIGTERM', out)
        self.assert_nothing_left(out)

    def test_killed_its_busy_loops_end_with_it(self):
        folder = self.tree([('hang', 'sleep 600')])
        process = self.start(folder, '--jobs', '1')
        wait_for(lambda: any(SLEEP.search(c) for c in marked(self.mark).values()), 60, lambda: marked(self.mark))
        process.kill()
        process.communicate(timeout=60)
        wait_for(lambda: not any('while :' in c for c in marked(self.mark).values()), 20, lambda: marked(self.mark))
        # The run itself is left to this test to end (tearDown).


if __name__ == '__main__':
    SCRIPT = os.path.abspath(sys.argv[1])
    unittest.main(argv=sys.argv[:1])
