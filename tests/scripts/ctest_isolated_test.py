#!/usr/bin/env python3
"""Tests of the test command's isolated run (scripts/ctest_isolated.sh) on a ctest folder of its
own, with a home of its own standing in for the real one (MIRN_REAL_HOME): another program writing
that home's ~/.cache and ~/.config all through a run leaves it green; a test case that writes the
home's ~/.config fails the run, named, and its folder is kept in the build folder; another test
that writes there (not a GoogleTest one) fails it too, with the path named. The real folders
never see what the tests wrote. A test that writes into the build cache the environment names
under /tmp (CCACHE_DIR, as a CI runner may set it) leaves the run green and the write in that
cache, while a test that leaves an entry of its own in /tmp still fails the run, named.

Arguments: the script, and the real_home_plant test executable."""

import os
import subprocess
import sys
import tempfile
import threading
import time
import unittest

SCRIPT = PLANT = ''
FALLBACK = 'no overlay of the run\'s own'


class CtestIsolated(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix='ctest_isolated_test_')
        self.home = os.path.join(self.root, 'home')
        for folder in ('.config', '.cache'):
            os.makedirs(os.path.join(self.home, folder))
        self.tests = os.path.join(self.root, 'build')
        os.makedirs(self.tests)
        with open(os.path.join(self.tests, 'CTestTestfile.cmake'), 'w', encoding='utf-8') as f:
            f.write('add_test(plant "%s" "--gtest_filter=RealHomePlant.WritesIntoTheRealConfigFolder")\n' % PLANT)
            f.write('set_tests_properties(plant PROPERTIES ENVIRONMENT "MIRN_PLANT_HOME=%s")\n' % self.home)
            f.write('add_test(own "%s" "--gtest_filter=RealHomePlant.WritesOnlyItsOwnFolders")\n' % PLANT)
            f.write('add_test(shell sh -c "echo x > %s/.cache/by_a_shell_test")\n' % self.home)
            # As ccache does on its first use of a cache folder: made, then written.
            f.write('add_test(cache sh -c "mkdir -p \\"$CCACHE_DIR/a\\" && echo x > \\"$CCACHE_DIR/a/object\\"")\n')
            f.write('add_test(tmp_leak sh -c "echo x > /tmp/ctest_isolated_test_leak")\n')
        # Its own entry of /tmp, away from this test's folder (which the script binds back for
        # the build folder it is given): a cache of a CI runner's.
        self.cache = tempfile.mkdtemp(prefix='ctest_isolated_test_ccache_', dir='/tmp')

    def tearDown(self):
        subprocess.run(['rm', '-rf', self.root, self.cache], check=False)

    def run_script(self, regex, busy=False, cache=None):
        """Runs the tests matching `regex` through the script; with `busy`, another program
        writes the home's ~/.cache and ~/.config every 50 ms meanwhile. (exit code, output)"""
        env = {k: v for k, v in os.environ.items()
               if not k.startswith('MIRN_') and k not in ('TMPDIR', 'TEMP', 'TMP')}
        env['MIRN_REAL_HOME'] = self.home
        env.pop('CCACHE_DIR', None)
        if cache:
            env['CCACHE_DIR'] = cache
        stop = threading.Event()

        def write():
            n = 0
            while not stop.is_set():
                for folder in ('.cache', '.config'):
                    with open(os.path.join(self.home, folder, 'busy_%d' % (n % 5)), 'w', encoding='utf-8') as f:
                        f.write(str(n))
                n += 1
                time.sleep(0.05)
        writer = threading.Thread(target=write)
        if busy:
            writer.start()
        try:
            done = subprocess.run([SCRIPT, '--test-dir', self.tests, '--output-on-failure', '-R', regex],
                                  env=env, capture_output=True, text=True, timeout=120, check=False)
        finally:
            stop.set()
            if busy:
                writer.join()
        return done.returncode, done.stdout + done.stderr

    def test_another_programs_writes_to_the_real_home_leave_the_run_green(self):
        code, out = self.run_script('^own$', busy=True)
        if FALLBACK in out:
            self.skipTest('no mount namespace here: ' + out)
        self.assertEqual(code, 0, out)
        self.assertFalse(os.path.exists(os.path.join(self.tests, 'failed_tests')), out)

    def test_a_case_that_writes_the_real_config_folder_is_named_and_its_folder_kept(self):
        code, out = self.run_script('^plant$', busy=True)
        if FALLBACK in out:
            self.skipTest('no mount namespace here: ' + out)
        self.assertNotEqual(code, 0, out)
        self.assertIn('[  FAILED  ] RealHomePlant.WritesIntoTheRealConfigFolder', out)
        self.assertIn('the real home was written while this test ran', out)
        planted = os.path.join(self.home, '.config', 'mirn-plant', 'planted.txt')
        self.assertIn('\n  ' + os.path.realpath(planted), out)
        # Seen by the test, never by the real folder.
        self.assertFalse(os.path.exists(planted))
        # Its folder, with its command line and failed case, in the build folder.
        kept = os.path.join(self.tests, 'failed_tests')
        runs = os.listdir(kept)
        self.assertEqual(len(runs), 1, out)
        folder = os.path.join(kept, runs[0], 'real_home_plant.RealHomePlant.WritesIntoTheRealConfigFolder')
        self.assertIn('the folders of the failing tests are kept in ' + os.path.join(kept, runs[0]), out)
        with open(os.path.join(folder, 'failed_cases.txt'), encoding='utf-8') as f:
            self.assertEqual(f.read(), 'RealHomePlant.WritesIntoTheRealConfigFolder\n')
        self.assertTrue(os.path.isfile(os.path.join(folder, 'test_command.txt')), os.listdir(folder))

    def test_another_test_that_writes_the_real_home_fails_the_run_with_the_path(self):
        code, out = self.run_script('^shell$')
        self.assertNotEqual(code, 0, out)
        self.assertIn('the tests wrote outside their own folders', out)
        self.assertIn(os.path.realpath(os.path.join(self.home, '.cache', 'by_a_shell_test')), out)

    def test_a_write_into_the_build_cache_under_tmp_is_no_leak(self):
        # Named but not made yet: the run makes it, as the build's first use would.
        cache = os.path.join(self.cache, 'ccache')
        code, out = self.run_script('^cache$', cache=cache)
        if FALLBACK in out:
            self.skipTest('no mount namespace here: ' + out)
        self.assertEqual(code, 0, out)
        with open(os.path.join(cache, 'a', 'object'), encoding='utf-8') as f:
            self.assertEqual(f.read(), 'x\n')

    def test_a_test_that_leaves_an_entry_in_tmp_fails_the_run_beside_a_cache_there(self):
        code, out = self.run_script('^tmp_leak$', cache=os.path.join(self.cache, 'ccache'))
        if FALLBACK in out:
            self.skipTest('no mount namespace here: ' + out)
        self.assertNotEqual(code, 0, out)
        self.assertIn('the tests wrote outside their own folders', out)
        self.assertIn('\n  /tmp/ctest_isolated_test_leak', out)
        # The leak stayed in the run's own /tmp.
        self.assertFalse(os.path.exists('/tmp/ctest_isolated_test_leak'))


if __name__ == '__main__':
    SCRIPT, PLANT = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    unittest.main(argv=sys.argv[:1])
