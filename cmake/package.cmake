# The Debian package (scripts/package.sh builds it; cmake/install.cmake says
# where its files go, cmake/layout.cmake names its folders).
#
# With VMWP_PACKAGE on, the build also makes what a Debian package carries
# besides the plugin: the changelog (cmake/debian/changelog, whose first
# entry must carry the project's version), the copyright, the manual page,
# generated from the plugin's help and the README's part for users, and the
# maintainer scripts, which make the plugin's group and its folders and
# remove the folders on purge. The runtime dependencies come from the shared
# libraries the binary links (dpkg-shlibdeps), plus tzdata, whose zone files
# are read at run time, ca-certificates, the system store vSphere
# certificates are verified against, and adduser, whose addgroup makes the
# group.
set(VMWP_PACKAGE_MAINTAINER "VMware plugin team <vmware-plugin@example.com>")

if(VMWP_PACKAGE)
  set(_doc usr/share/doc/${VMWP_PACKAGE_NAME})
  set(_debian ${CMAKE_BINARY_DIR}/debian)
  set(_changelog ${CMAKE_SOURCE_DIR}/cmake/debian/changelog)

  file(STRINGS ${_changelog} _first LIMIT_COUNT 1)
  if(NOT _first MATCHES "^${VMWP_PACKAGE_NAME} \\(${PROJECT_VERSION}\\) ")
    message(FATAL_ERROR "cmake/debian/changelog: the first entry is not version ${PROJECT_VERSION}: ${_first}")
  endif()
  # The manual page is dated by the changelog's last entry, so that the
  # same tree gives the same package.
  file(STRINGS ${_changelog} _signature REGEX "^ -- ")
  list(GET _signature 0 _signature)
  string(REGEX REPLACE ".*  [A-Z][a-z][a-z], ([0-9]+) ([A-Z][a-z][a-z]) ([0-9]+) .*" "\\1 \\2 \\3"
         _date "${_signature}")

  add_custom_command(OUTPUT ${_debian}/changelog.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_debian}
    COMMAND gzip -9nc ${_changelog} > ${_debian}/changelog.gz
    DEPENDS ${_changelog})
  add_custom_command(OUTPUT ${_debian}/vmware_agent_plugin.8.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_debian}
    COMMAND $<TARGET_FILE:vmware_agent_plugin> help > ${_debian}/help.txt
    COMMAND python3 ${CMAKE_SOURCE_DIR}/cmake/manpage.py --help-text ${_debian}/help.txt
            --readme ${CMAKE_SOURCE_DIR}/README.md --version ${PROJECT_VERSION} --date "${_date}"
            --folder ${VMWP_PACKAGE_FOLDER} --log-dir ${VMWP_PACKAGE_LOG_DIR}
            --state-dir ${VMWP_PACKAGE_STATE_DIR} --data-dir ${VMWP_PACKAGE_DATA_DIR}
            > ${_debian}/vmware_agent_plugin.8
    COMMAND gzip -9nf ${_debian}/vmware_agent_plugin.8
    DEPENDS vmware_agent_plugin ${CMAKE_SOURCE_DIR}/cmake/manpage.py ${CMAKE_SOURCE_DIR}/README.md
    COMMENT "manual page vmware_agent_plugin(8)")
  add_custom_target(vmwp_debian_files ALL
    DEPENDS ${_debian}/changelog.gz ${_debian}/vmware_agent_plugin.8.gz)
  foreach(_script postinst postrm)
    configure_file(${CMAKE_SOURCE_DIR}/cmake/debian/${_script}.in ${_debian}/${_script} @ONLY)
  endforeach()

  install(FILES ${CMAKE_SOURCE_DIR}/cmake/debian/copyright ${_debian}/changelog.gz
          DESTINATION ${_doc})
  install(FILES ${_debian}/vmware_agent_plugin.8.gz DESTINATION usr/share/man/man8)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${_debian}/postinst ${_debian}/postrm)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${VMWP_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${VMWP_PACKAGE_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX /)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "VMware vSphere monitoring plugin for the endpoint agent")
set(CPACK_PACKAGE_DESCRIPTION
    "A plugin that the local endpoint agent starts from its folder. It reads its\n"
    "list of ESXi hosts and vCenter servers through the agent, opens vSphere\n"
    "sessions to them, and delivers host information, performance, services,\n"
    "events, sensors, datastores, assets, inventory, relations and chosen\n"
    "performance counters as one JSON message per host and kind.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${VMWP_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "tzdata, ca-certificates, adduser")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
