#pragma once
// Option tables of the wind sensors, shared by the extended set-up and the
// parameter block set-up.

#include "comm/Iic.h"

namespace tavrel {

inline constexpr OptionRow AnemometerTypeTable[] = {{"None", 0}, {"Standart", 1}, {"Digital", 2}};
inline constexpr OptionRow WindvaneTypeTable[] = {{"None", 0}, {"SEK-12", 1}, {"SEK-36", 2}};
inline constexpr OptionRow AverageTimeTable[] = {{"1 min", 1},   {"2 min", 2},   {"5 min", 5},  {"10 min", 10},
                                                 {"20 min", 20}, {"30 min", 30}, {"60 min", 60}};

}  // namespace tavrel
