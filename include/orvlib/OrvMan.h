#pragma once
// OrvMan: the directory manager's static operations.
#include <orvlib/OrvStatus.h>
#include <orvlib/OrvString.h>
#include <orvlib/export.h>

class ORVLIB_API OrvMan {
public:
    // A random integer in [low, high); 0 when high is not greater than low.
    static int randomDigits(int low, int high);
    // `count` random decimal digits.
    static OrvString stringRandomNumber(int count);
};
