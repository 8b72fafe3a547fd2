#!/usr/bin/env python3
"""A plug-in folder on Windows needs just the plug-in and Velmara.dll, checked under Wine
in processes of their own.

    check_plugin_folder.py WINE64 TRY_LOAD_EXE PLUGIN_DLL VELMARA_DLL FAKE_VELMARA_DLL \
        VELMARA_VERSION ABI

The modules carry their own C++ runtime (libstdc++, libgcc, winpthread linked in), so a
folder with Brindleway_16.dll and Velmara.dll loads, from anywhere, with no search path
pointing at the build tree; the plug-in alone does not, and the loader says why. Beside a
Velmara.dll of another ABI major (FAKE_VELMARA_DLL, a stand-in the build makes) it loads,
and refuses every call naming both versions (VELMARA_VERSION and ABI, "major.minor", are
the ones the plug-in was built against).
"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

WINE, TRY_LOAD, PLUGIN, VELMARA, FAKE_VELMARA, BUILT_VERSION, BUILT_ABI = sys.argv[1:8]
del sys.argv[1:8]
VELMARA_STATUS_INCOMPATIBLE_VERSION = 16

ERROR_MOD_NOT_FOUND = 126


def try_load(plugin):
    env = dict(os.environ)
    env.pop("WINEPATH", None)  # nothing but the plug-in's own folder
    result = subprocess.run([WINE, TRY_LOAD, "Z:" + plugin.replace("/", "\\")], env=env,
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120)
    return result.returncode, result.stdout.decode(errors="replace").replace("\r", "")


class PluginFolder(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="quillora-plugin-folder-")

    def tearDown(self):
        shutil.rmtree(self.folder)

    def test_the_plugin_and_velmara_are_all_a_folder_needs(self):
        for module in (PLUGIN, VELMARA):
            shutil.copy(module, self.folder)
        self.assertEqual(sorted(os.listdir(self.folder)),
                         sorted([os.path.basename(PLUGIN), "Velmara.dll"]))
        status, output = try_load(os.path.join(self.folder, os.path.basename(PLUGIN)))
        self.assertEqual((status, output), (0, "loaded Brindleway_16\n"))

    def test_without_velmara_the_load_fails_with_module_not_found(self):
        shutil.copy(PLUGIN, self.folder)
        status, output = try_load(os.path.join(self.folder, os.path.basename(PLUGIN)))
        self.assertEqual((status, output), (1, f"error {ERROR_MOD_NOT_FOUND}\n"))


    def test_another_abi_major_is_refused_naming_both_versions(self):
        shutil.copy(PLUGIN, self.folder)
        shutil.copy(FAKE_VELMARA, os.path.join(self.folder, "Velmara.dll"))
        status, output = try_load(os.path.join(self.folder, os.path.basename(PLUGIN)))
        self.assertEqual(status, 1, output)
        refusal = (f"failed, status {VELMARA_STATUS_INCOMPATIBLE_VERSION}: Velmara 2.0.0.0 "
                   f"(ABI 2.0) cannot serve this plug-in, built against Velmara {BUILT_VERSION} "
                   f"(ABI {BUILT_ABI})")
        self.assertIn("GetName " + refusal, output)
        self.assertIn("GetImages " + refusal, output)
        self.assertNotIn("reached", output)


if __name__ == "__main__":
    unittest.main()
