# Installation: the program once in its own directory, linked into the Checkmk
# agent's plugin directory; and the Debian package.
set(AGENT_PLUGIN_DIR "/usr/lib/check_mk_agent/plugins"
    CACHE PATH "Directory where the Checkmk agent looks for plugins")
set(AGENT_LIB_DIR "/usr/lib/tallowbright-suite-agent"
    CACHE PATH "Directory that holds the program itself, outside the plugin directories")
set(AGENT_DEFAULT_INTERVAL "60"
    CACHE STRING "Subdirectory of the plugin directory the link goes to (seconds between runs)")

install(TARGETS tallowbright_suite_agent
        RUNTIME DESTINATION "${AGENT_LIB_DIR}" COMPONENT program
        PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                    WORLD_READ WORLD_EXECUTE)
install(FILES README.md DESTINATION share/doc/tallowbright-suite-agent COMPONENT program)
# Every document, so that the README's and the guide's links all lead somewhere.
install(FILES docs/operators-guide.md docs/section-format.md docs/reliability.md
              docs/performance.md docs/development.md
        DESTINATION share/doc/tallowbright-suite-agent/docs COMPONENT program)

# The link is the administrator's to move: `cmake --install` makes it, while the
# package leaves it to its maintainer scripts, so that dpkg never owns it and an
# upgrade never puts it back at its old place next to a moved one.
install(CODE "
  set(dir \"\$ENV{DESTDIR}${AGENT_PLUGIN_DIR}/${AGENT_DEFAULT_INTERVAL}\")
  file(MAKE_DIRECTORY \"\${dir}\")
  message(STATUS \"Linking: \${dir}/tallowbright_suite_agent\")
  file(CREATE_LINK \"${AGENT_LIB_DIR}/tallowbright_suite_agent\"
       \"\${dir}/tallowbright_suite_agent\" SYMBOLIC)
" COMPONENT plugin_link)

foreach(script postinst prerm postrm)
  configure_file("${CMAKE_CURRENT_LIST_DIR}/../packaging/${script}.in"
                 "${CMAKE_BINARY_DIR}/packaging/${script}" @ONLY
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                  WORLD_READ WORLD_EXECUTE)
endforeach()

set(CPACK_GENERATOR "DEB")
set(CPACK_COMPONENTS_ALL program)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_PACKAGE_NAME "tallowbright-suite-agent")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "Monitoring team <monitoring@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Checkmk agent plugin for the Tallowbright unified-messaging server")
# The summary comes first by itself; CPack indents each line below by one blank.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Logs in to the server's HTTPS configuration interface, reads its counters,\ncomponent states and licence, and prints one agent section.\nThe program is linked into the agent's plugin directory, by default\n${AGENT_PLUGIN_DIR}/${AGENT_DEFAULT_INTERVAL} (asynchronous, every ${AGENT_DEFAULT_INTERVAL} seconds).\nThe default password is read from $MK_CONFDIR/tallowbright_suite.secret,\nwhich this package never creates: see the README.")
set(CPACK_DEBIAN_PACKAGE_SECTION "admin")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Runtime dependencies come from the shared-library scan of the binary.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_ENHANCES "check-mk-agent")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    "${CMAKE_BINARY_DIR}/packaging/postinst;${CMAKE_BINARY_DIR}/packaging/prerm;${CMAKE_BINARY_DIR}/packaging/postrm")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)
include(CPack)
