#include "access/asn1_time.h"

#include <ctime>

std::optional<double> seconds_since_1970(const ASN1_TIME* time) {
    std::tm parts{};
    if (time == nullptr || ASN1_TIME_to_tm(time, &parts) != 1) return std::nullopt;
    return static_cast<double>(timegm(&parts));
}
