# What `cmake --install` puts in the plugin's folder: the agent core starts
# a plugin from its folder, so everything the plugin reads at start sits in
# one place. The counter file must be beside the executable (the generic
# performance kind looks for it there); the configuration is an example to
# copy and edit, named so that an upgrade never overwrites an edited one.
#
#   <folder>/vmware_agent_plugin                     the plugin
#   <folder>/vmware_agent_plugin_cfg.example.json    example configuration
#   <folder>/vmware_perf_counter_cfg.json            counters of the generic performance kind
#   <folder>/README.md
#
# VMWP_INSTALL_DIR is the folder below the install prefix: "." for a plain
# `cmake --install build --prefix DIR`, the package's folder under "/" when
# scripts/package.sh builds the Debian package.
if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT)
  set(CMAKE_INSTALL_PREFIX /opt/vmware_agent_plugin CACHE PATH "install prefix" FORCE)
endif()
set(VMWP_INSTALL_DIR "." CACHE STRING "the plugin's folder, relative to the install prefix")
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

install(TARGETS vmware_agent_plugin RUNTIME DESTINATION ${VMWP_INSTALL_DIR})
install(FILES ${CMAKE_SOURCE_DIR}/examples/vmware_agent_plugin_cfg.json
        DESTINATION ${VMWP_INSTALL_DIR} RENAME vmware_agent_plugin_cfg.example.json)
install(FILES ${CMAKE_SOURCE_DIR}/examples/vmware_perf_counter_cfg.json
              ${CMAKE_SOURCE_DIR}/README.md
        DESTINATION ${VMWP_INSTALL_DIR})
