"""What the source checks in tools/ (check-includes, check-names,
check-doc-links) share: the source files they read, a file's code with its
comments and literals blanked out, and the command line around a check."""
import os
import re
import sys

# Comments, raw strings, string literals and character literals. A quote
# right after a letter, a digit or another quote opens no character literal
# (a digit separator: 1'000'000).
NOT_CODE = re.compile(
    r'//[^\n]*'
    r'|/\*.*?\*/'
    r'|(?:u8|[uUL])?R"([^ ()\\\t\n]{0,16})\(.*?\)\1"'
    r'|(?:u8|[uUL])?"(?:\\.|[^"\\\n])*"'
    r"|(?<![\w'])'(?:\\.|[^'\\\n])+'",
    re.S)


# The names of C and C++ sources, headers and the files headers include
# (.inl, .ipp, .inc, ...): whatever a compiler may read as code.
SOURCE_SUFFIXES = (".h", ".hh", ".hpp", ".hxx", ".h++", ".inl", ".ipp", ".inc", ".tcc", ".tpp", ".c", ".cc",
                   ".cpp", ".cxx", ".c++")


def blank(match):
    """Matched text as spaces, its line breaks kept (line numbers stay true)."""
    return re.sub(r"[^\n]", " ", match.group(0))


def without_comments_and_literals(text):
    return NOT_CODE.sub(blank, text)


def source_files(root, suffixes, top="."):
    """The root-relative paths of the files whose names end in one of
    `suffixes` under the folder `top` of the root, sub-folders included, in a
    stable order. Hidden folders are not read, nor build folders at the root."""
    found = []
    for folder, dirs, files in os.walk(os.path.join(root, top)):
        rel_folder = os.path.relpath(folder, root).replace(os.sep, "/")
        dirs[:] = sorted(d for d in dirs
                         if not d.startswith(".") and not (rel_folder == "." and d.startswith("build")))
        prefix = "" if rel_folder == "." else rel_folder + "/"
        found.extend(prefix + name for name in sorted(files) if name.endswith(suffixes))
    return found


def run_check(check, summary):
    """A check's command line: `check` (root -> list of problems) over the
    source root given as the first argument, else the tree the tools are in.
    Prints every problem, then `summary` with their count; 1 when there is
    one, else 0."""
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    problems = check(os.path.abspath(root))
    for p in problems:
        print(p)
    if problems:
        print(summary % len(problems))
        return 1
    return 0
