/*
 * Produces synthetic interval values for a logger: wind speed with a daily cycle and a slowly
 * drifting bias, a random-walk direction and pressure, and a daily temperature curve.
 * FillLoggerHistory replays the past into the logger's memory, and StartLoggerWeather feeds live
 * recording.
 */
#include "sim/SimWeather.h"

#include <algorithm>
#include <cmath>
#include <ctime>

namespace tavrel {

IntervalValues SimWeather::next(int64_t wallSeconds) {
    std::time_t t = static_cast<std::time_t>(wallSeconds);
    std::tm tm{};
    localtime_r(&t, &tm);
    // Local hour as a fraction, e.g. 14:30 gives 14.5.
    const double hour = tm.tm_hour + tm.tm_min / 60.0;
    std::normal_distribution<double> noise(0.0, 1.0);

    // Wind picks up in the afternoon; a slow random bias gives calm and stormy days.
    speedBias_ = std::clamp(speedBias_ * 0.995 + noise(rng_) * 0.08, -3.0, 6.0);
    // The sine peaks at 15:00 ((15−9)/24·2π = π/2, +2.5) and bottoms at 03:00, so with zero bias
    // the mean runs from 3 to 8 m/s.
    double mean = 5.5 + speedBias_ + 2.5 * std::sin((hour - 9.0) / 24.0 * 2.0 * M_PI);
    double speed = std::max(0.0, mean + noise(rng_) * 1.2);  // m/s
    // Direction is in 12 sectors. The +12 keeps small negative steps in range, e.g. 0.1 − 0.3 + 12
    // → 11.8.
    direction_ = std::fmod(direction_ + noise(rng_) * 0.3 + 12.0, 12.0);
    pressure_ = std::clamp(pressure_ + noise(rng_) * 0.3, 130.0, 190.0);

    IntervalValues v;
    // Tenths of m/s capped at 511, e.g. 7.34 m/s → 73.
    auto tenths = [](double ms) { return static_cast<uint16_t>(std::clamp(ms * 10.0, 0.0, 511.0)); };
    v.a1 = tenths(speed);
    v.a2 = tenths(speed * 0.92);
    v.a3 = tenths(speed * 1.05);
    // 15% of the speed in tenths plus 2, e.g. 6 m/s → 11.
    auto dev = [&](double ms) { return static_cast<uint8_t>(std::clamp(ms * 10.0 * 0.15 + 2.0, 0.0, 255.0)); };
    v.a1s = dev(speed);
    v.a2s = dev(speed * 0.92);
    v.a3s = dev(speed * 1.05);
    v.v1 = static_cast<uint8_t>(static_cast<int>(direction_) % 12);
    // About one draw in fifteen shifts the second direction one sector on, wrapping 11 to 0.
    v.v2 = static_cast<uint8_t>((v.v1 + (noise(rng_) > 1.5 ? 1 : 0)) % 12);
    double temp = 8.0 + 6.0 * std::sin((hour - 9.0) / 24.0 * 2.0 * M_PI) + noise(rng_) * 0.5;
    v.t1 = static_cast<int8_t>(std::lround(std::clamp(temp, -40.0, 60.0)));
    v.p1 = static_cast<uint8_t>(std::lround(pressure_));
    return v;
}

void FillLoggerHistory(SimLogger& logger, SimWeather& weather, int days, int periodDays) {
    const int64_t offset = logger.state().clockOffsetSeconds;
    const int64_t present = logger.loggerTime();
    // At least 60 s, even if the interval is 0 minutes.
    const int64_t step = int64_t(std::max(1u, logger.memory().intervalMinutes())) * 60;
    const int64_t start = present - int64_t(days) * 86400;
    // Run the logger's clock over the past so period headers carry their real start; the
    // logger closes its periods by itself, and goes on doing so from the present.
    logger.setPeriodDays(periodDays);
    logger.setLoggerTime(start);
    logger.formatMemory();
    // The last interval ends at or before the present; one day at 10 minutes gives 144.
    for (int64_t t = start; t + step <= present; t += step) {
        logger.setLoggerTime(t);
        logger.appendIntervalAt(t, weather.next(t));
    }
    // Restores the offset read at the start.
    logger.state().clockOffsetSeconds = offset;
}

void StartLoggerWeather(SimLogger& logger, SimWeather& weather, int64_t nowMs) {
    // Captures by reference, so the logger and weather must outlive the recording.
    logger.startRecording(nowMs, [&logger, &weather](uint64_t) { return weather.next(logger.loggerTime()); });
}

}  // namespace tavrel
