/*
 * Prints the station's port listing and reports success; it ignores the exchange and the
 * arguments.
 */
#include "rolkan/list_ports.h"

#include "rolkan/rolkan_output.h"
#include "transport/port_listing.h"

namespace {

constexpr int kRolkanSuccess = 1;

}  // namespace

int RunListPorts(CHciExchange& /*hci*/, const RolkanArguments& /*args*/) {
  RolkanPrint(ListStationPorts());
  return kRolkanSuccess;
}
