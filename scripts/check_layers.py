#!/usr/bin/env python3
"""Fails when a file of src/ includes a folder of src/ that its own folder may not use.

The folders link one way: platform at the bottom, then com, then jni and config, then perf,
then vmhost and tray (never each other), then module on top. The build already refuses such an
include (each target sees only its own headers and those below it); this check names every
offending line at once, also in files no build compiles.
"""
import pathlib
import re
import sys

# The folders each folder may include, itself among them.
ALLOWED = {
    "platform": {"platform"},
    "com": {"com", "platform"},
    "jni": {"jni", "com", "platform"},
    "config": {"config", "com", "platform"},
    "perf": {"perf", "config", "com", "platform"},
    "vmhost": {"vmhost", "jni", "perf", "config", "com", "platform"},
    "tray": {"tray", "jni", "perf", "config", "com", "platform"},
    "module": {"module", "vmhost", "tray", "jni", "perf", "config", "com", "platform"},
}
INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^>"]+)[>"]')
SOURCE_SUFFIXES = {".h", ".hpp", ".cpp", ".cc", ".c", ".inc"}


def offences(src: pathlib.Path):
    for path in sorted(src.rglob("*")):
        if path.suffix not in SOURCE_SUFFIXES or not path.is_file():
            continue
        layer = path.relative_to(src).parts[0]
        if layer not in ALLOWED:
            yield f"{path}: the folder {layer}/ has no place in the layer order"
            continue
        for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            target = match.group(1)
            if ".." in pathlib.PurePosixPath(target).parts:
                yield f"{path}:{number}: {target}: an include climbs out of its folder"
                continue
            first = target.split("/", 1)[0]
            if "/" in target and first in ALLOWED and first not in ALLOWED[layer]:
                yield f"{path}:{number}: {layer}/ may not include {target}"


def main() -> int:
    top = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent
    found = list(offences(top / "src"))
    for offence in found:
        print(offence, file=sys.stderr)
    if found:
        print(f"layers: {len(found)} include(s) against the direction", file=sys.stderr)
        return 1
    print("layers: every include in src/ follows the direction")
    return 0


if __name__ == "__main__":
    sys.exit(main())
