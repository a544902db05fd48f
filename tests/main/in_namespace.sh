#!/bin/sh
# Runs a command in network and mount namespaces of its own: a loopback
# interface that is up, and an empty /tmp. End-to-end tests use fixed names
# (the decipher socket in /tmp, port 443 on 127.0.0.x), so this is what lets
# several of them run at once. Needs root; fails when the namespaces cannot
# be made.
#
#   in_namespace.sh COMMAND [ARG...]
exec unshare -n -m --propagation private sh -c \
  'ip link set lo up && mount -t tmpfs tmpfs /tmp && exec "$@"' in_namespace "$@"
