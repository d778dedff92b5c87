#!/usr/bin/env python3
"""scripts/check_layers.py passes the tree as it is and names each include against the order."""
import pathlib
import shutil
import subprocess
import sys
import tempfile
import unittest

TOP = pathlib.Path(__file__).resolve().parents[2]
SCRIPT = TOP / "scripts" / "check_layers.py"


def run(top):
    return subprocess.run([sys.executable, str(SCRIPT), str(top)], capture_output=True, text=True)


class CheckLayersTest(unittest.TestCase):
    def test_the_tree_follows_the_order(self):
        result = run(TOP)
        self.assertEqual(result.returncode, 0, result.stderr)

    def test_each_include_against_the_order_is_named(self):
        cases = [
            ("vmhost/option_list.h", '#include "tray/tray_icon.h"', "vmhost/ may not include tray/tray_icon.h"),
            ("tray/tray_icon.h", '#include "vmhost/java_vm_manager.h"', "tray/ may not include vmhost/java_vm_manager.h"),
            ("platform/registry.h", '#include <module/module_state.h>', "platform/ may not include module/module_state.h"),
            ("config/tray_settings.h", '  #  include "perf/perf_marker.h"', "config/ may not include perf/perf_marker.h"),
            ("com/iunknown.h", '#include "../tray/tray_icon.h"', "climbs out of its folder"),
        ]
        for file, line, message in cases:
            with self.subTest(file=file, line=line), tempfile.TemporaryDirectory() as temp:
                shutil.copytree(TOP / "src", pathlib.Path(temp) / "src")
                with open(pathlib.Path(temp) / "src" / file, "a") as out:
                    out.write(line + "\n")
                result = run(temp)
                self.assertEqual(result.returncode, 1)
                self.assertIn(message, result.stderr)
                self.assertIn("1 include(s) against the direction", result.stderr)


if __name__ == "__main__":
    unittest.main()
