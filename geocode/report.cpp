// The image geometry of the driver's report.json.
#include "geocode.h"
#include "progrun.h"

namespace geocode {

ImageReport readImageReport(const std::string& path) {
  sig::fail("ERROR - processing report %s: not supported yet!\n", path.c_str());
}

}  // namespace geocode
