# The Debian package's copyright file: the project is GPL v2 (see LICENSE).
install(FILES packaging/copyright DESTINATION share/doc/tallowbright-suite-agent COMPONENT program)
