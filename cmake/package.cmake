# The Debian package of the plugin's folder (scripts/package.sh builds it).
#
# With VMWP_PACKAGE on, the install also writes what every Debian package
# carries besides its files, the copyright and the changelog, under
# usr/share/doc; the plugin's folder itself stays as cmake/install.cmake
# says. The runtime dependencies come from the shared libraries the binary
# links (dpkg-shlibdeps), plus tzdata, whose zone files are read at run
# time, and ca-certificates, the system store vSphere certificates are
# verified against.
option(VMWP_PACKAGE "install the Debian package's copyright and changelog" OFF)

set(VMWP_PACKAGE_NAME vmware-agent-plugin)
set(VMWP_PACKAGE_MAINTAINER "VMware plugin team <vmware-plugin@example.com>")

if(VMWP_PACKAGE)
  set(_doc usr/share/doc/${VMWP_PACKAGE_NAME})
  # A native package's changelog: dated by the last commit, so that the
  # same tree gives the same package.
  execute_process(COMMAND git -C "${CMAKE_SOURCE_DIR}" log -1 --format=%aD
                  OUTPUT_VARIABLE _date OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(NOT _date)
    string(TIMESTAMP _date "%a, %d %b %Y %H:%M:%S +0000" UTC)
  endif()
  configure_file(${CMAKE_SOURCE_DIR}/cmake/debian/changelog.in
                 ${CMAKE_BINARY_DIR}/debian/changelog @ONLY)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/debian/changelog.gz
    COMMAND gzip -9nkf ${CMAKE_BINARY_DIR}/debian/changelog
    DEPENDS ${CMAKE_BINARY_DIR}/debian/changelog)
  add_custom_target(vmwp_debian_changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/debian/changelog.gz)
  install(FILES ${CMAKE_SOURCE_DIR}/cmake/debian/copyright ${CMAKE_BINARY_DIR}/debian/changelog.gz
          DESTINATION ${_doc})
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
set(CPACK_DEBIAN_PACKAGE_DEPENDS "tzdata, ca-certificates")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
