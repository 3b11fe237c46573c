import no_such_module_for_this_fixture  # noqa: F401
