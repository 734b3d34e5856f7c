#!/usr/bin/env python3
"""Prints one line per test program from a CTest JUnit report, then every failed test in full.

Usage: ctest-summary.py STAGE JUNIT.xml TESTS.json

TESTS.json is `ctest --show-only=json-v1` of the same build: it maps each test to the program that runs it.
The last line is the stage's count, "STAGE: N passed, N failed" (", N skipped" when any were skipped).
Exits 1 when a test failed or none ran.
"""
import json
import os
import sys
import xml.etree.ElementTree as ET


def program_of_tests(show_only_path):
    with open(show_only_path, encoding="utf-8") as f:
        listing = json.load(f)
    programs = {}
    for test in listing.get("tests", []):
        command = test.get("command") or ["?"]
        program = os.path.basename(command[0])
        # A script's test is named for what it checks, not for the interpreter that runs it.
        if program in ("bash", "sh", "cmake", "python3"):
            program = test["name"].split(".")[0]
        programs[test["name"]] = program
    return programs


def main():
    stage, junit_path, show_only_path = sys.argv[1:4]
    programs = program_of_tests(show_only_path)
    root = ET.parse(junit_path).getroot()
    suites = [root] if root.tag == "testsuite" else root.findall("testsuite")

    rows = {}  # program -> [passed, failed, skipped, seconds]
    failures = []
    for suite in suites:
        for case in suite.findall("testcase"):
            name = case.get("name", "?")
            program = programs.get(name, "?")
            row = rows.setdefault(program, [0, 0, 0, 0.0])
            row[3] += float(case.get("time") or 0)
            status = case.get("status", "")
            if case.find("failure") is not None or case.find("error") is not None or status == "fail":
                row[1] += 1
                out = case.findtext("system-out") or ""
                failures.append((program, name, out))
            elif case.find("skipped") is not None or status in ("notrun", "disabled"):
                row[2] += 1
            else:
                row[0] += 1

    width = max([len(p) for p in rows] + [8])
    for program in sorted(rows):
        passed, failed, skipped, seconds = rows[program]
        mark = "FAILED" if failed else "ok"
        extra = f", {skipped} skipped" if skipped else ""
        print(f"  {program:<{width}}  {mark:<6}  {passed} passed, {failed} failed{extra}  ({seconds:.1f} s)")
    for program, name, out in failures:
        print(f"\n---- FAILED {name} ({program}) ----")
        print(out.rstrip())
    passed = sum(r[0] for r in rows.values())
    failed = sum(r[1] for r in rows.values())
    skipped = sum(r[2] for r in rows.values())
    print(f"{stage}: {passed} passed, {failed} failed" + (f", {skipped} skipped" if skipped else ""))
    return 1 if failed or passed == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
