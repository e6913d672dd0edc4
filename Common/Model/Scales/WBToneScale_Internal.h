#pragma once

// What the facets of WBToneScale share: step arithmetic, the cents constants and a scope that
// keeps the tone-scale notifications quiet.

#include <cstdint>

/** Cents = kWBCentsPerNeper x ln(frequency x kWBFrequencyToCentsBase): 6000 is middle C. */
inline constexpr double kWBCentsPerNeper = 1731.234049;
inline constexpr double kWBFrequencyToCentsBase = 0.122312206;

/** The non-negative remainder of value / n (n above 0). */
int32_t WBToneScaleFloorMod(int32_t value, int32_t n);
/** value / n rounded towards minus infinity (n above 0). */
int32_t WBToneScaleFloorDiv(int32_t value, int32_t n);

/** Clears the process-wide notification switch for its scope and restores it after, also when
 *  a raise unwinds the scope. */
class WBToneScaleNotificationsOff {
public:
    WBToneScaleNotificationsOff();
    ~WBToneScaleNotificationsOff();
    WBToneScaleNotificationsOff(const WBToneScaleNotificationsOff&) = delete;
    WBToneScaleNotificationsOff& operator=(const WBToneScaleNotificationsOff&) = delete;

private:
    bool _wereEnabled;
};
