# Installation into the Checkmk Linux agent's plugin directory, and the Debian package.
set(AGENT_PLUGIN_DIR "/usr/lib/check_mk_agent/plugins"
    CACHE PATH "Directory where the Checkmk agent looks for plugins")

install(TARGETS tallowbright_suite_agent
        RUNTIME DESTINATION "${AGENT_PLUGIN_DIR}"
        PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                    WORLD_READ WORLD_EXECUTE)
install(FILES README.md DESTINATION share/doc/tallowbright-suite-agent)

set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "tallowbright-suite-agent")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "Monitoring team <monitoring@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Checkmk agent plugin for the Tallowbright unified-messaging server")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Checkmk agent plugin for the Tallowbright unified-messaging server.\n Logs in to the server's HTTPS configuration interface, reads its counters,\n component states and licence, and prints one agent section.\n The default password is read from $MK_CONFDIR/tallowbright_suite.secret,\n which this package never creates: see the README.")
set(CPACK_DEBIAN_PACKAGE_SECTION "admin")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Runtime dependencies come from the shared-library scan of the binary.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_ENHANCES "check-mk-agent")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)
include(CPack)
