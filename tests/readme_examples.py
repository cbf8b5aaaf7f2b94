#!/usr/bin/python3
"""Runs the examples of README.md and of every docs/*.md and compares their output with the output
the page shows.

An example is marked in the page's source by an HTML comment on a line of its own, which the
rendered page does not show:

    <!-- example: NAME [file=PATH] [run: COMMAND] -->

The first block after the marker (a fenced or four-space indented code block, or else a paragraph)
is the example:

- a ```python block: the block is run by the Python the package is built for; each `print(...)`
  line that ends in a comment shows the line it prints (`print(x)  # 8854 []`); what the other
  prints print is not shown;
- with `run: COMMAND`: the command (for output the README shows without its command), and the
  whole block is its output;
- with `file=PATH`: the command is the block (its `$ ` lines, or the paragraph's code span), and
  the file it writes at PATH is compared with the repository's file at PATH;
- otherwise a transcript: `$ ` lines are commands (a line ending in a backslash goes on in the
  next), the lines after each command are its output: standard output, then standard error.

A line `...` (white space around it allowed) in shown output stands for lines left out: the
shown lines around it are matched where they are in the output, in order. Output without such a
line must equal the shown lines byte for byte.

Each example, whichever page holds it, runs in a fresh scratch folder like the repository root,
holding `examples/` (the repository's example files, linked) and an empty `docs/`, with the built
programs first on PATH; the commands of a transcript run in one shell, one after another (so `cd`
and `$?` carry over). Example names are unique across all the pages.

usage: readme_examples.py SOURCE --kind programs|python [--program NAME=PATH ...]
                          [--python INTERPRETER --pythonpath DIR]
SOURCE is the repository root. Exit status 0 when every example of the kind matches, 1 when one
does not, 77 (skipped) for the Python examples when the package is not built.
"""

import argparse
import collections
import difflib
import os
import re
import subprocess
import sys
import tempfile

MARKER = re.compile(r"^<!-- example: (?P<name>[\w.-]+)(?: file=(?P<file>\S+))?(?: run: (?P<run>.*?))? -->$")
PRINT_COMMENT = re.compile(r"^print\(.*\)\s+# (?P<shown>.*)$")
TIMEOUT_S = 300  # a whole example, all its commands


# The pages whose examples run, relative to the repository root: the README and every page of docs/.
README = "README.md"
DOCS = "docs"

# A marked example: its name, the page and line of its marker, the block after it (lines, and the
# fence's language or "paragraph"), and the marker's file= and run: values.
Example = collections.namedtuple("Example", "name page line block lang file run")


def read_block(lines, i):
    """The code block (or paragraph) starting at or after lines[i]: (body lines, fence language)."""
    while i < len(lines) and not lines[i].strip():
        i += 1
    if i == len(lines):
        return [], None
    if lines[i].startswith("```"):
        end = next((j for j in range(i + 1, len(lines)) if lines[j].startswith("```")), len(lines))
        return lines[i + 1:end], lines[i][3:].strip()
    if lines[i].startswith("    "):
        end = i
        while end < len(lines) and (lines[end].startswith("    ") or not lines[end].strip()):
            end += 1
        while not lines[end - 1].strip():
            end -= 1
        return [line[4:] for line in lines[i:end]], None
    end = i
    while end < len(lines) and lines[end].strip():
        end += 1
    paragraph = " ".join(lines[i:end])
    span = re.search(r"`([^`]+)`", paragraph)
    return ([span.group(1)] if span else []), "paragraph"


def pages(source):
    """The pages holding examples, relative to the repository root: README.md, then docs/*.md."""
    docs = os.path.join(source, DOCS)
    return [README] + sorted(os.path.join(DOCS, name) for name in os.listdir(docs) if name.endswith(".md"))


def find_examples(source, page):
    with open(os.path.join(source, page), encoding="utf-8") as f:
        lines = f.read().split("\n")
    examples = []
    for i, line in enumerate(lines):
        if line.startswith("<!-- example:"):
            m = MARKER.match(line)
            if not m:
                sys.exit(f"{page}:{i + 1}: malformed example marker: {line}")
            block, lang = read_block(lines, i + 1)
            examples.append(Example(m["name"], page, i + 1, block, lang, m["file"], m["run"]))
    return examples


def find_all_examples(source):
    """The examples of every page, in page order; a name used twice ends the run."""
    examples = [e for page in pages(source) for e in find_examples(source, page)]
    first = {}
    for e in examples:
        if e.name in first:
            sys.exit(f"{e.page}:{e.line}: example name {e.name} is already used at {first[e.name]}")
        first[e.name] = f"{e.page}:{e.line}"
    return examples


def transcript(block):
    """[(command, shown output lines)] of a block of `$ ` commands and their output."""
    steps, i = [], 0
    while i < len(block):
        if not block[i].startswith("$ "):
            if not steps:
                return []
            steps[-1][1].append(block[i])
            i += 1
            continue
        command = [block[i][2:]]
        while command[-1].endswith("\\") and i + 1 < len(block):
            i += 1
            command.append(block[i])
        steps.append(("\n".join(command), []))
        i += 1
    return steps


def scratch_folder(root, source):
    """A working folder like the repository root: examples/ linked entry by entry, docs/ empty."""
    work = os.path.join(root, "work")
    os.makedirs(os.path.join(work, "examples"))
    os.makedirs(os.path.join(work, "docs"))
    examples = os.path.join(source, "examples")
    for entry in os.listdir(examples):
        os.symlink(os.path.join(examples, entry), os.path.join(work, "examples", entry))
    return work


def run_commands(commands, work, env):
    """Runs the commands one after another in one shell in `work`: each one's stdout + stderr."""
    out = os.path.join(os.path.dirname(work), "out")
    os.makedirs(out)
    script = ["cd " + shell_quote(work)]
    for k, command in enumerate(commands):
        stem = shell_quote(f"{out}/{k}")
        script.append(f"{{ {command}\n}} >{stem}.out 2>{stem}.err")
    try:
        subprocess.run(["bash", "-c", "\n".join(script)], env=env, stdin=subprocess.DEVNULL, timeout=TIMEOUT_S)
    except subprocess.TimeoutExpired:
        print(f"     the commands did not end within {TIMEOUT_S} s")
    outputs = []
    for k in range(len(commands)):
        text = ""
        for stream in ("out", "err"):
            path = f"{out}/{k}.{stream}"
            if os.path.exists(path):
                text += read_text(path)
        outputs.append(text)
    return outputs


def shell_quote(text):
    return "'" + text.replace("'", "'\\''") + "'"


def read_text(path):
    with open(path, "rb") as f:
        return f.read().decode("utf-8", "surrogateescape")


def differs(expected, output):
    """None when the texts are equal, else their unified diff."""
    if output == expected:
        return None
    return "".join(difflib.unified_diff(expected.splitlines(True), output.splitlines(True), "shown", "output"))


def mismatch(shown, output):
    """None when output is what the shown lines show, else a description of the difference."""
    gaps = [k for k, line in enumerate(shown) if line.strip() == "..."]
    if not gaps:
        return differs("".join(line + "\n" for line in shown), output)
    lines = output.split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    bounds = [-1] + gaps + [len(shown)]
    position = 0
    for s in range(len(bounds) - 1):
        segment = shown[bounds[s] + 1:bounds[s + 1]]
        if not segment:
            continue
        first, last = s == 0, s == len(bounds) - 2
        if first:
            starts = [0]
        elif last:
            starts = [len(lines) - len(segment)]
        else:
            starts = range(position, len(lines) - len(segment) + 1)
        found = next((p for p in starts if p >= position and lines[p:p + len(segment)] == segment), None)
        if found is None:
            where = starts[0] if (first or last) else position
            got = lines[where:where + len(segment)] if where >= position else []
            return (f"shown lines {bounds[s] + 2}-{bounds[s + 1]} are not in the output"
                    + ("" if first or last else " after the lines matched before") + ":\n"
                    + differs("".join(x + "\n" for x in segment), "".join(x + "\n" for x in got)))
        position = found + len(segment)
    return None


def python_step(block, root, python):
    """(command, shown lines) of a Python block: the shown lines are the comments of its prints."""
    with open(os.path.join(root, "example.py"), "w", encoding="utf-8") as f:
        f.write("\n".join(block) + "\n")
    shown = []
    for line in block:
        m = PRINT_COMMENT.match(line)
        if m:
            shown.append(m["shown"])
        elif line.startswith("print(") and shown[-1:] != ["..."]:
            shown.append("...")
    return shell_quote(python) + " ../example.py", shown


def check(example, args, env):
    """None when the example's output is what its page shows, else the report of the difference."""
    with tempfile.TemporaryDirectory(prefix="readme-example-") as root:
        work = scratch_folder(root, args.source)
        if example.lang == "python":
            steps = [python_step(example.block, root, args.python)]
        elif example.run:
            steps = [(example.run, example.block)]
        elif example.file:
            steps = transcript(example.block) or [(c, []) for c in example.block]
        else:
            steps = transcript(example.block)
        if not steps:
            return "no command found in the block after the marker"
        outputs = run_commands([command for command, _ in steps], work, env)
        if example.file:
            written = os.path.join(work, example.file)
            if not os.path.exists(written):
                return f"the commands wrote no {example.file}; their output:\n" + "".join(outputs)
            problem = differs(read_text(os.path.join(args.source, example.file)), read_text(written))
            return problem and f"{example.file} written differs from the repository's:\n{problem}"
        for (command, shown), output in zip(steps, outputs):
            problem = mismatch(shown, output)
            if problem:
                return f"$ {command}\n{problem}"
    return None


def main():
    parser = argparse.ArgumentParser(description="Runs the examples of README.md and docs/*.md.")
    parser.add_argument("source", help="the repository root")
    parser.add_argument("--kind", choices=("programs", "python"), required=True)
    parser.add_argument("--program", action="append", default=[], metavar="NAME=PATH")
    parser.add_argument("--python", help="the interpreter the Python package is built for")
    parser.add_argument("--pythonpath", help="the folder that holds the built package")
    args = parser.parse_args()
    args.source = os.path.abspath(args.source)

    examples = [e for e in find_all_examples(args.source) if (e.lang == "python") == (args.kind == "python")]
    if not examples:
        print(f"no {args.kind} example marked in {README} or {DOCS}/*.md")
        return 1
    if args.kind == "python" and not args.python:
        print("skipped: the Python package is not built (configure with -DSATELLITE_PYTHON=ON)")
        return 77

    with tempfile.TemporaryDirectory(prefix="readme-bin-") as bin_dir:
        for program in args.program:
            name, path = program.split("=", 1)
            os.symlink(path, os.path.join(bin_dir, name))
        env = dict(os.environ, PATH=bin_dir + os.pathsep + os.environ.get("PATH", ""))
        if args.pythonpath:
            env["PYTHONPATH"] = args.pythonpath
        failed = 0
        for example in examples:
            problem = check(example, args, env)
            print(f"{'ok  ' if problem is None else 'FAIL'} {example.name} ({example.page}:{example.line})")
            if problem:
                failed += 1
                print("     " + problem.rstrip("\n").replace("\n", "\n     "))
    print(f"{len(examples) - failed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
