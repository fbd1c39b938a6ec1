"""config.ini values as the client's settings reader takes them (shared by the demo and the benchmarks)."""


def ini_value(text):
    """A value as the client's settings reader takes it: quoted, non-ASCII as \\x escapes."""
    out, escaped = [], False
    for ch in text:
        if ord(ch) > 126 or (escaped and ch in "0123456789abcdefABCDEF"):
            out.append("\\x%x" % ord(ch))
            escaped = True
        else:
            out.append("\\" + ch if ch in '"\\' else ch)
            escaped = False
    return '"' + "".join(out) + '"'
