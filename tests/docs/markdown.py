"""What the docs test reads from Markdown: fenced blocks, the commands they
show as run in a shell, links and headings' anchors."""
import re
from dataclasses import dataclass
from pathlib import Path

# Blocks whose every line is typed into a shell, by the shell's comment mark.
SHELL_BLOCKS = {"sh": "#", "bash": "#", "powershell": "#", "cmd": "rem ", "bat": "rem "}
# A transcript: the `$ ` lines are typed, the others are what the shell shows.
TRANSCRIPT = "console"
PROMPT = "$ "
# A line that ends so goes on with the next (backslash and PowerShell's
# backtick escape the line break; a pipe or && wants a command after it).
CONTINUED = ("\\", "`", "|", "&&")
# A comment after a command: white space, the shell's mark, white space.
TRAILING_COMMENT = {"#": re.compile(r"\s+#\s.*$"), "rem ": re.compile(r"\s+(rem|::)\s.*$")}
# A shell's compound command runs from its first word to its last: one command.
OPENS = {"for", "while", "until", "if", "case"}
CLOSES = {"done", "fi", "esac"}


@dataclass
class Block:
    path: Path
    line: int  # of the opening fence, from 1
    lang: str
    lines: list


@dataclass
class Command:
    text: str  # its lines joined, trailing comments left out
    block: Block
    line: int
    output: list = None  # in a transcript: the lines shown after it


def blocks(path, text):
    """The fenced blocks of a Markdown file, their indent removed."""
    out = []
    for m in re.finditer(r"^( *)```(\w*)\n(.*?)^\1```[ \t]*$", text, re.S | re.M):
        indent = len(m.group(1))
        line = text.count("\n", 0, m.start()) + 1
        out.append(Block(path, line, m.group(2), [l[indent:] for l in m.group(3).splitlines()]))
    return out


def commands(block):
    """The commands a block shows as run in a shell (empty for other blocks)."""
    if block.lang == TRANSCRIPT:
        out = []
        for i, line in enumerate(block.lines):
            if line.startswith(PROMPT):
                out.append(Command(line[len(PROMPT):], block, block.line + 1 + i, []))
            elif out:
                out[-1].output.append(line)
        return out
    mark = SHELL_BLOCKS.get(block.lang)
    if mark is None:
        return []
    out, pending, start, depth = [], [], 0, 0
    for i, raw in enumerate(block.lines):
        stripped = TRAILING_COMMENT[mark].sub("", raw).strip()
        if not pending and (not stripped or stripped.lower().startswith(mark.strip())
                            or stripped.startswith("::")):
            continue
        if not pending:
            start = block.line + 1 + i
        first = stripped.split()[0].rstrip(";") if block.lang in ("sh", "bash") else ""
        depth += (first in OPENS) - (first in CLOSES)
        # An escaped line break is no part of the command's text.
        pending.append(stripped.removesuffix("\\").removesuffix("`").rstrip()
                       if stripped.endswith(("\\", "`")) else stripped)
        if depth <= 0 and not stripped.endswith(CONTINUED):
            out.append(Command(" ".join(pending), block, start))
            pending, depth = [], 0
    if pending:
        out.append(Command(" ".join(pending), block, start))
    return out


def without_code(text):
    """The text with fenced blocks and inline code blanked out (line count kept)."""
    text = re.sub(r"^( *)```.*?^\1```", lambda m: "\n" * m.group(0).count("\n"), text,
                  flags=re.S | re.M)
    return re.sub(r"`[^`\n]*`", "``", text)


def links(text):
    """(line, target) of each inline link outside code."""
    plain = without_code(text)
    return [(plain.count("\n", 0, m.start()) + 1, m.group(1))
            for m in re.finditer(r"\]\(([^)\s]+)\)", plain)]


def anchors(text):
    """The anchors of a file's headings, as GitHub makes them."""
    seen, out = {}, set()
    for m in re.finditer(r"^#{1,6} +(.*?) *#*$", without_code_keep_headings(text), re.M):
        slug = re.sub(r"[^\w\- ]", "", m.group(1).lower()).replace(" ", "-")
        n = seen.get(slug, 0)
        seen[slug] = n + 1
        out.add(slug if n == 0 else f"{slug}-{n}")
    return out


def without_code_keep_headings(text):
    return re.sub(r"^( *)```.*?^\1```", lambda m: "\n" * m.group(0).count("\n"), text,
                  flags=re.S | re.M)
