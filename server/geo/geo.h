#pragma once

namespace devserver::geo {

// Great-circle distance in metres, with the earth's diameter taken as 12742000 m like the client.
double HaversineMeters(double lat1, double lng1, double lat2, double lng2);

bool IsValidCoordinate(double lat, double lng);

struct Verdict {
    bool valid = false;
    const char* reason = "";
};

// Whether a reported position and speed (metres per second) are plausible for a player of the
// city: real coordinates, not the "no fix" point, near the city, at a walking-to-driving speed.
Verdict ValidatePosition(double lat, double lng, double speed);

}  // namespace devserver::geo
