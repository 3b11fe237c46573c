"""Stand-in for bakery_api.v1.password_store: the site's password store.

Tests put passwords into STORE by their id; extract() answers as the site
does: the password, or None for an id the store does not hold."""

STORE: dict[str, str] = {}

PasswordId = str | tuple[str, str]


def extract(password_id: PasswordId) -> str | None:
    if isinstance(password_id, tuple):
        kind, value = password_id
        if kind == "password":
            return value
        password_id = value
    return STORE.get(password_id)
