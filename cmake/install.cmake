# What `cmake --install` puts where.
#
# A plain install (`cmake --install build --prefix DIR`) is one folder:
#
#   <folder>/vmware_agent_plugin                     the plugin
#   <folder>/vmware_perf_counter_cfg.json            counters of the generic performance kind
#   <folder>/vmware_agent_plugin_cfg.example.json    example configuration
#   <folder>/README.md
#
# The Debian package (VMWP_PACKAGE, scripts/package.sh) keeps the folder to
# what the plugin reads beside itself, since the agent core starts plugins
# from there, and puts the rest where Debian keeps it (cmake/layout.cmake
# names the folders):
#
#   /usr/lib/vmware-agent-plugin/vmware_agent_plugin
#   /usr/lib/vmware-agent-plugin/vmware_perf_counter_cfg.json
#   /usr/share/vmware-agent-plugin/vmware_agent_plugin_cfg.json  example configuration
#   /usr/share/doc/vmware-agent-plugin/README.md, copyright, changelog.gz
#   /usr/share/man/man8/vmware_agent_plugin.8.gz
#
# and its maintainer scripts make the writable folders (cmake/package.cmake).
#
# The counter file must be beside the executable (the generic performance
# kind looks for it there). The build copies it beside the build's binary as
# well, so that the plugin and its check behave in the build folder as they
# do installed.
option(VMWP_PACKAGE "install the Debian package's layout, documents and manual page" OFF)

if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT)
  set(CMAKE_INSTALL_PREFIX /opt/vmware_agent_plugin CACHE PATH "install prefix" FORCE)
endif()
if(VMWP_PACKAGE)
  string(REGEX REPLACE "^/" "" _folder "${VMWP_PACKAGE_FOLDER}")
  set(VMWP_INSTALL_DIR "${_folder}" CACHE STRING "the plugin's folder, relative to the install prefix")
else()
  set(VMWP_INSTALL_DIR "." CACHE STRING "the plugin's folder, relative to the install prefix")
endif()
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(_counters ${CMAKE_SOURCE_DIR}/examples/vmware_perf_counter_cfg.json)
configure_file(${_counters} ${CMAKE_BINARY_DIR}/bin/vmware_perf_counter_cfg.json COPYONLY)

install(TARGETS vmware_agent_plugin RUNTIME DESTINATION ${VMWP_INSTALL_DIR})
install(FILES ${_counters} DESTINATION ${VMWP_INSTALL_DIR})
if(VMWP_PACKAGE)
  set(_doc usr/share/doc/${VMWP_PACKAGE_NAME})
  string(REGEX REPLACE "^/" "" _data "${VMWP_PACKAGE_DATA_DIR}")
  install(FILES ${CMAKE_SOURCE_DIR}/examples/vmware_agent_plugin_cfg.json DESTINATION ${_data})
  install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${_doc})
else()
  install(FILES ${CMAKE_SOURCE_DIR}/examples/vmware_agent_plugin_cfg.json
          DESTINATION ${VMWP_INSTALL_DIR} RENAME vmware_agent_plugin_cfg.example.json)
  install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${VMWP_INSTALL_DIR})
endif()
