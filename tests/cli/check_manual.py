#!/usr/bin/python3
"""grpconv's --help and its manual page name the same options.

Every command that `grpconv --help` lists under "Subcommands:" must have its
own "grpconv NAME" subsection under COMMANDS in grpconv.1, and for the
program itself (OPTIONS) and every command, the option names that --help
lists (-o, --output, ...) must be exactly those of the manual's .TP entries.
  check_manual.py GRPCONV MANUAL
"""

import re
import subprocess
import sys

OPTION = re.compile(r"(?<![\w-])(--?[A-Za-z0-9][\w-]*)")


def help_of(grpconv, command):
    arguments = [grpconv] + ([command] if command else []) + ["--help"]
    result = subprocess.run(arguments, capture_output=True, text=True)
    if result.returncode != 0:
        sys.exit("FAIL: %s exited with %d" % (" ".join(arguments), result.returncode))
    return result.stdout


def listed_in_help(text):
    """The option names and the commands of one --help text, as CLI11 prints
    them: a section title ("Options:") and lines indented by two spaces."""
    options, commands, section = set(), set(), None
    for line in text.splitlines():
        if line and not line.startswith(" "):
            section = line.rstrip(":")
            continue
        fields = line.split()
        if not fields:
            continue
        if section == "Options":
            options.update(name for name in fields[0].split(",") if name.startswith("-"))
        elif section == "Subcommands":
            commands.add(fields[0])
    return options, commands


def listed_in_manual(path):
    """{command: option names}: "" for OPTIONS, NAME for each .SS "grpconv NAME"
    under COMMANDS; the names come from the line after each .TP."""
    listed, command, take_next = {}, None, False
    with open(path, encoding="utf-8") as manual:
        for line in manual:
            line = line.rstrip("\n")
            if line.startswith(".SH"):
                title = line[3:].strip().strip('"')
                command = "" if title == "OPTIONS" else None
                if title == "COMMANDS":
                    command = "COMMANDS"
                continue
            if line.startswith(".SS") and command is not None:
                words = line[3:].strip().strip('"').split()
                if len(words) < 2 or words[0] != "grpconv":
                    sys.exit("FAIL: %s: subsection %r does not name a grpconv command" % (path, line))
                command = words[1]
                listed.setdefault(command, set())
                continue
            if command is None or command == "COMMANDS":
                continue
            if line.startswith(".TP"):
                take_next = True
                continue
            if take_next:
                take_next = False
                plain = re.sub(r"\\f[BIRP]", "", line).replace("\\-", "-")
                listed.setdefault(command, set()).update(OPTION.findall(plain))
    return listed


def main():
    grpconv, manual = sys.argv[1], sys.argv[2]
    in_manual = listed_in_manual(manual)
    options, commands = listed_in_help(help_of(grpconv, None))
    in_help = {"": options}
    for command in commands:
        in_help[command] = listed_in_help(help_of(grpconv, command))[0]

    faults = []
    for command in sorted(set(in_help) | set(in_manual)):
        name = "grpconv" + (" " + command if command else "")
        if command not in in_manual:
            faults.append("%s: listed by --help, missing from the manual" % name)
            continue
        if command not in in_help:
            faults.append("%s: in the manual, but --help lists no such command" % name)
            continue
        for option in sorted(in_help[command] - in_manual[command]):
            faults.append("%s %s: listed by --help, missing from the manual" % (name, option))
        for option in sorted(in_manual[command] - in_help[command]):
            faults.append("%s %s: in the manual, but not in --help" % (name, option))
    if faults:
        for fault in faults:
            print("FAIL: " + fault, file=sys.stderr)
        sys.exit(1)
    count = sum(len(names) for names in in_help.values())
    print("ok: %d options of %d command(s) in both --help and %s" % (count, len(in_help), manual))


if __name__ == "__main__":
    main()
