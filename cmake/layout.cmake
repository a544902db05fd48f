# Where the Debian package puts the plugin, and the places it gives the
# plugin to write. One list for the build (the default log path compiled
# into the binary), the install, the maintainer scripts and the man page.
#
#   VMWP_PACKAGE_FOLDER     the plugin's folder: the binary and the counter
#                           file it reads beside itself; the agent core starts
#                           plugins from there, and nothing there is written
#   VMWP_PACKAGE_LOG_DIR    the default log of a plugin started from that
#                           folder without a log argument
#   VMWP_PACKAGE_STATE_DIR  the operator's configuration (copied from the
#                           example at the first install) and, beside it, the
#                           checksum store the plugin writes
#   VMWP_PACKAGE_DATA_DIR   the example configuration, which the operator
#                           copies from
#   VMWP_PACKAGE_GROUP      the system group that may write the log and state
#                           folders and read the configuration; the operator
#                           puts the agent core's user in it
set(VMWP_PACKAGE_NAME vmware-agent-plugin)
set(VMWP_PACKAGE_FOLDER /usr/lib/${VMWP_PACKAGE_NAME})
set(VMWP_PACKAGE_LOG_DIR /var/log/${VMWP_PACKAGE_NAME})
set(VMWP_PACKAGE_STATE_DIR /var/lib/${VMWP_PACKAGE_NAME})
set(VMWP_PACKAGE_DATA_DIR /usr/share/${VMWP_PACKAGE_NAME})
set(VMWP_PACKAGE_GROUP ${VMWP_PACKAGE_NAME})
