"""Stand-in for the site's cmk.utils.password_store: lookup() only.

The real store is encrypted with the site's key; this one reads "id:password"
lines in the clear, which is all a test needs to tell the right entry from a
wrong one.
"""

from pathlib import Path


def lookup(pw_file: Path, pw_id: str) -> str:
    if not isinstance(pw_file, Path):
        raise TypeError("pw_file must be a Path")
    for line in pw_file.read_text(encoding="utf-8").splitlines():
        ident, sep, password = line.partition(":")
        if sep and ident == pw_id:
            return password
    raise ValueError(f"Password '{pw_id}' not found in {pw_file}")
