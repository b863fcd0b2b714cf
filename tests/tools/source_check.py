"""What the tests of the source checks in tools/ share: the source root they
are given, a temporary folder per test class, a check run over a tree (and
its expected exit code) and trees with planted files."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest


def source_root():
    """The source root: the first argument (taken off the arguments unittest
    reads), else the tree this file is in."""
    if len(sys.argv) > 1:
        return os.path.abspath(sys.argv.pop(1))
    return os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))


def listed_folders(root):
    """Every folder of the root's layer list (tools/layers.txt), lowest rank
    first."""
    with open(os.path.join(root, "tools", "layers.txt"), encoding="utf-8") as f:
        return [folder for line in f for folder in line.split("#", 1)[0].split()]


class SourceCheckTest(unittest.TestCase):
    check = None  # the path of the tool under test

    @classmethod
    def setUpClass(cls):
        cls.base = tempfile.mkdtemp(prefix=os.path.basename(cls.check) + "-")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.base)

    def run_check(self, tree):
        """The tool's exit code and output over a tree."""
        r = subprocess.run([sys.executable, self.check, tree], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                           universal_newlines=True)
        return r.returncode, r.stdout

    def assert_passes(self, tree):
        code, out = self.run_check(tree)
        self.assertEqual(code, 0, out)

    def assert_fails(self, tree):
        """The output of a check that must fail over the tree."""
        code, out = self.run_check(tree)
        self.assertEqual(code, 1, out)
        return out

    @classmethod
    def planted(cls, name, files, onto=None):
        """A tree `name` in the test folder: a copy of the tree `onto` (or
        nothing) with `files` (path -> text) written or appended."""
        tree = os.path.join(cls.base, name)
        if onto:
            shutil.copytree(onto, tree)
        for path, text in files.items():
            full = os.path.join(tree, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "a", encoding="utf-8") as f:
                f.write(text)
        return tree
