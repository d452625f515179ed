#!/usr/bin/env python3
"""scripts/run.sh started from the user's own folder by its path in a clone: the station gets the
user's relative paths (a project, a settings file) meaning what they mean in that folder, so it
opens the user's project and writes the settings file beside it, not into the clone. The real
script in a clone of its own whose installing, build and X server steps are stand-ins, and whose
station records the folder it was started in and its arguments.

Usage: run_paths_test.py <source folder>"""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

SOURCE = sys.argv[1]
del sys.argv[1:2]

STAND_IN = '#!/usr/bin/env bash\n'
STATION = '''#!/usr/bin/env python3
import json, os, sys
with open(os.environ['RUN_PATHS_RECORD'], 'w') as f:
    json.dump({'folder': os.getcwd(), 'arguments': sys.argv[1:]}, f)
'''


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, 'w', encoding='utf-8') as f:
        f.write(text)
    os.chmod(path, 0o755)


class RunScriptTakesPathsFromTheUsersFolder(unittest.TestCase):
    def run_from(self, user, clone, arguments, build_dir=None):
        record = os.path.join(os.path.dirname(clone), 'record.json')
        env = dict(os.environ, RUN_PATHS_RECORD=record)
        env.pop('MIRN_BUILD_DIR', None)
        if build_dir is not None:
            env['MIRN_BUILD_DIR'] = build_dir
        done = subprocess.run(['bash', os.path.join(clone, 'scripts/run.sh'), *arguments], cwd=user, env=env,
                              capture_output=True, text=True, timeout=60)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        with open(record, encoding='utf-8') as f:
            return json.load(f)

    def make_clone(self, tmp, station_folder='build'):
        clone = os.path.join(tmp, 'mirn')
        os.makedirs(os.path.join(clone, 'scripts'))
        shutil.copy(os.path.join(SOURCE, 'scripts/run.sh'), os.path.join(clone, 'scripts/run.sh'))
        write(os.path.join(clone, 'scripts/deps.sh'), STAND_IN)
        write(os.path.join(clone, 'scripts/build.sh'), STAND_IN)
        write(os.path.join(clone, 'scripts/with_x_server.sh'), STAND_IN + 'exec "$@"\n')
        folder = station_folder if os.path.isabs(station_folder) else os.path.join(clone, station_folder)
        write(os.path.join(folder, 'src/mirn_ui'), STATION)
        return clone

    def test_relative_project_and_settings_are_the_users(self):
        with tempfile.TemporaryDirectory() as tmp:
            clone = self.make_clone(tmp)
            user = os.path.join(tmp, 'user')
            os.makedirs(os.path.join(user, 'sub'))
            arguments = ['p.tproj', 'site.conf', '--project', 'sub/q.tproj', '--plugin-param', 'k', 'v']
            seen = self.run_from(user, clone, arguments)
            self.assertEqual(os.path.realpath(seen['folder']), os.path.realpath(user))
            self.assertEqual(seen['arguments'], arguments)
            # What the station then opens and writes.
            self.assertEqual(os.path.realpath(os.path.join(seen['folder'], 'site.conf')),
                             os.path.realpath(os.path.join(user, 'site.conf')))

    def test_the_build_folder_is_still_the_clones(self):
        # A relative $MIRN_BUILD_DIR names a folder of the clone, as scripts/build.sh reads it.
        with tempfile.TemporaryDirectory() as tmp:
            clone = self.make_clone(tmp, 'other-build')
            user = os.path.join(tmp, 'user')
            os.makedirs(user)
            seen = self.run_from(user, clone, ['p.tproj'], build_dir='other-build')
            self.assertEqual(os.path.realpath(seen['folder']), os.path.realpath(user))
            absolute = os.path.join(tmp, 'elsewhere')
            clone2 = os.path.join(tmp, 'second')
            os.rename(clone, clone2)
            write(os.path.join(absolute, 'src/mirn_ui'), STATION)
            seen = self.run_from(user, clone2, ['p.tproj'], build_dir=absolute)
            self.assertEqual(seen['arguments'], ['p.tproj'])


if __name__ == '__main__':
    unittest.main()
