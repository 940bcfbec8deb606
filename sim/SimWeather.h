#pragma once
// Plausible measurements for the emulated loggers: wind with a daily course,
// gusts and slowly turning direction, temperature and pressure, and a history
// of weeks written into a logger's ring before the program first reads it.

#include <cstdint>
#include <random>

#include "sim/SimLogger.h"

namespace tavrel {

class SimWeather {
public:
    explicit SimWeather(uint32_t seed = 1) : rng_(seed) {}
    // The values of the interval that starts at wallSeconds (local time of day matters).
    IntervalValues next(int64_t wallSeconds);

private:
    std::mt19937 rng_;
    double direction_ = 4.0;  // sector, 0..12
    double speedBias_ = 0.0;
    double pressure_ = 163.0;  // mbar - 850
};

// Writes days of history into the logger's ring, one record per interval, a new
// period every periodDays (the logger's period length from then on), ending at the
// logger's present; the logger's clock is unchanged afterwards.
void FillLoggerHistory(SimLogger& logger, SimWeather& weather, int days, int periodDays = 7);

// Records on the logger's own clock from now on, with the weather's values.
void StartLoggerWeather(SimLogger& logger, SimWeather& weather, int64_t nowMs);

}  // namespace tavrel
