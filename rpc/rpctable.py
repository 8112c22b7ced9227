"""What the generators of the RPC tables share: reading a table's lines and writing their outputs."""
import os
import sys


def fail(path, lineno, text):
    sys.exit(f'{path}:{lineno}: {text}')


def lines(path):
    """Yields (line number, stripped text, words, comment) for every line that is neither blank nor a comment; the
    comment is the block of comment lines right above it, and a blank line ends a block unused (a file's header)."""
    comment = []
    for lineno, raw in enumerate(open(path, encoding='utf-8'), 1):
        stripped = raw.strip()
        if not stripped:
            comment = []
        elif stripped.startswith('#'):
            comment.append(stripped[1:].strip())
        else:
            yield lineno, stripped, stripped.split(), comment
            comment = []


def write(path, lines):
    """Writes lines to path, only when its text changes."""
    text = '\n'.join(lines) + '\n'
    if os.path.exists(path) and open(path, encoding='utf-8').read() == text:
        return
    with open(path, 'w', encoding='utf-8') as f:
        f.write(text)
