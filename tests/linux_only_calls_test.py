"""Checks that the code the macOS build compiles calls nothing that only Linux or glibc has.

Such a call builds and passes every test here and breaks only on a Mac, which our CI does not
have. It is allowed behind an OS test, in a branch that the preprocessor leaves out on Apple:
#if defined(__linux__), #ifdef __GLIBC__, #ifndef __APPLE__, the #else of #ifdef __APPLE__, or
#ifdef on the Linux-only macro itself. Hiding the GNU extensions at compile time instead (no
_GNU_SOURCE) does not work: libc++'s own headers need them.

Run with: python3 linux_only_calls_test.py <source dir>
"""

import os
import re
import sys
from pathlib import Path

# Where the macOS build's C, C++ and Objective-C++ sources live (see the CMake files).
APPLE_ROOTS = ["core", "platform/macos", "tools", "tests"]
# What the macOS build leaves out there: the NOT APPLE branches and the linux_backend_tests lists
# of tests/CMakeLists.txt and tests/*/CMakeLists.txt. Headers under these paths are checked too
# when a file the macOS build compiles includes them.
LINUX_ONLY = [
    "tests/e2e", "tests/ui", "tests/package", "tests/support/atomic_file_test.cpp",
    "tests/support/spawn_detached_test.cpp", "tests/support/main_loop_test.cpp",
    "tests/presence/x11_keysyms_test.cpp", "tests/presence/evdev_keys_test.cpp",
    "tests/presence/platform_clock_test.cpp", "tests/presence/vk_keymap_test.cpp",
    "tests/presence/input_route_test.cpp", "tests/presence/idle_notifier_log_test.cpp",
    "tests/presence/idle_session_test.cpp", "tests/settings/settings_file_test.cpp",
    "tests/shell/command_args_test.cpp", "tests/shell/commands_test.cpp",
    "tests/shell/setup_test.cpp", "tests/shell/dispatch_tool_test.cpp",
]
SOURCE_SUFFIXES = {".c", ".cc", ".cpp", ".h", ".hpp", ".m", ".mm"}

# Functions, variables and macros of glibc or of Linux alone; macOS has other calls for each.
LINUX_ONLY_NAMES = """
    pthread_getattr_np pthread_tryjoin_np pthread_timedjoin_np pthread_getaffinity_np
    pthread_setaffinity_np sched_getaffinity sched_setaffinity
    pipe2 accept4 dup3 memfd_create eventfd signalfd timerfd_create timerfd_settime
    epoll_create epoll_create1 epoll_ctl epoll_wait epoll_pwait inotify_init inotify_init1
    inotify_add_watch inotify_rm_watch prctl getauxval gettid statx renameat2 copy_file_range
    getrandom secure_getenv program_invocation_name program_invocation_short_name
    get_current_dir_name strchrnul mempcpy malloc_usable_size mallinfo
    O_TMPFILE O_PATH O_NOATIME O_DIRECT AT_EMPTY_PATH MSG_NOSIGNAL SOCK_CLOEXEC SOCK_NONBLOCK
    CLOCK_BOOTTIME CLOCK_MONOTONIC_COARSE CLOCK_REALTIME_COARSE RENAME_NOREPLACE
""".split()
NAME_PATTERN = re.compile(r"\b(" + "|".join(LINUX_ONLY_NAMES) + r")\b|\bsyscall\s*\(")
# Linux's pseudo-file systems, in string literals.
PATH_PATTERN = re.compile(r"(?<![\w.])/(proc|sys)(/|\b)")
# Headers of the Linux kernel, of glibc and of libstdc++ that macOS does not have.
HEADER_PATTERN = re.compile(
    r"^(linux|asm|gnu|bits|ext)/|^sys/(sysmacros|epoll|inotify|eventfd|signalfd|timerfd|prctl|"
    r"auxv|sendfile|vfs|sysinfo)\.h$|^(mntent|malloc|features|endian|byteswap|error)\.h$")

# The macros the preprocessor knows on Apple: defined there, or certainly not.
APPLE_DEFINED = {"__APPLE__", "__MACH__"}
APPLE_UNDEFINED = {"__linux__", "__linux", "linux", "__gnu_linux__", "__GLIBC__",
                   "__GNU_LIBRARY__", "__ANDROID__", "_WIN32"} | set(LINUX_ONLY_NAMES)


# A raw string literal, R"delimiter( ... )delimiter", alone or after an encoding prefix.
RAW_STRING_START = re.compile(r'R"([^()\\\s]{0,16})\(')
RAW_STRING_PREFIX = re.compile(r"(^|[^\w]|\b(u8|u|U|L))$")
# A number literal up to here, as before a digit separator (1'000), unlike a character literal's
# prefix (u8'a').
NUMBER_BEFORE = re.compile(r"(?<![\w.])\.?\d[\w.']*$")


def lex(text):
    """Yields (line number, code, strings) per line: comments removed, string and character
    literals blanked out of the code and their contents given apart."""
    code, strings, line = [], [], 1
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if c == "\\" and text.startswith("\n", i + 1):  # a spliced line goes on
            code.append(" ")
            i += 2
            line += 1
            continue
        if c == "\n":
            yield line, "".join(code), strings
            code, strings, line = [], [], line + 1
            i += 1
        elif text.startswith("//", i):
            while i < n and text[i] != "\n":
                spliced = text.startswith("\\\n", i)
                line += spliced
                i += 2 if spliced else 1
        elif text.startswith("/*", i):
            end = text.find("*/", i + 2)
            end = n if end < 0 else end + 2
            comment_lines = text.count("\n", i, end)
            for _ in range(comment_lines):
                yield line, "".join(code), strings
                code, strings, line = [], [], line + 1
            code.append(" ")
            i = end
        elif (match := RAW_STRING_START.match(text, i)) and RAW_STRING_PREFIX.search(text, 0, i):
            end_mark = ")" + match.group(1) + '"'
            end = text.find(end_mark, match.end())
            end = n if end < 0 else end
            for part_number, part in enumerate(text[match.end():end].split("\n")):
                if part_number:
                    yield line, "".join(code), strings
                    code, strings, line = [], [], line + 1
                strings.append(part)
            code.append('""')
            i = end + len(end_mark)
        elif c in "\"'":
            if c == "'" and NUMBER_BEFORE.search(text, max(0, i - 64), i):
                i += 1  # a digit separator: 1'000
                continue
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            strings.append(text[i + 1:j])
            code.append(c + c)
            i = j + 1
        else:
            code.append(c)
            i += 1
    yield line, "".join(code), strings


class Unknown(Exception):
    """A condition that the Apple facts above cannot decide."""


def apple_value(condition):
    """True or False when a #if condition is decided on Apple, None when it is not."""
    tokens = re.findall(r"\d+\w*|\w+|&&|\|\||[=!<>]=|[()!<>]|\S", condition)
    position = 0

    def peek():
        return tokens[position] if position < len(tokens) else None

    def take(expected=None):
        nonlocal position
        token = peek()
        if token is None or (expected and token != expected):
            raise Unknown
        position += 1
        return token

    def truth(value):
        return None if value is None else bool(value)

    def primary():
        token = take()
        if token == "(":
            value = disjunction()
            take(")")
            return value
        if token == "!":
            value = truth(primary())
            return None if value is None else int(not value)
        if token == "defined":
            if peek() == "(":
                take("(")
                name = take()
                take(")")
            else:
                name = take()
            return 1 if name in APPLE_DEFINED else 0 if name in APPLE_UNDEFINED else None
        if re.fullmatch(r"\d+[uUlL]*", token):
            return int(token.rstrip("uUlL"))
        if re.fullmatch(r"\w+", token):
            if peek() == "(":  # a function-like macro or __has_include: not decided here
                depth = 0
                while True:
                    part = take()
                    depth += part == "("
                    depth -= part == ")"
                    if depth == 0:
                        return None
            if token in APPLE_UNDEFINED:
                return 0
            return {"true": 1, "false": 0}.get(token)
        raise Unknown

    def comparison():
        left = primary()
        operators = {"==": int.__eq__, "!=": int.__ne__, "<": int.__lt__, ">": int.__gt__,
                     "<=": int.__le__, ">=": int.__ge__}
        while peek() in operators:
            operator = operators[take()]
            right = primary()
            left = None if left is None or right is None else int(operator(left, right))
        return left

    def conjunction():
        values = [truth(comparison())]
        while peek() == "&&":
            take()
            values.append(truth(comparison()))
        return 0 if False in values else None if None in values else 1

    def disjunction():
        values = [truth(conjunction())]
        while peek() == "||":
            take()
            values.append(truth(conjunction()))
        return 1 if True in values else None if None in values else 0

    try:
        value = disjunction()
        if peek() is not None:
            raise Unknown
    except Unknown:
        return None
    return truth(value)


def problems_in(path, name, includes):
    """The Linux-only uses in one file outside an OS test; adds its project includes."""
    found = []
    # One entry per open #if: [whether an earlier branch is taken on Apple, whether this branch
    # is left out on Apple].
    branches = []
    for line, code, strings in lex(path.read_text(encoding="utf-8", errors="replace")):
        directive = re.match(r"\s*#\s*(\w+)\s*(.*)", code)
        keyword, rest = directive.groups() if directive else (None, "")
        if keyword in ("if", "ifdef", "ifndef"):
            condition = {"if": rest, "ifdef": f"defined({rest})",
                         "ifndef": f"!defined({rest})"}[keyword]
            value = apple_value(condition)
            branches.append([value is True, value is False])
            continue
        if keyword in ("elif", "else") and branches:
            earlier_taken = branches[-1][0]
            value = apple_value(rest) if keyword == "elif" else True
            branches[-1] = [earlier_taken or value is True, earlier_taken or value is False]
            continue
        if keyword == "endif" and branches:
            branches.pop()
            continue
        if any(left_out for _, left_out in branches):
            continue
        if keyword == "include":
            # A quoted name was taken out of the code by the lexer, into the strings.
            angled = re.match(r"<([^>]+)>", rest.strip())
            header = angled.group(1) if angled else strings[0] if strings else ""
            if not angled:
                includes.append(header)
            if HEADER_PATTERN.search(header):
                found.append(f"{name}:{line}: includes <{header}>")
            continue
        for match in NAME_PATTERN.finditer(code):
            found.append(f"{name}:{line}: uses {match.group(0).rstrip('( ')}")
        for text in strings:
            if PATH_PATTERN.search(text):
                found.append(f'{name}:{line}: names the path "{text}"')
    return found


def main():
    root = Path(sys.argv[1]).resolve()
    left_out = [root / path for path in LINUX_ONLY]
    missing = [str(path) for path in left_out if not path.exists()]
    if missing:
        sys.exit("the list of what the macOS build leaves out names paths that are gone: "
                 + ", ".join(missing))

    def linux_only(path):
        return any(path == other or other in path.parents for other in left_out)

    queue = []
    for base in APPLE_ROOTS:
        for folder, subfolders, files in os.walk(root / base):
            folder = Path(folder)
            subfolders[:] = [sub for sub in subfolders if not linux_only(folder / sub)]
            queue += [folder / file for file in files if Path(file).suffix in SOURCE_SUFFIXES
                      and not linux_only(folder / file)]
    if not queue:
        sys.exit(f"no sources under {root}")
    checked, problems = set(), []
    while queue:
        path = queue.pop()
        if path in checked:
            continue
        checked.add(path)
        includes = []
        problems += problems_in(path, path.relative_to(root), includes)
        for header in includes:  # the project's own headers, also from the Linux-only folders
            for candidate in (root / header, path.parent / header):
                if candidate.is_file() and root in candidate.resolve().parents:
                    queue.append(candidate.resolve())
                    break
    if problems:
        sys.exit("Linux-only calls outside an OS test (#if defined(__linux__), #ifndef "
                 "__APPLE__, ...) in what the macOS build compiles:\n  "
                 + "\n  ".join(sorted(problems)))
    print(f"{len(checked)} files of the macOS build use nothing Linux-only outside an OS test")


if __name__ == "__main__":
    main()
