#!/usr/bin/env python3
"""Usage: snapshot-state.py URL ARCH < TOOLCHAIN

Prints the state of Debian's snapshot archive at URL that holds every package of TOOLCHAIN
("NAME VERSION" lines) at its version, for architecture ARCH: the latest of the times at
which the snapshot archive first saw each package's file, asked through its machine-readable
interface (mr/binary/NAME/, then mr/package/SOURCE/VERSION/binfiles/NAME/VERSION?fileinfo=1).
Exits 1, saying which package it could not place, when it finds none; every request waits
at most 60 s.
"""
import json
import sys
import urllib.parse
import urllib.request


def fetch(url):
    with urllib.request.urlopen(url, timeout=60) as answer:
        return json.load(answer)


def quote(part):
    return urllib.parse.quote(part, safe="")


def first_seen(base, name, version, arch):
    for entry in fetch(f"{base}/mr/binary/{quote(name)}/").get("result", []):
        if entry.get("binary_version") != version:
            continue
        files = fetch(f"{base}/mr/package/{quote(entry['source'])}/{quote(entry['version'])}"
                      f"/binfiles/{quote(name)}/{quote(version)}?fileinfo=1")
        seen = [info["first_seen"]
                for item in files.get("result", []) if item.get("architecture") in (arch, "all")
                for info in files.get("fileinfo", {}).get(item["hash"], [])
                if info.get("archive_name") == "debian"]
        if seen:
            return min(seen)
    return None


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__.splitlines()[0])
    base, arch = sys.argv[1].rstrip("/"), sys.argv[2]
    states = []
    for line in sys.stdin:
        name, version = line.split()
        try:
            seen = first_seen(base, name, version, arch)
        except (OSError, ValueError, KeyError) as error:
            sys.exit(f"snapshot-state: {name} {version}: {base}/mr/ did not answer: {error}")
        if seen is None:
            sys.exit(f"snapshot-state: {base} has never seen {name} {version} for {arch}")
        states.append(seen)
    # States are named YYYYMMDDTHHMMSSZ, so the latest is the greatest.
    print(max(states))


main()
