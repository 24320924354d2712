// A trakel log as the program writes it, for the overlay tests: a flight
// north, antenna to the right, so far range lies east of near range.
#pragma once

#include <string>

// The IMAGE GEOCODING corners put near range at longitude 138.5 and far range at 138.6. They start
// at latitude -35.1 and end at -35.0. Range bins 0 - 3 make four rows, one more than the ramp
// image has. A log file without this section heading is refused by the program.
inline std::string sampleTrakelLog() {
  return "Prog: TRAKEL (Ver. 0.6)\n"
         "TAMRE airborne SAR processing suite\n"
         "\nMESSAGES:\n"
         "Input motion file name        : mot.txt\n"
         "Antenna direction             : R\n"
         "Reference range bin           : 2048\n"
         "Ground ref track end lat      : -35.0500000000 deg\n"
         "Ground ref track end long     : 138.5500000000 deg\n"
         "Ground ref end alt            : 12.00 m (AMSL)\n"
         "\nIMAGE GEOCODING:\n"
         "Image range bins processed          : 0 - 3\n"
         "Image near swath start latitude     : -35.1000000000 deg\n"
         "Image near swath start longitude    : 138.5000000000 deg\n"
         "Image near swath start altitude     : 10.00 m (AMSL)\n"
         "Image far swath start latitude      : -35.1000000000 deg\n"
         "Image far swath start longitude     : 138.6000000000 deg\n"
         "Image far swath start altitude      : 11.00 m (AMSL)\n"
         "Image near swath end latitude       : -35.0000000000 deg\n"
         "Image near swath end longitude      : 138.5000000000 deg\n"
         "Image near swath end altitude       : 12.00 m (AMSL)\n"
         "Image far swath end latitude        : -35.0000000000 deg\n"
         "Image far swath end longitude       : 138.6000000000 deg\n"
         "Image far swath end altitude        : 13.00 m (AMSL)\n"
         "Image platform ref track start lat  : -35.1000000000 deg\n"
         "Image platform ref track start long : 138.4000000000 deg\n"
         "Image platform ref track start alt  : 3000.00 m (AMSL)\n"
         "Image platform ref track end lat    : -35.0000000000 deg\n"
         "Image platform ref track end long   : 138.4000000000 deg\n"
         "Image platform ref track end alt    : 3000.00 m (AMSL)\n";
}

// The coordinates of a LatLonQuad for the sample log.
inline const char* kSampleQuad =
    "138.6000000000,-35.1000000000 138.6000000000,-35.0000000000 "
    "138.5000000000,-35.0000000000 138.5000000000,-35.1000000000";
// These are the same four corners for a transposed quicklook with reversed rows: near end, far
// end, far start, near start. Each corner is written as longitude, then latitude, to ten decimals.
inline const char* kSampleQuadTransposed =
    "138.5000000000,-35.0000000000 138.6000000000,-35.0000000000 "
    "138.6000000000,-35.1000000000 138.5000000000,-35.1000000000";
