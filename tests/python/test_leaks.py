"""No memory of the module's own is lost on its failure paths: the leak
checker of AddressSanitizer, run in a process of its own (asan build only),
finds no unreachable block allocated through _ZavZoltST."""

import os
import re
import subprocess
import sys

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
# Frames of the module show its source files, or the module itself where
# they carry no symbols.
MODULE_FRAME = re.compile(r"_ZavZoltST|%s/" % re.escape(
    os.path.normpath(os.path.join(HERE, "..", "..", "python"))))


@pytest.mark.skipif("libasan" not in os.environ.get("ZAV_TEST_SANITIZER_PRELOAD", ""),
                    reason="needs the AddressSanitizer build")
def test_failure_paths_lose_no_memory(tmp_path):
    env = dict(os.environ)
    env["PYTHONMALLOC"] = "malloc"
    env["ASAN_OPTIONS"] = ("detect_leaks=1:leak_check_at_exit=0:allocator_may_return_null=1:"
                           "log_path=%s" % (tmp_path / "lsan"))
    run = subprocess.run([sys.executable, os.path.join(HERE, "leak_workload.py")], env=env,
                         capture_output=True, text=True, timeout=600)
    assert run.returncode == 0, run.stderr
    reports = "".join(p.read_text() for p in tmp_path.glob("lsan*"))
    ours = [block for block in re.split(r"\n(?=(?:Direct|Indirect) leak)", reports)
            if "leak of" in block and MODULE_FRAME.search(block)]
    assert not ours, "\n".join(ours)
    assert run.stdout.strip() in ("leaks", "no leaks")
