"""The code built for AVX2 and AVX-512 stays inside their kernels: no other object of the build
holds an instruction of those sets, the kernels' objects (also built without optimisation, where
every inline function they call would be emitted) define no function outside their own
namespace but their entry points, and in the linked program every function with such an
instruction belongs to a kernel."""
import glob
import os
import re
import shutil
import subprocess
import unittest

BUILD = os.environ.get("WORDMILL_BUILD") or os.path.join(os.path.dirname(__file__), "..", "..",
                                                         "build-test")
BIN = os.environ.get("WORDMILL_BIN") or os.path.join(BUILD, "wordmill")

# The objects built with instruction-set flags, and the namespace each one's code lives in.
# (Mangled names: tally::avx2:: is _ZN5tally4avx2, or _ZZN5tally4avx2 for what is local to one
# of its functions.)
KERNELS = {"block_avx2.cpp.o": "4avx2", "block_avx512.cpp.o": "6avx512", "block_sse2.cpp.o": "4sse2",
           "unicode_avx2.cpp.o": "4avx2", "unicode_avx512.cpp.o": "6avx512",
           "unicode_sse2.cpp.o": "4sse2"}
WIDE = ("4avx2", "6avx512")


def inside(name, spaces):
    return any(re.match(rf"_ZZ?N5tally{s}", name) for s in spaces)

# VEX and EVEX instructions (their mnemonics start with v), the mask registers' instructions,
# any use of a YMM, ZMM or mask register, and the scalar instructions the kernels' flags allow
# (tzcnt is left out: without BMI it is emitted as rep bsf, which every CPU runs).
MNEMONIC = re.compile(r"^(v\w+|k(mov|and|or|xor|not|shift|ortest|test|unpck|add)\w*|popcnt|andn|"
                      r"blsr|blsi|blsmsk|bextr|bzhi|pdep|pext|shlx|shrx|sarx|rorx|mulx)$")
REGISTER = re.compile(r"%(ymm|zmm)\d+|%k[0-7]\b")


def wide_functions(path):
    """{function: first wide instruction} of an object or program, by objdump."""
    out = subprocess.run(["objdump", "-d", "--no-show-raw-insn", path], check=True,
                         capture_output=True, text=True).stdout
    found, name = {}, None
    for line in out.split("\n"):
        head = re.match(r"^[0-9a-f]+ <(.*)>:$", line)
        if head:
            name = head.group(1)
            continue
        parts = line.split("\t")
        if name is None or len(parts) < 2 or not re.match(r"^\s*[0-9a-f]+:$", parts[0]):
            continue
        text = " ".join(parts[1:]).strip()
        mnemonic = text.split()[0] if text else ""
        if MNEMONIC.match(mnemonic) or REGISTER.search(text):
            found.setdefault(name, text)
    return found


def defined_functions(path):
    """The names of the functions an object defines for other objects (nm: T, W, i)."""
    out = subprocess.run(["nm", "--defined-only", path], check=True, capture_output=True,
                         text=True).stdout
    names = []
    for line in out.split("\n"):
        m = re.match(r"^[0-9a-f]*\s+([TWi])\s+(.*)$", line)
        if m:
            names.append(m.group(2))
    return names


@unittest.skipUnless(os.uname().machine in ("x86_64", "amd64"), "the kernels are x86-64 only")
@unittest.skipUnless(shutil.which("objdump") and shutil.which("nm"), "needs objdump and nm")
class IsaTest(unittest.TestCase):
    def objects(self):
        found = glob.glob(os.path.join(BUILD, "CMakeFiles", "wm_*.dir", "**", "*.o"),
                          recursive=True)
        found += glob.glob(os.path.join(BUILD, "CMakeFiles", "wordmill.dir", "**", "*.o"),
                           recursive=True)
        self.assertTrue(found, f"no objects under {BUILD}")
        return found

    def test_other_objects_hold_no_wide_instruction(self):
        checked = 0
        for path in self.objects():
            if os.path.basename(path) in KERNELS and KERNELS[os.path.basename(path)] in WIDE:
                continue
            checked += 1
            self.assertEqual(wide_functions(path), {}, path)
        self.assertGreater(checked, 10)

    def test_kernels_define_only_their_entry_points(self):
        kernels = [p for p in self.objects() if os.path.basename(p) in KERNELS]
        # Each kernel built into the program and once more without optimisation.
        self.assertTrue(any("O0" in p for p in kernels), kernels)
        for path in kernels:
            space = KERNELS[os.path.basename(path)]
            for name in defined_functions(path):
                self.assertTrue(inside(name, [space]) and "_GLOBAL__N" not in name,
                                f"{path} defines {name}")

    def test_program_runs_wide_instructions_only_in_kernels(self):
        found = wide_functions(BIN)
        self.assertTrue(any(inside(n, WIDE) for n in found), "no kernel found in the program")
        outside = {n: i for n, i in found.items() if not inside(n, WIDE)}
        self.assertEqual(outside, {})


if __name__ == "__main__":
    unittest.main()
