"""Stand-in for cmk.password_store.v1 (stable with Checkmk 3.0): dereference_secret.

As the real one: the reference is "<id>:<file>", split at its first colon;
the site's key file is named by PASSWORD_STORE_SECRET_FILE and must exist;
a missing store file or id is a PasswordStoreError. The real store is
encrypted with that key; this one holds "id:password" lines in the clear.
"""

import os
from pathlib import Path

__all__ = ["PasswordStoreError", "Secret", "dereference_secret"]


class PasswordStoreError(RuntimeError):
    pass


class Secret:
    def __init__(self, value, /) -> None:
        self._value = value

    def __repr__(self) -> str:
        return f"Secret('{self}')"

    def __str__(self) -> str:
        return "****"

    def reveal(self):
        return self._value

    def __eq__(self, other: object) -> bool:
        if not isinstance(other, Secret):
            return NotImplemented
        return bool(self.reveal() == other.reveal())


def dereference_secret(raw: str, /) -> Secret:
    secret_id, store_file = raw.split(":", 1)
    if not (key_file := os.environ.get("PASSWORD_STORE_SECRET_FILE")):
        raise PasswordStoreError("Environment variable PASSWORD_STORE_SECRET_FILE is not set")
    if not Path(key_file).exists():
        raise PasswordStoreError(f"Password store key file not found. Cannot decrypt {store_file}")
    try:
        text = Path(store_file).read_bytes().decode("utf-8")
    except FileNotFoundError:
        raise PasswordStoreError(f"Password store file not found: {store_file}")
    store = {}
    for line in text.splitlines():
        ident, sep, password = line.strip().partition(":")
        if sep:
            store[ident] = Secret(password)
    try:
        return store[secret_id]
    except KeyError:
        raise PasswordStoreError(f"Password '{secret_id}' not found in {store_file}")
