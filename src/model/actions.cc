/*
 * Holds the action table as a function-local static; several actions share a state, as START-VM
 * and RESUME-VM do.
 */
#include "model/actions.h"

namespace vmwp::model {

const std::map<ActionType, VMState>& Actions() {
  static const std::map<ActionType, VMState> table{
      {"START-VM", "poweredOn"},     {"RESUME-VM", "poweredOn"}, {"STOP-VM", "poweredOff"},
      {"SHUTDOWN-VM", "poweredOff"}, {"PAUSE-VM", "suspended"},  {"RESTART-VM", "restart"},
  };
  return table;
}

}  // namespace vmwp::model
